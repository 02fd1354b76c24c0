// Snapshot files: the listing of one volume or folder tree at one moment, kept in the snapshots
// directory. This unit holds what the writer, the reader and the snapshot list share: the line
// format, the escaping of names, the header, the file naming rule and the drive display names.
//
// File layout (the compressed container of catalog databases):
//   EF BB BF, "[extended volume]", the header key lines ("|created|", "|root_path|", ...) each
//   followed by its value line, one empty line, the bytes 00 00 01, then a zlib stream of the body.
// Body: a preamble whose first line begins with "|" and whose last line is "|files.v2|", then
//   folder lines  "|" path "|" created "|" modified "|" attributes
//   file lines    name "|" size "|" created "|" modified "|" attributes
// depth first: a folder line, its file lines, then each subfolder's block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"

namespace lodexa {

inline constexpr std::string_view kSnapshotExtension = ".snapshot";
inline constexpr std::string_view kSnapshotFilesMarker = "|files.v2|";
inline constexpr std::string_view kExtendedVolumeLine = "[extended volume]";

// The lines of a snapshot body as they are read one by one: a preamble (when the body begins
// with a "|" line, everything up to and including kSnapshotFilesMarker) is passed over; the other
// lines are folder lines ("|" + path) or file lines, and are counted.
class TSnapshotBodyLines {
 public:
  enum class TKind { Preamble, Folder, File };
  TKind Next(std::string_view line) {
    if (first_) {
      first_ = false;
      inPreamble_ = !line.empty() && line[0] == '|';
    }
    if (inPreamble_) {
      if (line == kSnapshotFilesMarker) inPreamble_ = false;
      return TKind::Preamble;
    }
    if (!line.empty() && line[0] == '|') {
      ++folderLines_;
      return TKind::Folder;
    }
    ++fileLines_;
    return TKind::File;
  }
  uint64_t FolderLines() const { return folderLines_; }
  uint64_t FileLines() const { return fileLines_; }

 private:
  bool first_ = true, inPreamble_ = false;
  uint64_t folderLines_ = 0, fileLines_ = 0;
};

// Names and paths are bytes; a line is split at "|", ends at CR or LF, its fields are trimmed and
// the file is UTF-8. A byte b that the line could not carry ("|", control bytes, blanks at either
// end, bytes that are not valid UTF-8, and the bytes of a literal U+F000..U+F0FF character) is
// written as the private-use character U+F000 + b and read back as b.
void AppendSnapshotField(std::string& out, std::string_view bytes);
std::string EncodeSnapshotField(std::string_view bytes);
std::string DecodeSnapshotField(std::string_view text);

// The values of a snapshot's header. Numbers that are missing or do not parse are -1, a created
// time that is missing or does not parse is 0.
struct TSnapshotHeader {
  bool Present = false;  // the file is an extended volume with a readable header
  std::string CreatedText;
  TDateTime Created = 0;
  std::string RootPath;
  std::string Description;
  int64_t FilesCount = -1;
  int64_t FoldersCount = -1;
  int64_t Size = -1;
};

// The header's lines: the text before the container's separator, decoded (UTF-8 with its mark, or
// UTF-16 LE), its first line dropped when it begins with "[extend". Empty when the file is not an
// extended volume.
std::vector<std::string> ReadSnapshotHeaderLines(const std::string& path);
// The value of one key ("|key|") in header lines: the following lines up to the next key or section
// line, empty lines skipped, joined with CR LF and trimmed.
std::string SnapshotHeaderValue(const std::vector<std::string>& lines, std::string_view key);
TSnapshotHeader ReadSnapshotHeader(const std::string& path);
// What a reader says when the header's counts are not what the body holds: empty when they agree
// (a count the header does not give is not compared), else "The header of <path> counts N files
// in M folders; the file holds n files in m folders." (a missing count shows as "?"). The body's
// counts are its lines after the preamble: folder lines (beginning with "|") and file lines, read
// to the end. The readers keep what they read and only say so.
std::string SnapshotCountsMessage(const std::string& path, const TSnapshotHeader& header, uint64_t fileLines,
                                  uint64_t folderLines);

// The header text as written: the "[extended volume]" line, the six keys with their values, one
// empty line; CR LF after every line (no byte-order mark, no separator).
std::string FormatSnapshotHeader(const TSnapshotHeader& header);

// The file name of a snapshot of rootPath taken at `taken`: the root's volume key
// (SnapshotVolumeKey), then "_" + yyyy-mm-dd + "_" + hhnnss + "_" + unique + ".snapshot".
// `unique` must not contain "_".
std::string SnapshotFileName(std::string_view rootPath, TDateTime taken, std::string_view unique);

// The folder named by a drive's display name: the text between the first "(" and the last ")",
// trimmed, with a trailing "/"; empty when the name holds no "(".
std::string DriveNameToDriveLetter(std::string_view driveName);
// The display name of a mounted file system: label + " (" + mount point + ")"; the label is the
// last part of a /dev source, else the file-system type, without "(" and ")".
std::string DriveDisplayName(std::string_view mountPoint, std::string_view source, std::string_view fsType);
// Display names of the machine's drives (the "All drives" kinds), in mount order.
std::vector<std::string> GetDriveDisplayNames();

}  // namespace lodexa
