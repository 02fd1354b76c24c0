// The state a search run shares with whoever watches it (the window or the command line): the
// entry lists, flags, counters and the message list. Watchers poll; nothing here calls back, but
// a watcher may sleep until a run's thread ends (WatchRound).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "search/entries.h"

namespace lodexa {

// Thread-safe list of problem lines of a run.
class TMessageList {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> g(mu_);
    lines_.push_back(std::move(line));
  }
  size_t Count() const {
    std::lock_guard<std::mutex> g(mu_);
    return lines_.size();
  }
  // Lines from position `from` on.
  std::vector<std::string> From(size_t from) const {
    std::lock_guard<std::mutex> g(mu_);
    if (from >= lines_.size()) return {};
    return {lines_.begin() + std::ptrdiff_t(from), lines_.end()};
  }
  // Appends the lines from position `from` on, each ending in "\n", to `out` until it holds at
  // least `bytes` bytes; returns how many lines were appended.
  size_t AppendLinesFrom(size_t from, std::string& out, size_t bytes) const {
    std::lock_guard<std::mutex> g(mu_);
    size_t i = from;
    for (; i < lines_.size() && out.size() < bytes; ++i) {
      out += lines_[i];
      out += '\n';
    }
    return i > from ? i - from : 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class TRunState {
 public:
  TEntryStore AllEntries;
  TEntryRefList ViewEntries;
  TEntryRefList SelectedEntries;
  TListX ContentsQueue;
  TMessageList MessageList;

  std::atomic<bool> SearchRunning{false};
  std::atomic<bool> CancelRequested{false};
  std::atomic<bool> ActionCancelRequested{false};
  std::atomic<bool> CloseRequested{false};
  std::atomic<bool> FilterOnly{true};
  std::atomic<int64_t> SearchTotalBytes{0};
  std::atomic<int64_t> FolderCount{0};
  // Lines of MessageList that tell of a failure (something that should have been searched could
  // not be: a missing root, an unreadable file or folder, a damaged list, an expression the engine
  // gave up on), as opposed to notes such as skipped binary files. A run with failures cannot
  // claim that nothing matches.
  std::atomic<int64_t> ErrorCount{0};
  void AddError(std::string line) {
    MessageList.Add(std::move(line));
    ErrorCount.fetch_add(1, std::memory_order_relaxed);
  }

  // The run adds to the open catalog database instead of starting a new list.
  bool AddToDatabase = false;
  std::string SnapshotsDirectory;
  std::vector<std::string> RunSearchPaths;

  // Pause gate. Workers call WaitWhilePaused only where they hold no lock.
  bool PauseRequested() const { return paused_.load(std::memory_order_relaxed); }
  void SetPauseRequested(bool on) {
    {
      std::lock_guard<std::mutex> g(gateMu_);
      paused_.store(on);
    }
    gateCv_.notify_all();
  }
  // Who watches a run from another thread reads the round, looks at the run, and waits for the
  // next round (or the timeout); a run's thread that ends starts one.
  uint64_t WatchRound() const {
    std::lock_guard<std::mutex> g(watchMu_);
    return watchRound_;
  }
  void WaitForWatchRound(uint64_t round, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(watchMu_);
    watchCv_.wait_for(l, timeout, [&] { return watchRound_ != round; });
  }
  void WakeWatcher() {
    {
      std::lock_guard<std::mutex> g(watchMu_);
      ++watchRound_;
    }
    watchCv_.notify_all();
  }
  // Cancel also opens the pause gate so a paused worker can see it.
  void RequestCancel() {
    {
      std::lock_guard<std::mutex> g(gateMu_);
      CancelRequested.store(true);
    }
    gateCv_.notify_all();
    ContentsQueue.WakeWaiters();
  }
  bool Cancelled() const { return CancelRequested.load(std::memory_order_relaxed); }
  void WaitWhilePaused() {
    if (!paused_.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> l(gateMu_);
    gateCv_.wait(l, [&] { return !paused_.load() || CancelRequested.load(); });
  }

  void SetCurrentSearchDirectory(const std::string& d) {
    std::lock_guard<std::mutex> g(dirMu_);
    currentDir_ = d;
  }
  std::string CurrentSearchDirectory() const {
    std::lock_guard<std::mutex> g(dirMu_);
    return currentDir_;
  }

  // Clears every list (references first, then the owner). Only while no run is going.
  void ClearLists(bool keepAllEntries) {
    ViewEntries.Clear();
    SelectedEntries.Clear();
    ContentsQueue.Clear();
    if (!keepAllEntries) AllEntries.Clear();
  }

 private:
  std::atomic<bool> paused_{false};
  std::mutex gateMu_;
  std::condition_variable gateCv_;
  mutable std::mutex watchMu_;
  std::condition_variable watchCv_;
  uint64_t watchRound_ = 0;
  mutable std::mutex dirMu_;
  std::string currentDir_;
};

}  // namespace lodexa
