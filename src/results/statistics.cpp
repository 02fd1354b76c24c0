/*
 * Counts folders, files and file bytes and turns the totals into display texts. Both CountStats
 * overloads share one template, and the run and selection texts both go through StatisticsText, so
 * a change to its wording shows in each.
 */
#include "results/statistics.h"

namespace lodexa {

// Whole numbers up to 2^53 pass through double unchanged.
std::string IntToStrN(int64_t value) { return FormatN(0, double(value)); }

namespace {
// n is fixed before the loop, so entries appended meanwhile are not counted.
template <typename List>
TViewStats Count(const List& list, size_t n) {
  TViewStats s;
  for (size_t i = 0; i < n; ++i) {
    const TFileEntryX* e = list[i];
    if (e->IsDirectory()) {
      ++s.Folders;
    } else {
      ++s.Files;
      s.Bytes += e->Size;
    }
  }
  return s;
}
}  // namespace

TViewStats CountStats(const TEntryRefList& entries) { return Count(entries, entries.Count()); }
TViewStats CountStats(const std::vector<TFileEntryX*>& entries) { return Count(entries, entries.size()); }

std::string StatisticsText(const TViewStats& s) {
  std::string t;
  if (s.Folders > 0) t = "Folders: " + IntToStrN(s.Folders) + ", ";
  t +=
      "Files: " + IntToStrN(s.Files) + " Size: " + SizeToGBMB(s.Bytes) + ", " + IntToStrN(s.Bytes) + " bytes";
  return t;
}

std::string RunStatisticsText(int64_t folderCount, int64_t viewCount, int64_t totalBytes) {
  TViewStats s;
  s.Folders = folderCount;
  // The view count includes folders: 120 entries with 20 folders give 100 files.
  s.Files = viewCount - folderCount;
  s.Bytes = totalBytes;
  return StatisticsText(s);
}

std::string SelectionStatisticsText(const std::vector<TFileEntryX*>& selected,
                                    const std::vector<bool>& inView) {
  if (selected.empty()) return "";
  TViewStats s;
  for (const TFileEntryX* e : selected) {
    // A negative Index would become a huge size_t, which the range test rejects.
    size_t i = size_t(e->Index);
    if (i >= inView.size() || !inView[i]) continue;
    if (e->IsDirectory()) {
      ++s.Folders;
    } else {
      ++s.Files;
      s.Bytes += e->Size;
    }
  }
  return "Selected " + StatisticsText(s);
}

std::string BytesToMBText(int64_t bytes) { return FormatN(1, double(bytes) / 1048576.0) + " MB"; }

}  // namespace lodexa
