// File entries: one found file or directory, the lists that hold them, and their column texts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <algorithm>
#include <vector>

#include "base/datetime.h"
#include "search/append_list.h"

namespace lodexa {

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrReparsePoint = 0x400;
// Internal, never shown: the size, times and read-only flag of this regular file are not read
// yet. The walk leaves them to the contents run, which opens the file anyway
// (TThreadSearch::StatInContentsRun); the contents run clears the bit when it fills them in.
inline constexpr uint32_t kAttrStatPending = 0x80000000u;

// Aux codes.
inline constexpr int32_t kAuxPlain = 0;
inline constexpr int32_t kAuxContentsMatch = 2;
inline constexpr int32_t kAuxMoved = 3;
inline constexpr int32_t kAuxCleanupCandidate = 100;
inline constexpr int32_t kAuxRemoved = -1;
inline constexpr int32_t kAuxMissing = -2;

// Compact: the name's bytes live in the owning store's text arena and all entries of one folder
// point at one shared path string.
struct TFileEntryX {
  const char* NamePtr = nullptr;
  uint32_t NameLen = 0;
  uint32_t Attributes = 0;
  int64_t Size = 0;
  TDateTime Modified = 0;
  TDateTime Created = 0;
  const std::string* PathPtr = nullptr;
  std::atomic<int32_t> Aux{0};  // written by workers, read while painting
  int32_t Index = 0;

  TFileEntryX() = default;
  TFileEntryX(std::string_view name, uint32_t attributes, int64_t size, TDateTime modified, TDateTime created,
              const std::string* path, int32_t index)
      : NamePtr(name.data()), NameLen(uint32_t(name.size())), Attributes(attributes), Size(size),
        Modified(modified), Created(created), PathPtr(path), Index(index) {}

  std::string_view Filename() const { return {NamePtr, NameLen}; }
  const std::string& Path() const;
  bool IsDirectory() const { return (Attributes & kAttrDirectory) != 0; }
  int32_t GetAux() const { return Aux.load(std::memory_order_relaxed); }
  void SetAux(int32_t v) { Aux.store(v, std::memory_order_relaxed); }
};

// Full path of an entry: Path + "/" + Filename (no doubled "/" after the root).
std::string FullPath(const TFileEntryX& e);
void AppendFullPath(std::string& out, const TFileEntryX& e);

// AllEntries: owns every entry; append-only between two clears; Index equals the position.
class TEntryStore {
 public:
  TEntryStore();
  ~TEntryStore();

  size_t Count() const { return entries_.Count(); }
  TFileEntryX& operator[](size_t i) { return entries_[i]; }
  const TFileEntryX& operator[](size_t i) const { return entries_[i]; }

  // Writer only: a path string that entries of one folder share.
  const std::string* InternPath(std::string_view path);
  // Writer only: appends an entry (Aux 0, Index = position) and publishes it.
  TFileEntryX& Append(std::string_view name, const std::string* path, int64_t size, TDateTime modified,
                      TDateTime created, uint32_t attributes);
  // Window thread while no run: change a name or path (rename, move, removal).
  void SetFilename(TFileEntryX& e, std::string_view name);
  void SetPath(TFileEntryX& e, std::string_view path);
  // Only while no other thread reads.
  void Clear();
  // Exchanges everything with another store (entries, names, paths); entries keep their
  // addresses. Only while no other thread reads either store.
  void Swap(TEntryStore& other);
  // Bytes held by names and paths (for statistics).
  size_t TextBytes() const { return textBytes_; }

 private:
  std::string_view StoreText(std::string_view s);

  TAppendList<TFileEntryX> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0, blockSize_ = 0, textBytes_ = 0;
  std::deque<std::string> paths_;
};

// ViewEntries and SelectedEntries: references in display order.
using TEntryRefList = TAppendList<TFileEntryX*>;

// A list of references with its own lock (ContentsQueue and other work queues).
class TListX {
 public:
  void Lock() { mu_.lock(); }
  void Unlock() { mu_.unlock(); }
  void AppendLocked(TFileEntryX* e) {
    bool wake;
    {
      std::lock_guard<std::mutex> g(mu_);
      items_.push_back(e);
      count_.store(items_.size(), std::memory_order_relaxed);
      wake = waiters_ > 0;
    }
    if (wake) cv_.notify_all();
  }
  // Appends several under one lock (a folder's candidates at once).
  void AppendLocked(const std::vector<TFileEntryX*>& entries) {
    if (entries.empty()) return;
    bool wake;
    {
      std::lock_guard<std::mutex> g(mu_);
      items_.insert(items_.end(), entries.begin(), entries.end());
      count_.store(items_.size(), std::memory_order_relaxed);
      wake = waiters_ > 0;
    }
    if (wake) cv_.notify_all();
  }
  // Waits until the list holds something, WakeWaiters is called or `timeout` has passed.
  // Appending wakes waiters only when there are any: a producer nobody waits on makes no call.
  void WaitForItems(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> l(mu_);
    if (!items_.empty()) return;
    ++waiters_;
    const uint64_t round = wakeRound_;
    cv_.wait_for(l, timeout, [&] { return !items_.empty() || wakeRound_ != round; });
    --waiters_;
  }
  // Wakes every WaitForItems (the producer has finished, or the run was cancelled).
  void WakeWaiters() {
    {
      std::lock_guard<std::mutex> g(mu_);
      ++wakeRound_;
    }
    cv_.notify_all();
  }
  // Moves up to `max` elements from the front to the end of `out`; returns how many.
  size_t PopFront(std::vector<TFileEntryX*>& out, size_t max) {
    std::lock_guard<std::mutex> g(mu_);
    const size_t n = std::min(max, items_.size());
    out.insert(out.end(), items_.begin(), items_.begin() + std::ptrdiff_t(n));
    items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(n));
    count_.store(items_.size(), std::memory_order_relaxed);
    return n;
  }
  // Takes the first element; false when empty.
  bool PopFront(TFileEntryX*& e) {
    std::lock_guard<std::mutex> g(mu_);
    if (items_.empty()) return false;
    e = items_.front();
    items_.pop_front();
    count_.store(items_.size(), std::memory_order_relaxed);
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    items_.clear();
    count_.store(0, std::memory_order_relaxed);
  }
  // Lock-free, for counters on screen.
  size_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiters_ = 0;
  uint64_t wakeRound_ = 0;
  std::deque<TFileEntryX*> items_;
  std::atomic<size_t> count_{0};
};

// Number text with "," grouping and "." decimals, e.g. FormatN(2, 1234567.891) = "1,234,567.89".
std::string FormatN(int decimals, double value);
std::string SizeToGBMB(int64_t size);
std::string FileAttributesToText(uint32_t attributes);

// The column texts. An unknown caption gives "" and fills *message with "Unknown column: " + caption.
std::string ColumnText(const TFileEntryX& e, std::string_view caption, bool sizeInKb, std::string* message = nullptr);

// A catalog's range of positions in AllEntries, for the path column in database mode.
struct TCatalogRange {
  std::string Name;
  int64_t First = -1;
  int64_t Last = -1;
};
std::string AppendCatalogToPath(const TFileEntryX& e, const std::vector<TCatalogRange>& catalogs);

}  // namespace lodexa
