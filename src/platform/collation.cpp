#include "platform/collation.h"

#include <unicode/ucol.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/utf8.h"

namespace lodexa {

namespace {

struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// Opened on first use in each thread; a null pointer after a failed open is not retried.
struct TThreadCollator {
  std::unique_ptr<UCollator, TCollatorCloser> Collator;
  bool Tried = false;
};

thread_local TThreadCollator t_collator;

UCollator* ThreadCollator() {
  if (!t_collator.Tried) {
    t_collator.Tried = true;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    if (U_FAILURE(status)) {
      if (c) ucol_close(c);
      return nullptr;
    }
    ucol_setStrength(c, UCOL_SECONDARY);
    t_collator.Collator.reset(c);
  }
  return t_collator.Collator.get();
}

int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Used only when no collator could be opened: ASCII letters folded, everything else by byte.
int CompareAsciiFolded(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareStringCI_101(std::string_view a, std::string_view b) {
  if (a.size() > INT32_MAX || b.size() > INT32_MAX || !IsValidUtf8(a) || !IsValidUtf8(b)) {
    return CompareBytes(a, b);
  }
  UCollator* collator = ThreadCollator();
  if (!collator) return CompareAsciiFolded(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const char* pa = a.empty() ? "" : a.data();
  const char* pb = b.empty() ? "" : b.data();
  const UCollationResult r = ucol_strcollUTF8(collator, pa, static_cast<int32_t>(a.size()), pb,
                                              static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return CompareBytes(a, b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace lodexa
