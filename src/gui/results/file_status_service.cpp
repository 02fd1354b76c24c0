/*
 * Answers from memory whether a path exists and leaves the disk access to one worker thread.
 * Exists reads the cache under one lock and queues unknown or stale paths under the other; Run
 * drains that queue in rounds, fills the cache and posts RoundFinished to this object's thread.
 * The destructor has to stop and join the worker before the members it uses go away.
 */
#include "gui/results/file_status_service.h"

#include <sys/stat.h>

namespace lodexa {

TFileStatusService::TFileStatusService(QObject* parent) : QObject(parent) {
  worker_ = std::thread([this] { Run(); });
}

TFileStatusService::~TFileStatusService() {
  {
    std::lock_guard<std::mutex> lock(requestMu_);
    stop_ = true;
    requests_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

bool TFileStatusService::Exists(const std::string& path) {
  // An unknown path keeps these defaults and is reported as existing. A stale answer replaces
  // `exists` but leaves `known` false, so the old value is returned while the path is queued
  // again.
  bool known = false, exists = true;
  {
    std::lock_guard<std::mutex> lock(cacheMu_);
    auto it = cache_.find(path);
    if (it != cache_.end()) {
      exists = it->second.Exists;
      known = Fresh(it->second, TClock::now());
    }
  }
  if (known) return exists;
  {
    std::lock_guard<std::mutex> lock(requestMu_);
    if (!requests_.insert(path).second) return exists;
  }
  queued_.fetch_add(1);
  wake_.notify_one();
  return exists;
}

void TFileStatusService::ClearRequests() {
  std::lock_guard<std::mutex> lock(requestMu_);
  requests_.clear();
}

void TFileStatusService::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(requestMu_);
      wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
      if (stop_) return;
    }
    {
      // Stale answers go first, so that the rows asking again are looked at anew.
      const TClock::time_point now = TClock::now();
      std::lock_guard<std::mutex> lock(cacheMu_);
      for (auto it = cache_.begin(); it != cache_.end();)
        it = Fresh(it->second, now) ? std::next(it) : cache_.erase(it);
    }
    bool missingFound = false;
    for (;;) {
      std::string path;
      {
        std::lock_guard<std::mutex> lock(requestMu_);
        // Checked between paths, so that shutdown waits for one lstat at most.
        if (stop_) return;
        if (requests_.empty()) break;
        path = *requests_.begin();
        requests_.erase(requests_.begin());
      }
      {
        std::lock_guard<std::mutex> lock(cacheMu_);
        auto it = cache_.find(path);
        // A path asked for again during its own lookup is queued a second time; the fresh answer
        // spares the second lstat.
        if (it != cache_.end() && Fresh(it->second, TClock::now())) continue;
      }
      struct stat st;
      const bool exists = ::lstat(path.c_str(), &st) == 0;
      missingFound |= !exists;
      std::lock_guard<std::mutex> lock(cacheMu_);
      cache_.insert_or_assign(std::move(path), TStatus{exists, TClock::now()});
    }
    rounds_.fetch_add(1);
    QMetaObject::invokeMethod(
        this, [this, missingFound] { emit RoundFinished(missingFound); }, Qt::QueuedConnection);
  }
}

}  // namespace lodexa
