/*
 * Lists snapshot files as rows and turns a row into column texts. ListSnapshots goes by a file
 * name filter and ListLastSnapshots by drive; both hand the paths they pick to ReadSnapshotRow,
 * which reads the header and the file time, and SnapshotColumnText later works from that row
 * without touching the file again. A row is therefore as old as its reading, while the age is
 * reckoned from the time the caller passes.
 */
#include "catalog/snapshot_select.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "platform/local_time.h"
#include "search/criteria.h"
#include "search/entries.h"
#include "search/wildcard.h"

namespace lodexa {

TSnapshotRow ReadSnapshotRow(const std::string& fullPath) {
  TSnapshotRow row;
  row.FullPath = fullPath;
  size_t slash = fullPath.rfind('/');
  row.FileName = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  struct stat st;
  // A failed stat leaves FileModified at 0, which the date columns show as blank when the header
  // has no time either.
  if (stat(fullPath.c_str(), &st) == 0)
    row.FileModified = UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  row.Header = ReadSnapshotHeader(fullPath);
  return row;
}

std::string SnapshotFilterPrefix(std::string_view filter) {
  std::string p(filter);
  for (char& c : p)
    if (c == ':' || c == '\\' || c == '/') c = '_';
  p += "_";
  // Two passes bring a run of up to four "_" down to one: "C:\" becomes "C__", then "C___" with
  // the appended one, then "C__" and "C_".
  p = ReplaceAll(p, "__", "_");
  p = ReplaceAll(p, "__", "_");
  return p == "_" ? std::string() : p;
}

std::vector<TSnapshotRow> ListSnapshots(const std::string& dir, std::string_view filter) {
  std::vector<TSnapshotRow> rows;
  DIR* d = opendir(dir.c_str());
  if (!d) return rows;
  TWildcard mask(LowerAscii(SnapshotFilterPrefix(filter)) + "*" + std::string(kSnapshotExtension));
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (mask.Matches(LowerAscii(name))) names.push_back(std::move(name));
  }
  closedir(d);
  for (const std::string& name : names) {
    std::string full = ForceTrailingDelim(dir) + name;
    struct stat st;
    // stat follows links, so a link to a snapshot is listed; a file that went away since readdir
    // and a folder with a fitting name are passed over.
    if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    rows.push_back(ReadSnapshotRow(full));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TSnapshotRow& a, const TSnapshotRow& b) {
    return a.DateTaken() > b.DateTaken();
  });
  return rows;
}

std::vector<TSnapshotRow> ListLastSnapshots(const std::string& dir,
                                            const std::vector<std::string>& driveNames) {
  std::vector<TSnapshotRow> rows;
  for (const std::string& drive : driveNames) {
    std::string root = DriveNameToDriveLetter(drive);
    if (root.empty()) continue;
    std::string file = GetLastDriveSnapshotFilename(dir, SnapshotVolumeKey(root));
    if (!file.empty()) rows.push_back(ReadSnapshotRow(file));
  }
  return rows;
}

std::string ElapsedText(double seconds) {
  // Negative, infinite and NaN spans become 0. 93605 seconds give 1 day, 2 hours, 0 minutes and 5
  // seconds, shown as "1d 2h 5s".
  int64_t total = seconds > 0 && std::isfinite(seconds) ? int64_t(std::llround(seconds)) : 0;
  int64_t days = total / 86400, hours = total / 3600 % 24, minutes = total / 60 % 60, secs = total % 60;
  std::string out;
  auto part = [&](int64_t v, const char* unit) {
    if (v == 0) return;
    out += std::to_string(v);
    out += unit;
  };
  part(days, "d ");
  part(hours, "h ");
  part(minutes, "m ");
  if (secs != 0 || out.empty()) out += std::to_string(secs) + "s ";
  return Trim(out);
}

std::string SnapshotColumnText(const TSnapshotRow& row, std::string_view caption, TDateTime now) {
  const TSnapshotHeader& h = row.Header;
  // Answered before the Present test, because DateTaken can fall back on the file time when there
  // is no header.
  if (caption == "Date taken") {
    TDateTime t = row.DateTaken();
    if (t == 0) return "";
    TDateTimeParts p = DecodeDateTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
    return buf;
  }
  if (!h.Present) return "";
  if (caption == "Root path") return h.RootPath;
  if (caption == "Age") return row.DateTaken() == 0 ? "" : ElapsedText((now - row.DateTaken()) * 86400.0);
  if (caption == "Description") return h.Description;
  if (caption == "Files") return h.FilesCount < 0 ? "" : FormatN(0, double(h.FilesCount));
  if (caption == "Folders") return h.FoldersCount < 0 ? "" : FormatN(0, double(h.FoldersCount));
  if (caption == "Size") return h.Size < 0 ? "" : SizeToGBMB(h.Size);
  return "";
}

bool PathListContains(const std::vector<std::string>& lines, std::string_view item) {
  std::string wanted = LowerAscii(Trim(item));
  for (const std::string& line : lines)
    if (LowerAscii(Trim(line)) == wanted) return true;
  return false;
}

}  // namespace lodexa
