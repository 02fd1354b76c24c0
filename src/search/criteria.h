// Search criteria: the criteria record, filename patterns, and the four tests every query applies
// (name, size, date, directory exclusion), plus the text rules of the criteria fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "search/regex.h"
#include "search/wildcard.h"

namespace lodexa {

struct TFileNamePatternEntity {
  std::string Pattern;
  std::string PatternLower;
  bool HasWildcard = false;
  std::string WildcardPattern;
  TWildcard Matcher;  // compiled WildcardPattern
};

using TPatternList = std::vector<TFileNamePatternEntity>;

struct TFullSearchMask {
  int64_t MinSize = -1;
  int64_t MaxSize = -1;
  std::string IncludeText;
  std::string IncludeTextLower;
  std::string ExcludeText;
  std::string ExcludeTextLower;
  int32_t DateType = 1;  // 1 modified, 2 created
  TDateTime DateAfter = 0;
  TDateTime DateBefore = 0;
  bool IncludeIsList = false;
  bool ExcludeIsList = false;
  bool IsRegex = false;
  std::vector<std::string> IncludePaths;
  std::vector<std::string> ExcludedDirs;
  std::string PathsText;
};

// The path separator of this platform, as a character and as text.
inline constexpr char kPathDelim = '/';

// True when the whole text names an existing directory (links followed).
bool IsExistingDirectory(const std::string& path);

std::vector<std::string> SplitPaths(std::string_view text);
void CreatePatternRecords(const std::vector<std::string>& texts, TPatternList& list);
void ParseFilePatterns(std::string_view filenameText, TFullSearchMask& mask, TPatternList& include,
                       TPatternList& exclude);
// The "Lower" texts and the names handed to these tests have their case folded for every letter
// (FoldCase), so "été" finds "ÉTÉ.md".
bool FilenameMatchesPatterns(const TPatternList& list, std::string_view lowerName);
bool NameTest(const TFullSearchMask& mask, const TPatternList& include, const TPatternList& exclude,
              const TRegex* expression, std::string_view lowerName);
inline bool SizeTest(const TFullSearchMask& mask, int64_t size) {
  return (mask.MinSize == -1 || size >= mask.MinSize) && (mask.MaxSize == -1 || size <= mask.MaxSize);
}
bool DateTest(const TFullSearchMask& mask, TDateTime modified, TDateTime created);
// The after-bound of a picked date: a date with a time of day keeps it ("2013-01-15 08:00:00");
// a date alone gets `hourOption` o'clock (the date-after hour option, 0 to 23).
TDateTime DateAfterBound(TDateTime picked, int hourOption);
// True when the date test can reject anything (a bound is set and the date type is known).
bool DateTestActive(const TFullSearchMask& mask);
bool DirectoryExcluded(const TFullSearchMask& mask, std::string_view directory);

// Adds one trailing separator unless there is one; removes one unless the text is the root "/".
std::string ForceTrailingDelim(std::string_view path);
std::string RemoveTrailingDelim(std::string_view path);

// Folder patterns (the refine run's Directory field): items sorted, and an item dropped when an
// earlier one equals it or names one of its ancestors, letter case ignored as in the matching.
// The roots of a disk search go through NormaliseSearchRoots (search/search_roots.h) instead.
std::string RemoveObviousDirectoryDuplicates(std::string_view text);

// Snapshots of a volume are named after the volume's root path: "/", ":" and "\" become "_",
// doubled "_" are reduced to one and a trailing "_" is dropped (/media/disk1 gives "_media_disk1");
// the root "/" gives "_". A snapshot's file name is this key + "_" + three parts without "_" +
// ".snapshot".
std::string SnapshotVolumeKey(std::string_view rootPath);
// The volume part of a snapshot file name: with at most two "_" the name without its extension,
// otherwise the name with its last three "_"-separated parts removed.
std::string GetVolumeFromSnapshotFilename(std::string_view fileName);
std::string GetLastDriveSnapshotFilename(const std::string& snapshotsDir, std::string_view volumeKey);
// A drive alias is an absolute path followed by "$" ("/$", "/media/disk1/$") that is not itself an
// existing directory. Each alias becomes the newest snapshot of that volume; aliases without a
// snapshot are dropped and listed in *message ("No snapshot found for drives: ...").
std::string ReplaceSnapshotAliases(std::string_view text, const std::string& snapshotsDir, std::string* message);

void ParsePaths_IncludeExclude(std::string_view normalisedText, TFullSearchMask& mask);
int CompareDirectories101_with_CompareText(std::string_view a, std::string_view b);

// Throws std::runtime_error("Unknown byte unit: " + unit) for an unknown unit.
int64_t CalculateBytesSize(std::string_view unit, int64_t value);
int64_t SizeKbMbToToInt(std::string_view text);
// A size as a user types it: a number (a fraction allowed) and an optional unit b / bytes, k / kb /
// kib / kilobytes, m / mb / mib / megabytes, g / ... / gigabytes or t / ... / terabytes (any case;
// powers of 1,024), "1.5k" = 1,536. False for
// anything else: no number, a sign, another unit, more than 2^63 - 1 bytes.
bool ParseSizeValue(std::string_view text, int64_t& bytes);

bool IsMatch(const std::vector<std::string>& words, std::string_view text);

// The directory-group menu's drive entries, chosen by caption; false ("Unknown option") for any
// other caption.
bool DriveListForCaption(std::string_view caption, std::string& out);
// The same with the drive lists supplied ("; "-joined mount points, as GetLocalDrives and
// GetAllDrives give them). "Local drives (cached)" turns each local root into its alias ("/$").
bool DriveListForCaption(std::string_view caption, const std::function<std::string()>& localDrives,
                         const std::function<std::string()>& allDrives, std::string& out);

}  // namespace lodexa
