/*
 * Converts snapshot names and header values to text lines and back, and derives snapshot file
 * names and drive display names. Writing runs from a TSnapshotHeader through the field escape into
 * key and value lines; reading takes the container's header text, splits it into lines, looks up
 * the value of one key at a time and undoes the escape on paths and descriptions. Nothing is kept
 * between calls, so the two directions agree only as long as the key names and the escape stay the
 * same on both sides.
 */
#include "catalog/snapshot_file.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "base/line_file.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "platform/drives.h"
#include "search/criteria.h"
#include "search/entries.h"

namespace lodexa {

// Writes three runs: leading blanks escaped, the middle through the common escape, trailing blanks
// escaped. " a b " becomes U+F020, "a b", U+F020.
void AppendSnapshotField(std::string& out, std::string_view s) {
  // Blanks at either end would be trimmed away by the reader; the rest is the common field escape.
  size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  // Stops at `lead`, so a name made of blanks alone is written once, all of it as leading blanks.
  size_t trailStart = s.size();
  while (trailStart > lead && s[trailStart - 1] == ' ') --trailStart;
  for (size_t i = 0; i < lead; ++i) AppendEscapedByte(out, ' ');
  AppendEscapedField(out, s.substr(lead, trailStart - lead));
  for (size_t i = trailStart; i < s.size(); ++i) AppendEscapedByte(out, ' ');
}

std::string EncodeSnapshotField(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendSnapshotField(out, bytes);
  return out;
}

std::string DecodeSnapshotField(std::string_view text) { return UnescapeField(text); }

std::vector<std::string> ReadSnapshotHeaderLines(const std::string& path) {
  return SplitLines(ExtendedVolume_ReadHeader(path));
}

std::string SnapshotHeaderValue(const std::vector<std::string>& lines, std::string_view key) {
  // Key lines "|name|" act as section lines "[name]"; so does any line that begins with "[".
  auto sectionName = [](const std::string& line, std::string& name) {
    if (line.size() >= 2 && line.front() == '|' && line.back() == '|') {
      name = ReplaceAll(line, "|", "");
      return true;
    }
    // An unclosed "[abc" still ends the value before it, but its name keeps the bracket, so it
    // does not match the key "abc".
    if (!line.empty() && line.front() == '[') {
      name = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : line;
      return true;
    }
    return false;
  };
  std::string value, name;
  bool inside = false, found = false;
  for (const std::string& line : lines) {
    if (sectionName(line, name)) {
      inside = name == key;
      // A key that follows itself goes on collecting: "|size|", "5", "|size|", "6" gives "5" and
      // "6" joined. The first different key after a match ends the scan, so a later block of the
      // same key is not read.
      if (inside && found) continue;
      if (!inside && found) break;
      found = found || inside;
      continue;
    }
    if (!inside || Trim(line).empty()) continue;
    if (!value.empty()) value += "\r\n";
    value += line;
  }
  return Trim(value);
}

TSnapshotHeader ReadSnapshotHeader(const std::string& path) {
  TSnapshotHeader h;
  std::vector<std::string> lines = ReadSnapshotHeaderLines(path);
  if (lines.empty()) return h;
  h.Present = true;
  h.CreatedText = SnapshotHeaderValue(lines, "created");
  // Reset here so that a failed parse gives 0 whatever it left behind.
  if (!StrToDateTimeX(h.CreatedText, h.Created)) h.Created = 0;
  h.RootPath = DecodeSnapshotField(SnapshotHeaderValue(lines, "root_path"));
  h.Description = DecodeSnapshotField(SnapshotHeaderValue(lines, "description"));
  auto number = [&](std::string_view key) {
    int64_t v = -1;
    return TryParseInt64(SnapshotHeaderValue(lines, key), v) ? v : -1;
  };
  h.FilesCount = number("files_count");
  h.FoldersCount = number("folders_count");
  h.Size = number("size");
  return h;
}

std::string SnapshotCountsMessage(const std::string& path, const TSnapshotHeader& header, uint64_t fileLines,
                                  uint64_t folderLines) {
  // The sign is tested before the cast: -1 as uint64_t would be 2^64 - 1 and would differ from the
  // counted lines.
  const bool filesDiffer = header.FilesCount >= 0 && uint64_t(header.FilesCount) != fileLines;
  const bool foldersDiffer = header.FoldersCount >= 0 && uint64_t(header.FoldersCount) != folderLines;
  if (!filesDiffer && !foldersDiffer) return "";
  auto count = [](int64_t n) { return n < 0 ? std::string("?") : FormatN(0, double(n)); };
  return "The header of " + path + " counts " + count(header.FilesCount) + " files in " +
         count(header.FoldersCount) + " folders; the file holds " + FormatN(0, double(fileLines)) + " files in " +
         FormatN(0, double(folderLines)) + " folders.";
}

namespace {

// A value line that must not read as a key or section line either.
std::string EncodeHeaderValue(std::string_view value) {
  // "|" is already escaped at this point; a leading "[" is not, and SnapshotHeaderValue would take
  // it for a section line. "[old]" is therefore written as U+F05B followed by "old]", which
  // DecodeSnapshotField turns back.
  std::string e = EncodeSnapshotField(value);
  if (!e.empty() && e[0] == '[') {
    std::string out;
    AppendEscapedByte(out, '[');
    out.append(e, 1, std::string::npos);
    return out;
  }
  return e;
}

}  // namespace

std::string FormatSnapshotHeader(const TSnapshotHeader& header) {
  std::string t;
  auto line = [&](std::string_view s) {
    t.append(s);
    t.append("\r\n");
  };
  line(kExtendedVolumeLine);
  line("|created|");
  line(DateTimeToStrX(header.Created));
  line("|root_path|");
  line(EncodeHeaderValue(header.RootPath));
  line("|description|");
  line(EncodeHeaderValue(header.Description));
  line("|files_count|");
  line(std::to_string(header.FilesCount));
  line("|folders_count|");
  line(std::to_string(header.FoldersCount));
  line("|size|");
  line(std::to_string(header.Size));
  line("");
  return t;
}

std::string SnapshotFileName(std::string_view rootPath, TDateTime taken, std::string_view unique) {
  TDateTimeParts p = DecodeDateTime(taken);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return SnapshotVolumeKey(rootPath) + "_" + stamp + "_" + std::string(unique) +
         std::string(kSnapshotExtension);
}

std::string DriveNameToDriveLetter(std::string_view driveName) {
  size_t open = driveName.find('(');
  if (open == std::string_view::npos) return "";
  // The last ")" is taken because a mount point may hold brackets itself: "sda1 (/mnt/a(b))" gives
  // "/mnt/a(b)/".
  size_t close = driveName.rfind(')');
  std::string_view inner = close == std::string_view::npos || close < open
                               ? driveName.substr(open + 1)
                               : driveName.substr(open + 1, close - open - 1);
  std::string t = Trim(inner);
  if (t.empty()) return "";
  return ForceTrailingDelim(t);
}

std::string DriveDisplayName(std::string_view mountPoint, std::string_view source, std::string_view fsType) {
  std::string label;
  if (StartsWith(source, "/dev/")) {
    size_t slash = source.rfind('/');
    label = std::string(source.substr(slash + 1));
  }
  if (label.empty()) label = std::string(fsType);
  // Brackets leave the label so that the first "(" of the finished name is the one before the
  // mount point, which DriveNameToDriveLetter relies on.
  label.erase(std::remove_if(label.begin(), label.end(), [](char c) { return c == '(' || c == ')'; }),
              label.end());
  label = Trim(label);
  if (label.empty()) label = "drive";
  return label + " (" + std::string(mountPoint) + ")";
}

std::vector<std::string> GetDriveDisplayNames() {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const TMountInfo& m : ReadMounts()) {
    if (m.MountPoint.empty() || m.Kind == TDriveKind::Pseudo) continue;
    // The first mount listed at a mount point names it; later ones there are passed over.
    if (!seen.insert(m.MountPoint).second) continue;
    names.push_back(DriveDisplayName(m.MountPoint, m.Source, m.FsType));
  }
  return names;
}

}  // namespace lodexa
