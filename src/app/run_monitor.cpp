/*
 * Turns the state of a running disk search into one report of display changes per tick. Begin
 * binds the run and resets what was last shown; it has to come before the first Tick, which uses
 * the stored pointers without a check. Each Tick polls the search worker, the run state and the
 * optional contents probe and compares them with the remembered values, so that a change is
 * flagged once. The monitor owns neither the state nor the worker, so both must outlive its use.
 */
#include "app/run_monitor.h"

#include "results/statistics.h"

namespace lodexa {

void TRunMonitor::Begin(TRunState& state, const TThreadSearch& worker, bool contentsActive,
                        TContentsProbe contents) {
  state_ = &state;
  worker_ = &worker;
  contents_ = std::move(contents);
  contentsActive_ = contentsActive;
  lastFile_.clear();
  lastDirectory_.clear();
  lastPaused_ = state.PauseRequested();
  lastView_ = 0;
  lastAll_ = 0;
  candidateBold_ = totalBold_ = false;
}

TMonitorReport TRunMonitor::Tick() {
  TMonitorReport r;
  TRunState& s = *state_;
  // Both running flags are read before the counters, so a report with Finished set carries counts
  // taken after the two workers were seen to end.
  bool searchRunning = !worker_->Finished();
  bool contentsRunning = contents_.Running && contents_.Running();

  std::string file = contents_.CurrentFile ? contents_.CurrentFile() : std::string();
  std::string dir = s.CurrentSearchDirectory();
  // A new file wins over a new directory; the directory stays unrecorded and can be reported on a
  // later tick.
  if (!file.empty() && file != lastFile_) {
    lastFile_ = file;
    r.ActivityChanged = true;
    r.Activity = "File: " + file;
  } else if (dir != lastDirectory_) {
    lastDirectory_ = dir;
    r.ActivityChanged = true;
    r.Activity = "Directory: " + dir;
  }

  bool paused = s.PauseRequested();
  if ((searchRunning || contentsRunning) && paused != lastPaused_) {
    lastPaused_ = paused;
    r.StateTextChanged = true;
    r.StateText = paused ? "[Paused]" : "Seaching...";
  }
  if (s.Cancelled() && paused) {
    // The workers hold while the flag is set: release it so they see the cancel and end (and a
    // run that ended meanwhile does not leave the flag behind).
    s.SetPauseRequested(false);
    r.PauseReleased = true;
  }

  int64_t contentsBytes = contents_.ProcessedBytes ? contents_.ProcessedBytes() : 0;
  r.ContentsMB = BytesToMBText(contentsBytes);
  r.QueueCount = IntToStrN(int64_t(s.ContentsQueue.Count()));
  r.CandidateMB = BytesToMBText(worker_->CandidateBytes.load(std::memory_order_relaxed));
  r.TotalSizeMB = BytesToMBText(s.SearchTotalBytes.load(std::memory_order_relaxed));
  r.AllCount = s.AllEntries.Count();
  r.FilesCount = IntToStrN(int64_t(r.AllCount));

  r.ViewCount = s.ViewEntries.Count();
  // Measured against the highest count so far: 5, 3, 5 is flagged once.
  if (r.ViewCount > lastView_) {
    lastView_ = r.ViewCount;
    r.ViewGrew = true;
  }
  if (contentsActive_ && !searchRunning && !candidateBold_) {
    candidateBold_ = true;
    r.CandidateBold = true;
  }
  bool totalFinal =
      (!searchRunning && !contentsActive_) || (contentsActive_ && !searchRunning && !contentsRunning);
  if (totalFinal && !totalBold_) {
    totalBold_ = true;
    r.TotalBold = true;
  }
  if (r.AllCount > lastAll_) {
    lastAll_ = r.AllCount;
    r.AllGrew = true;
  }
  r.Finished = !searchRunning && !contentsRunning;
  return r;
}

}  // namespace lodexa
