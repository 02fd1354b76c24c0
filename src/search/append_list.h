// An append-only sequence whose elements never move: one writer appends and then publishes the
// new count (release); any thread may read the elements below a count it loaded (acquire) without
// a lock. Clearing and bulk replacement are for times when no other thread reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace lodexa {

template <typename T, size_t kSegmentBits = 14>
class TAppendList {
 public:
  static constexpr size_t kSegmentSize = size_t(1) << kSegmentBits;
  static constexpr size_t kMaxSegments = size_t(1) << 16;

  // The segment table comes zeroed from calloc: large zero blocks are mapped lazily, so a small
  // list does not pay for the whole table. (A zero pointer is a null atomic pointer here.)
  TAppendList() : segments_(static_cast<std::atomic<T*>*>(std::calloc(kMaxSegments, sizeof(std::atomic<T*>)))) {
    if (!segments_) throw std::bad_alloc();
  }
  ~TAppendList() { Clear(); }
  TAppendList(const TAppendList&) = delete;
  TAppendList& operator=(const TAppendList&) = delete;

  size_t Count() const { return count_.load(std::memory_order_acquire); }
  bool Empty() const { return Count() == 0; }

  T& operator[](size_t i) { return Slot(i); }
  const T& operator[](size_t i) const { return Slot(i); }

  // Writer only. Constructs the element in place and publishes it.
  template <typename... Args>
  T& Emplace(Args&&... args) {
    size_t i = count_.load(std::memory_order_relaxed);
    T* seg = segments_.get()[i >> kSegmentBits].load(std::memory_order_relaxed);
    if (!seg) {
      seg = static_cast<T*>(::operator new(sizeof(T) * kSegmentSize, std::align_val_t(alignof(T))));
      segments_.get()[i >> kSegmentBits].store(seg, std::memory_order_release);
    }
    T* p = new (seg + (i & (kSegmentSize - 1))) T(std::forward<Args>(args)...);
    count_.store(i + 1, std::memory_order_release);
    return *p;
  }
  void Append(const T& v) { Emplace(v); }

  // Only while no other thread reads.
  void Clear() {
    size_t n = count_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) Slot(i).~T();
    for (size_t s = 0; s < kMaxSegments; ++s) {
      T* seg = segments_.get()[s].load(std::memory_order_relaxed);
      if (!seg) break;
      ::operator delete(seg, std::align_val_t(alignof(T)));
      segments_.get()[s].store(nullptr, std::memory_order_relaxed);
    }
    count_.store(0, std::memory_order_release);
  }

  // Exchanges the contents of two lists. Only while no other thread reads either of them.
  void Swap(TAppendList& other) {
    segments_.swap(other.segments_);
    const size_t mine = count_.load(std::memory_order_relaxed);
    count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_release);
    other.count_.store(mine, std::memory_order_release);
  }

  std::vector<T> ToVector() const {
    std::vector<T> v;
    size_t n = Count();
    v.reserve(n);
    for (size_t i = 0; i < n; ++i) v.push_back(Slot(i));
    return v;
  }
  // Only while no other thread reads.
  void Assign(const std::vector<T>& items) {
    Clear();
    for (const T& v : items) Emplace(v);
  }

 private:
  T& Slot(size_t i) const {
    return segments_.get()[i >> kSegmentBits].load(std::memory_order_acquire)[i & (kSegmentSize - 1)];
  }

  struct FreeTable {
    void operator()(std::atomic<T*>* p) const { std::free(p); }
  };
  std::unique_ptr<std::atomic<T*>, FreeTable> segments_;
  std::atomic<size_t> count_{0};
};

}  // namespace lodexa
