/*
 * Makes thumbnails on a thread pool and hands them back in batches. Add queues items and starts
 * Drain loops, which run MakeThumbnail without the lock and append to done_. A worker calls ready_
 * for the first result since the last notice was settled, and Take collects them. NewRound raises
 * the round number, so that work in progress from an earlier round is discarded.
 */
#include "gui/bottom/thumbnail_loader.h"

#include <QThread>
#include <algorithm>
#include <unordered_map>

namespace lodexa {

TThumbnailLoader::TThumbnailLoader(std::function<void()> ready) : ready_(std::move(ready)) {
  // Decoding is mostly processor work; one core is left to the window.
  SetThreads(std::max(1, QThread::idealThreadCount() - 1));
  pool_.setExpiryTimeout(5000);
}

TThumbnailLoader::~TThumbnailLoader() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  // Must wait without mu_, which each Drain needs to leave its loop.
  pool_.waitForDone();
}

void TThumbnailLoader::SetThreads(int threads) {
  std::lock_guard<std::mutex> lock(mu_);
  threads_ = std::max(1, threads);
  pool_.setMaxThreadCount(threads_);
}

uint64_t TThumbnailLoader::NewRound() {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.clear();
  done_.clear();
  return round_.fetch_add(1) + 1;
}

void TThumbnailLoader::Add(std::vector<TItem> items) {
  if (items.empty()) return;
  int start = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    for (TItem& item : items) queue_.push_back(std::move(item));
    // With 4 threads, 3 loops running and 10 items queued, one more starts. After SetThreads
    // lowers the limit this can be negative, and none is added.
    start = std::min<int>(threads_ - draining_, int(queue_.size()));
    draining_ += std::max(0, start);
  }
  for (int i = 0; i < start; ++i) pool_.start([this] { Drain(); });
}

void TThumbnailLoader::Prioritize(const std::vector<int>& tiles) {
  if (tiles.empty()) return;
  std::unordered_map<int, size_t> rank;
  for (size_t i = 0; i < tiles.size(); ++i) rank.emplace(tiles[i], i);
  std::lock_guard<std::mutex> lock(mu_);
  // Queue 1 2 3 4 with tiles {4, 2} becomes 2 4 1 3 here and 4 2 1 3 after the sort; the rest keep
  // their order.
  std::stable_partition(queue_.begin(), queue_.end(),
                        [&rank](const TItem& item) { return rank.count(item.Tile); });
  const auto end = std::find_if(queue_.begin(), queue_.end(),
                                [&rank](const TItem& item) { return !rank.count(item.Tile); });
  std::stable_sort(queue_.begin(), end,
                   [&rank](const TItem& a, const TItem& b) { return rank.at(a.Tile) < rank.at(b.Tile); });
}

std::vector<TThumbnailLoader::TDone> TThumbnailLoader::Take(size_t max, bool& more) {
  std::vector<TDone> batch;
  std::lock_guard<std::mutex> lock(mu_);
  if (done_.size() <= max) {
    batch.swap(done_);
  } else {
    batch.assign(std::make_move_iterator(done_.begin()),
                 std::make_move_iterator(done_.begin() + ptrdiff_t(max)));
    done_.erase(done_.begin(), done_.begin() + ptrdiff_t(max));
  }
  // While more is true no new notice comes, so the caller has to return by itself.
  more = !done_.empty();
  // The next finished item asks again.
  if (!more) notified_ = false;
  return batch;
}

size_t TThumbnailLoader::Queued() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

void TThumbnailLoader::Drain() {
  for (;;) {
    TItem item;
    uint64_t round = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_ || queue_.empty()) {
        // Counted down under the same lock as the empty check, so Add never relies on a loop that
        // is leaving.
        --draining_;
        return;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      round = round_.load();
    }
    TThumbnailResult result = MakeThumbnail(item.Request);
    if (result.Decoded) decoded_.fetch_add(1);
    if (result.FromCache) cacheHits_.fetch_add(1);
    if (result.Written) cacheWrites_.fetch_add(1);
    bool notify = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A round that ended meanwhile takes nothing.
      if (round != round_.load() || stopping_) continue;
      done_.push_back({round, item.Tile, std::move(result)});
      notify = !notified_;
      notified_ = true;
    }
    // Called without the lock, so ready_ may call Take directly.
    if (notify) ready_();
  }
}

}  // namespace lodexa
