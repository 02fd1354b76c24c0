/*
 * Carries one job from the window thread to a worker and back. The work writes counts or text into
 * its TJob, the timer's Poll shows them, and a queued call to Finished joins the thread and runs
 * the finishing step.
 */
#include "gui/run/job_runner.h"

#include "byte_text.h"
#include "gui/status/status_bar.h"
#include "progress_panel.h"

namespace lodexa {

void TJobRunner::TJob::SetText(const std::string& text) {
  std::lock_guard<std::mutex> lock(TextLock);
  Text = text;
  TextChanged = true;
}

TJobRunner::TJobRunner(TStatusBar& status, TProgressPanel& progress, QObject* parent)
    : QObject(parent), status_(status), progress_(progress) {
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, &TJobRunner::Poll);
}

TJobRunner::~TJobRunner() { Abandon(); }

void TJobRunner::Start(std::function<void(TJob&)> work, std::function<void()> finish,
                       std::function<std::string(size_t, size_t)> progressText) {
  job_ = std::make_unique<TJob>();
  job_->Finish = std::move(finish);
  job_->ProgressText = std::move(progressText);
  // The worker may use this plain pointer because the job is freed only after its thread was
  // joined.
  TJob* job = job_.get();
  job->Thread = std::thread([this, job, work = std::move(work)] {
    work(*job);
    // Back on the window thread, without waiting for it.
    QMetaObject::invokeMethod(
        this, [this] { Finished(); }, Qt::QueuedConnection);
  });
  timer_.start();
}

void TJobRunner::Abandon() {
  timer_.stop();
  if (job_ && job_->Thread.joinable()) job_->Thread.join();
  job_.reset();
}

void TJobRunner::Finished() {
  // A call still queued after Abandon finds no job.
  if (!job_) return;
  timer_.stop();
  job_->Thread.join();
  // Taken out and the job freed first, so that the finishing step sees Running() as false and may
  // start the next job.
  std::function<void()> finish = std::move(job_->Finish);
  job_.reset();
  if (finish) finish();
}

void TJobRunner::Poll() {
  if (!job_) return;
  {
    std::lock_guard<std::mutex> lock(job_->TextLock);
    if (job_->TextChanged) {
      job_->TextChanged = false;
      const QString text = BytesToQString(job_->Text);
      if (progress_.Active()) progress_.Report(text, 0, 0);
      status_.SetText(TStatusBar::kActivity, text);
    }
  }
  if (!job_->ProgressText) return;
  const size_t i = job_->Position.load(std::memory_order_relaxed);
  const size_t n = job_->Total.load(std::memory_order_relaxed);
  // No total yet: nothing to count against.
  if (n == 0) return;
  const QString text = QString::fromStdString(job_->ProgressText(i, n));
  status_.SetText(TStatusBar::kActivity, text);
  if (progress_.Active()) progress_.Report(text, qint64(i), qint64(n));
}

}  // namespace lodexa
