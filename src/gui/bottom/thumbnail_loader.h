// The workers that make the thumbnails of the "Preview Images" page: one queue of items (a tile
// of a round and its file), drained by a few threads of a private pool. The window thread adds a
// round's items and takes the finished ones in batches; a new round drops every queued item of
// the old one at once, and an item of an old round that was being made when the round changed is
// not handed over. Items of the tiles in sight can be moved to the front of the queue.
#pragma once

#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "gui/bottom/thumbnail_cache.h"

namespace lodexa {

class TThumbnailLoader {
 public:
  struct TItem {
    int Tile = 0;
    TThumbnailRequest Request;
  };
  struct TDone {
    uint64_t Round = 0;
    int Tile = 0;
    TThumbnailResult Result;
  };

  // `ready` is called on a worker when finished items wait and the last call has been answered
  // by Take emptying the list (the window posts itself a call to Take).
  explicit TThumbnailLoader(std::function<void()> ready);
  // Drops the queue and waits for the items being made.
  ~TThumbnailLoader();

  void SetThreads(int threads);
  int Threads() const { return threads_; }

  // A new round: the queued items of the old one are dropped. Returns the round's number.
  uint64_t NewRound();
  uint64_t Round() const { return round_.load(); }
  // Items of the current round, made in this order.
  void Add(std::vector<TItem> items);
  // The items of `tiles` (of the current round) go to the front of the queue, in that order.
  void Prioritize(const std::vector<int>& tiles);
  // Up to `max` finished items; `more` tells that others wait.
  std::vector<TDone> Take(size_t max, bool& more);

  size_t Queued() const;
  // Picture files decoded, cached thumbnails read, cache files written (since the start).
  size_t Decoded() const { return decoded_.load(); }
  size_t CacheHits() const { return cacheHits_.load(); }
  size_t CacheWrites() const { return cacheWrites_.load(); }

 private:
  void Drain();

  const std::function<void()> ready_;
  QThreadPool pool_;
  int threads_ = 1;
  std::atomic<uint64_t> round_{0};
  mutable std::mutex mu_;
  std::deque<TItem> queue_;
  std::vector<TDone> done_;
  int draining_ = 0;
  bool notified_ = false;
  bool stopping_ = false;
  std::atomic<size_t> decoded_{0}, cacheHits_{0}, cacheWrites_{0};
};

}  // namespace lodexa
