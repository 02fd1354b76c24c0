// What a front end shows while a disk search runs: read from the run state on every monitor tick
// (every 50 ms in the window), never waiting for the workers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "search/thread_search.h"

namespace lodexa {

// The contents worker as the monitor sees it (absent until there is one: it then reports an idle
// worker with nothing processed).
struct TContentsProbe {
  std::function<std::string()> CurrentFile;
  std::function<int64_t()> ProcessedBytes;
  std::function<bool()> Running;
};

struct TMonitorReport {
  bool ActivityChanged = false;
  std::string Activity;  // "File: " + file or "Directory: " + directory (status panel 3)
  bool StateTextChanged = false;
  std::string StateText;       // "[Paused]" or "Seaching..."
  bool PauseReleased = false;  // a cancel while paused released the pause
  std::string ContentsMB;      // Label_c1
  std::string QueueCount;      // label_c3
  std::string CandidateMB;     // Label_c2
  std::string TotalSizeMB;     // labelTotalSize
  std::string FilesCount;      // labelFilesCount
  bool ViewGrew = false;
  size_t ViewCount = 0;
  bool AllGrew = false;
  size_t AllCount = 0;
  bool CandidateBold = false;  // Label_c2 turns bold now (once per run)
  bool TotalBold = false;      // labelTotalSize turns bold now (once per run)
  bool Finished = false;       // both workers have ended
};

class TRunMonitor {
 public:
  void Begin(TRunState& state, const TThreadSearch& worker, bool contentsActive,
             TContentsProbe contents = {});
  TMonitorReport Tick();

 private:
  TRunState* state_ = nullptr;
  const TThreadSearch* worker_ = nullptr;
  TContentsProbe contents_;
  bool contentsActive_ = false;
  std::string lastFile_, lastDirectory_;
  bool lastPaused_ = false;
  size_t lastView_ = 0, lastAll_ = 0;
  bool candidateBold_ = false, totalBold_ = false;
};

}  // namespace lodexa
