// Statistics texts of the results view and of the selection (status-bar panels 1 and 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/entries.h"

namespace lodexa {

// Thousands separated by ",": 1234567 gives "1,234,567".
std::string IntToStrN(int64_t value);

struct TViewStats {
  int64_t Folders = 0;
  int64_t Files = 0;
  int64_t Bytes = 0;  // sizes of the files only
};

TViewStats CountStats(const TEntryRefList& entries);
TViewStats CountStats(const std::vector<TFileEntryX*>& entries);

// "Folders: F, " (only when F > 0) + "Files: N Size: " + SizeToGBMB(bytes) + ", " + bytes + " bytes".
std::string StatisticsText(const TViewStats& stats);
// During a disk search: the run's folder count, the view count minus it, and the run's total bytes.
std::string RunStatisticsText(int64_t folderCount, int64_t viewCount, int64_t totalBytes);
// "Selected " + the statistics of the selected entries that are still in the view; "" for an empty
// selection.
// inView tells whether an entry (by Index) is in the view.
std::string SelectionStatisticsText(const std::vector<TFileEntryX*>& selected,
                                    const std::vector<bool>& inView);

// A byte count in MB (1,048,576 bytes) rounded to one decimal: "0.3 MB" for 328,794 bytes.
std::string BytesToMBText(int64_t bytes);

}  // namespace lodexa
