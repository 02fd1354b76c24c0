// Long operations of the window on a worker thread (a refine scan, a sort, a duplicate grouping,
// reading a database file): one at a time. The window thread polls the job's progress every 50 ms
// (status panel 3 and the progress panel) and runs its finishing step on the window thread when the
// work is done; it never waits for the thread except when the window goes.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lodexa {

class TProgressPanel;
class TStatusBar;

class TJobRunner : public QObject {
  Q_OBJECT
 public:
  // What the work sees of its job.
  struct TJob {
    std::atomic<size_t> Position{0}, Total{0};
    // Progress as text instead of counts (shown on the next poll).
    void SetText(const std::string& text);

   private:
    friend class TJobRunner;
    std::thread Thread;
    std::function<void()> Finish;
    std::function<std::string(size_t, size_t)> ProgressText;
    std::mutex TextLock;
    std::string Text;
    bool TextChanged = false;
  };

  TJobRunner(TStatusBar& status, TProgressPanel& progress, QObject* parent);
  ~TJobRunner() override;

  // Runs `work` on a new thread, then `finish` on the window thread. `progressText` turns item i of
  // n into the status text. Only when no job is running.
  void Start(std::function<void(TJob&)> work, std::function<void()> finish,
             std::function<std::string(size_t, size_t)> progressText = {});
  bool Running() const { return job_ != nullptr; }
  // Waits for the thread (the window is going); the finishing step does not run.
  void Abandon();

 private:
  void Finished();
  void Poll();

  TStatusBar& status_;
  TProgressPanel& progress_;
  std::unique_ptr<TJob> job_;
  QTimer timer_;
};

}  // namespace lodexa
