// Whether the files behind the painted rows of the results list still exist, checked off the
// window thread.
//
// The window asks while painting (Exists): the cached answer when there is one, else "exists"
// with the path queued. One worker thread takes the queued paths in rounds: each round first drops
// the answers older than the maximum age (2 s), then looks at every queued path that has no
// answer (lstat: a path that cannot be examined counts as missing) and stores the answer. After a
// round it hands a notice to the window thread (queued); the list repaints only when the round
// found a missing file, since every other row was already painted as existing.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

namespace lodexa {

class TFileStatusService : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDefaultMaxAge{2000};

  explicit TFileStatusService(QObject* parent = nullptr);
  // Stops the worker and waits for it; a notice it had posted is dropped with this object.
  ~TFileStatusService() override;

  // Whether a file or folder exists at `path` as far as known. An answer older than the maximum
  // age is given again but the path is queued to be looked at anew.
  bool Exists(const std::string& path);
  // Forgets the queued paths (the list scrolled: only the rows shown now matter).
  void ClearRequests();
  // How long an answer counts as fresh.
  void SetMaxAge(std::chrono::milliseconds age) { maxAgeMs_ = age.count(); }

  // Paths queued since the start, rounds done.
  size_t Queued() const { return queued_.load(); }
  size_t Rounds() const { return rounds_.load(); }

 signals:
  // A round ended (on the window thread); `missingFound`: some path was found missing.
  void RoundFinished(bool missingFound);

 private:
  using TClock = std::chrono::steady_clock;
  struct TStatus {
    bool Exists = true;
    TClock::time_point CheckedAt;
  };
  void Run();
  bool Fresh(const TStatus& s, TClock::time_point now) const {
    return now - s.CheckedAt < std::chrono::milliseconds(maxAgeMs_.load());
  }

  std::atomic<int64_t> maxAgeMs_{kDefaultMaxAge.count()};
  // The answers; written by the worker, read by the window thread.
  std::mutex cacheMu_;
  std::unordered_map<std::string, TStatus> cache_;
  // The queue; the two locks are never held together.
  std::mutex requestMu_;
  std::condition_variable wake_;
  std::set<std::string> requests_;
  bool stop_ = false;
  std::atomic<size_t> queued_{0}, rounds_{0};
  std::thread worker_;
};

}  // namespace lodexa
