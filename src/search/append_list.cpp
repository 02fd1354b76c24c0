#include "search/append_list.h"

#include <sys/mman.h>

#include <cstdint>

namespace lodexa {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedFrom = size_t(1) << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocateSegment(size_t bytes, size_t alignment, bool huge) {
  if (!huge || bytes < kMappedFrom) return ::operator new(bytes, std::align_val_t(alignment));
  // Mapped one huge page larger than needed, then trimmed to a 2 MB aligned range.
  const size_t size = MappedSize(bytes);
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint; without huge pages the mapping works as it is
#endif
  return p;
}

void FreeSegment(void* p, size_t bytes, size_t alignment, bool huge) {
  if (!p) return;
  if (!huge || bytes < kMappedFrom) {
    ::operator delete(p, std::align_val_t(alignment));
    return;
  }
  ::munmap(p, MappedSize(bytes));
}

}  // namespace lodexa
