// What the "Select volumes / directories" dialog shows and decides, without the widgets: the
// rows of the "Disk snapshots" list (the newest snapshot of each drive, or every snapshot whose
// name fits a filter), their column texts read from each snapshot's header, and the duplicate
// check of the path editor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/snapshot_file.h"

namespace lodexa {

inline constexpr std::string_view kDuplicatePathMessage = "Directory or snapshot already exists";

struct TSnapshotRow {
  std::string FileName;  // the caption: the file name without its folder
  std::string FullPath;
  TDateTime FileModified = 0;
  TSnapshotHeader Header;
  // The header's created time, or the file's modification time when the header has none.
  TDateTime DateTaken() const { return Header.Created != 0 ? Header.Created : FileModified; }
};

// Reads one snapshot's header and file time.
TSnapshotRow ReadSnapshotRow(const std::string& fullPath);

// The name prefix for a filter text: ":", "\" and "/" become "_", one "_" is appended, then "__"
// is replaced by "_" twice over; "" when the result is only "_" (no filter).
std::string SnapshotFilterPrefix(std::string_view filter);

// The files in `dir` whose names match prefix + "*.snapshot" (any letter case), newest first by
// DateTaken (rows of equal date keep the directory's order). A missing folder gives no rows.
std::vector<TSnapshotRow> ListSnapshots(const std::string& dir, std::string_view filter);

// For each drive display name (DriveNameToDriveLetter gives its folder), the row of its newest
// snapshot in `dir`, when it has one; in the order of the drives.
std::vector<TSnapshotRow> ListLastSnapshots(const std::string& dir,
                                            const std::vector<std::string>& driveNames);

// Column texts: "Root path", "Date taken" (yyyy-mm-dd hh:nn:ss), "Age" (as ElapsedText, from
// DateTaken to `now`), "Description", "Files", "Folders" ("," between thousands), "Size" (compact).
// A file without header shows only "Date taken"; values that are missing or unreadable are blank.
std::string SnapshotColumnText(const TSnapshotRow& row, std::string_view caption, TDateTime now);

// Days, hours, minutes and seconds, each number followed by "d ", "h ", "m ", "s ", zero parts
// left out, seconds shown when not zero or when nothing else is shown, trimmed ("1d 2h 5s", "0s").
std::string ElapsedText(double seconds);

// True when a line of `lines` equals `item`, both trimmed and compared in lower case: the path
// editor then refuses the item with kDuplicatePathMessage.
bool PathListContains(const std::vector<std::string>& lines, std::string_view item);

}  // namespace lodexa
