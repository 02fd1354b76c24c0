/*
 * Turns the typed text of the criteria fields into a TFullSearchMask and two pattern lists, and
 * holds the tests that judge names, dates and folders against them. ParseFilePatterns and
 * ParsePaths_IncludeExclude fill these records first; the tests then only read them, which matters
 * because the disk walk calls the tests from several threads at once. A second group maps a volume
 * root to a snapshot key, finds the newest snapshot file for it and swaps drive aliases for such
 * files. The rest reads sizes, matches words and picks drive lists. Nothing is kept between calls.
 */
#include "search/criteria.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "base/case_fold.h"
#include "base/text.h"
#include "platform/collation.h"
#include "platform/drives.h"
#include "search/search_roots.h"

namespace lodexa {

bool IsExistingDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SplitPaths(std::string_view text) {
  std::string t = Trim(text);
  // A text that as a whole names an existing directory is split at "|", which it does not contain
  // unless typed, so a folder called "/data/a;b" stays one item. The result therefore depends on
  // the disk at the time of the call.
  std::string_view sep = (Contains(t, "|") || IsExistingDirectory(t)) ? "|" : ";";
  return SplitX(t, sep);
}

void CreatePatternRecords(const std::vector<std::string>& texts, TPatternList& list) {
  list.clear();
  std::vector<std::string> seen;
  for (const std::string& raw : texts) {
    std::string t = Trim(raw);
    // Duplicates are compared by exact trimmed text, so "*.txt" and "*.TXT" each get a record.
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    if (t.empty()) continue;
    TFileNamePatternEntity e;
    e.Pattern = t;
    e.PatternLower = FoldCase(t);
    e.HasWildcard = Contains(t, "*");
    if (e.HasWildcard) {
      e.WildcardPattern = t;
      e.Matcher = TWildcard(t);
    }
    list.push_back(std::move(e));
  }
  // The list never comes out empty: a blank record without a wildcard stands for "no pattern".
  // ParseFilePatterns relies on it when it calls front() without a check.
  if (list.empty()) list.emplace_back();
}

void ParseFilePatterns(std::string_view filenameText, TFullSearchMask& mask, TPatternList& include,
                       TPatternList& exclude) {
  std::vector<std::string> inc, exc;
  for (const std::string& item : SplitPaths(filenameText)) {
    if (item.empty()) continue;
    if (item[0] == '-')
      exc.push_back(item.substr(1));
    else
      inc.push_back(item);
  }
  CreatePatternRecords(inc, include);
  CreatePatternRecords(exc, exclude);
  // One plain pattern is kept as text for a direct substring test; a wildcard or a second pattern
  // switches to the list and blanks the text. "*.cpp;-test" gives IncludeIsList true with an empty
  // IncludeText, and ExcludeIsList false with ExcludeText "test". The blank placeholder record
  // leaves both the flag and the text empty, which NameTest reads as no condition.
  mask.IncludeIsList = include.front().HasWildcard || include.size() > 1;
  mask.IncludeText = mask.IncludeIsList ? "" : include.front().Pattern;
  mask.IncludeTextLower = mask.IncludeIsList ? "" : include.front().PatternLower;
  mask.ExcludeIsList = exclude.front().HasWildcard || exclude.size() > 1;
  mask.ExcludeText = mask.ExcludeIsList ? "" : exclude.front().Pattern;
  mask.ExcludeTextLower = mask.ExcludeIsList ? "" : exclude.front().PatternLower;
}

bool FilenameMatchesPatterns(const TPatternList& list, std::string_view lowerName) {
  for (const TFileNamePatternEntity& e : list) {
    if (e.HasWildcard ? e.Matcher.Matches(lowerName) : Contains(lowerName, e.PatternLower)) return true;
  }
  return false;
}

bool NameTest(const TFullSearchMask& mask, const TPatternList& include, const TPatternList& exclude,
              const TRegex* expression, std::string_view lowerName) {
  // A regular expression replaces the include and exclude patterns altogether, and without a
  // compiled expression every name is rejected.
  if (mask.IsRegex) return expression && expression->Search(lowerName);
  if (mask.IncludeIsList) {
    if (!FilenameMatchesPatterns(include, lowerName)) return false;
  } else if (!mask.IncludeText.empty() && !Contains(lowerName, mask.IncludeTextLower)) {
    return false;
  }
  // Exclusion comes after inclusion and wins: a name that matches both is rejected.
  if (mask.ExcludeIsList) {
    if (FilenameMatchesPatterns(exclude, lowerName)) return false;
  } else if (!mask.ExcludeText.empty() && Contains(lowerName, mask.ExcludeTextLower)) {
    return false;
  }
  return true;
}

bool DateTestActive(const TFullSearchMask& mask) {
  // Bounds of 100 or less count as not set, the same threshold DateTest uses; the two must change
  // together, since the disk walk skips DateTest when this returns false.
  return (mask.DateType == 1 || mask.DateType == 2) && (mask.DateAfter > 100 || mask.DateBefore > 100);
}

bool DateTest(const TFullSearchMask& mask, TDateTime modified, TDateTime created) {
  double d;
  if (mask.DateType == 1)
    d = modified;
  else if (mask.DateType == 2)
    d = created;
  else
    return true;
  // Both bounds are inclusive. An unknown creation time is recorded as 0 by the disk walk, so it
  // fails any active after-bound but passes when just a before-bound is set.
  if (mask.DateAfter > 100 && !(mask.DateAfter <= d)) return false;
  if (mask.DateBefore > 100 && !(d <= mask.DateBefore)) return false;
  return true;
}

TDateTime DateAfterBound(TDateTime picked, int hourOption) {
  const double day = std::floor(picked);
  // A fraction marks a time of day. An explicitly picked midnight has none, so it is treated as a
  // date alone and gets the hour option: 45000.0 with hour 6 gives 45000.25, while 45000.5 is
  // returned as it is.
  if (picked != day) return picked;
  return day + double(std::clamp(hourOption, 0, 23)) / 24.0;
}

bool DirectoryExcluded(const TFullSearchMask& mask, std::string_view directory) {
  if (mask.ExcludedDirs.empty()) return false;
  std::string lower = LowerAscii(directory);
  // The entries are already in lower case from ParsePaths_IncludeExclude. This is a substring
  // test, not a folder-name test: the entry "/tmp" also excludes "/data/tmpfiles".
  for (const std::string& ex : mask.ExcludedDirs)
    if (Contains(lower, ex)) return true;
  return false;
}

std::string ForceTrailingDelim(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != kPathDelim) r.push_back(kPathDelim);
  return r;
}

std::string RemoveTrailingDelim(std::string_view path) {
  std::string r(path);
  if (r.size() > 1 && r.back() == kPathDelim) r.pop_back();
  return r;
}

std::string RemoveObviousDirectoryDuplicates(std::string_view text) {
  std::string t(text);
  if (IsExistingDirectory(t)) return t;
  std::string sep = Contains(t, "|") ? "|" : ";";
  std::vector<std::string> items = SplitX(Trim(t), sep);
  for (std::string& it : items)
    if (!it.empty()) it = ForceTrailingDelim(it);
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string& a, const std::string& b) { return CompareStringCI_101(a, b) < 0; });
  // An item is covered when one of its ancestors (each ends with the separator, so only whole
  // folder names count) or the item itself earlier on is in the list, letter case ignored: the
  // patterns are matched case-insensitively. One look-up per folder level, not per pair of items.
  std::unordered_set<std::string> all, kept;
  // All items are collected before the loop, so an ancestor covers its descendants wherever the
  // collation order has put it.
  for (const std::string& it : items)
    if (!it.empty()) all.insert(LowerAscii(it));
  std::string out;
  for (const std::string& it : items) {
    if (it.empty()) continue;
    const std::string lower = LowerAscii(it);
    if (kept.count(lower)) continue;
    bool covered = false;
    // The bound p + 1 < size stops before the item's own final separator; otherwise each item
    // would find itself in the set and be dropped. For "/a/b/" the look-ups are "/" and "/a/".
    for (size_t p = lower.find(kPathDelim); p != std::string::npos && p + 1 < lower.size();
         p = lower.find(kPathDelim, p + 1)) {
      if (all.count(lower.substr(0, p + 1))) {
        covered = true;
        break;
      }
    }
    if (covered) continue;
    kept.insert(lower);
    out += RemoveTrailingDelim(it);
    out += sep;
  }
  out = Trim(out);
  if (EndsWith(out, sep)) out.pop_back();
  return out;
}

std::string SnapshotVolumeKey(std::string_view rootPath) {
  std::string path = RemoveTrailingDelim(rootPath);
  // The root alone would reduce to nothing; its snapshots are named "_" + "_" + parts.
  if (path == "/") return "_";
  std::string key;
  for (char c : path) {
    if (c == '/' || c == ':' || c == '\\') c = '_';
    if (c == '_' && !key.empty() && key.back() == '_') continue;
    key.push_back(c);
  }
  // The name goes on with "_", which a trailing "_" of the key would double.
  if (key.size() > 1 && key.back() == '_') key.pop_back();
  return key;
}

std::string GetVolumeFromSnapshotFilename(std::string_view fileName) {
  std::string name(fileName);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t underscores = std::count(name.begin(), name.end(), '_');
  if (underscores <= 2) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
  }
  size_t cut = name.size();
  // More than two underscores are present here, so each of the three searches finds one.
  // "__a_b_c.snapshot" is cut before "c", "b" and "a" in turn and leaves "_", the key of the root.
  for (int k = 0; k < 3; ++k) cut = name.rfind('_', cut - 1);
  return name.substr(0, cut);
}

std::string GetLastDriveSnapshotFilename(const std::string& snapshotsDir, std::string_view volumeKey) {
  if (volumeKey.empty()) return "";
  DIR* d = opendir(snapshotsDir.c_str());
  if (!d) return "";
  std::string keyLower = LowerAscii(volumeKey);
  TWildcard mask(keyLower + "_*.snapshot");
  std::string best;
  double bestTime = 0;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!mask.Matches(LowerAscii(name))) continue;
    // The wildcard alone is too wide: for the key "_media" it also accepts
    // "_media_disk1_a_b_c.snapshot", whose volume part is "_media_disk1". Comparing the volume
    // part exactly keeps other volumes out.
    if (LowerAscii(GetVolumeFromSnapshotFilename(name)) != keyLower) continue;
    std::string full = ForceTrailingDelim(snapshotsDir) + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    double t = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    // The newest modification time wins, not the name; on equal times the file listed first stays.
    if (!found || t > bestTime) {
      found = true;
      bestTime = t;
      best = full;
    }
  }
  closedir(d);
  return best;
}

namespace {

bool IsDriveAlias(const std::string& item) {
  return item.size() >= 2 && item.back() == '$' && item[0] == kPathDelim && !Contains(item, "//") &&
         !IsExistingDirectory(item);
}

}  // namespace

std::string ReplaceSnapshotAliases(std::string_view text, const std::string& snapshotsDir, std::string* message) {
  std::vector<std::string> items = SplitPaths(text);
  std::string missing;
  for (std::string& item : items) {
    if (!IsDriveAlias(item)) continue;
    std::string root = ForceTrailingDelim(item.substr(0, item.size() - 1));
    std::string snap = GetLastDriveSnapshotFilename(snapshotsDir, SnapshotVolumeKey(root));
    if (snap.empty()) missing += root + ", ";
    // An alias without a snapshot becomes an empty item, which the loop below leaves out.
    item = snap;
  }
  std::string out;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    out += RemoveTrailingDelim(item);
    // The result is joined with "|" whatever separator came in, so with several items a ";" inside
    // a path survives the next SplitPaths.
    out += "|";
  }
  out = Trim(out);
  if (EndsWith(out, "|")) out.pop_back();
  if (message) message->clear();
  if (!missing.empty()) {
    if (EndsWith(missing, " ")) missing.pop_back();
    if (EndsWith(missing, ",")) missing.pop_back();
    if (message) *message = "No snapshot found for drives: " + missing;
  }
  return out;
}

void ParsePaths_IncludeExclude(std::string_view normalisedText, TFullSearchMask& mask) {
  mask.IncludePaths.clear();
  mask.ExcludedDirs.clear();
  for (const std::string& raw : SplitPaths(normalisedText)) {
    std::string item = Trim(raw);
    if (item.empty()) continue;
    if (item[0] == '-')
      mask.ExcludedDirs.push_back(LowerAscii(item.substr(1)));
    else
      mask.IncludePaths.push_back(item);
  }
  for (std::string& p : mask.IncludePaths) p = Trim(p);
  // The run relies on this exact order for its volume records.
  SortSearchPaths(mask.IncludePaths);
}

int CompareDirectories101_with_CompareText(std::string_view a, std::string_view b) {
  if (LowerAscii(a) == LowerAscii(b)) return 0;
  std::vector<std::string> pa = SplitX(a, "/"), pb = SplitX(b, "/");
  size_t n = std::max(pa.size(), pb.size());
  // The shorter path is padded with empty parts, so a folder meets an empty string where its
  // subfolder has a name. Comparing part by part keeps the separator itself out of the collation.
  pa.resize(n);
  pb.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int c = CompareStringCI_101(pa[i], pb[i]);
    if (c != 0) return c;
  }
  return 0;
}

int64_t CalculateBytesSize(std::string_view unit, int64_t value) {
  // Zero means no limit, which SizeTest expects as -1. This comes before the unit is looked at, so
  // a zero with an unknown unit does not throw.
  if (value == 0) return -1;
  std::string u = LowerAscii(unit);
  if (u == "bytes") return value;
  if (u == "kb") return value * 1024;
  if (u == "mb") return value * 1024 * 1024;
  if (u == "gb") return value * 1024 * 1024 * 1024;
  throw std::runtime_error("Unknown byte unit: " + u);
}

int64_t SizeKbMbToToInt(std::string_view text) {
  std::string digits;
  // Digits are gathered from the whole text, which drops grouping marks: "1,024 KB" gives 1024,
  // then 1,048,576.
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (digits.empty()) digits = "-1";
  int64_t v = 0;
  // The 32-bit range also keeps the multiplications below in range: 2^31 times 2^30 is 2^61. A
  // number outside it gives 0.
  if (!TryParseInt64(digits, v) || v > INT32_MAX || v < INT32_MIN) return 0;
  std::string lower = LowerAscii(text);
  if (Contains(lower, "k"))
    v *= 1024;
  else if (Contains(lower, "m"))
    v *= 1024 * 1024;
  else if (Contains(lower, "g"))
    v *= int64_t(1024) * 1024 * 1024;
  return v;
}

bool ParseSizeValue(std::string_view text, int64_t& bytes) {
  const std::string t = LowerAscii(Trim(text));
  size_t i = 0;
  uint64_t whole = 0;
  bool digits = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    // At this limit whole * 10 + 9 still fits in 64 bits, so the next step cannot wrap.
    if (whole > (UINT64_MAX - 9) / 10) return false;
    whole = whole * 10 + uint64_t(t[i] - '0');
    digits = true;
  }
  // The fraction in millionths (more digits than that cannot change a byte count below 2^63).
  uint64_t fraction = 0, scale = 1000000;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      digits = true;
      // Digits after the sixth are read but add nothing, so they do not end up in the unit text.
      if (scale > 1) {
        scale /= 10;
        fraction += uint64_t(t[i] - '0') * scale;
      }
    }
  }
  if (!digits) return false;
  const std::string unit = Trim(std::string_view(t).substr(i));
  int shift = -1;
  auto is = [&unit](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (unit == n) return true;
    return false;
  };
  if (is({"", "b", "byte", "bytes"}))
    shift = 0;
  else if (is({"k", "kb", "kib", "kilobyte", "kilobytes"}))
    shift = 10;
  else if (is({"m", "mb", "mib", "megabyte", "megabytes"}))
    shift = 20;
  else if (is({"g", "gb", "gib", "gigabyte", "gigabytes"}))
    shift = 30;
  else if (is({"t", "tb", "tib", "terabyte", "terabytes"}))
    shift = 40;
  if (shift < 0) return false;
  // Checked before the shift, which would otherwise lose high bits: for terabytes the largest
  // whole part is 8,388,607.
  if (whole > (uint64_t(INT64_MAX) >> shift)) return false;
  // The added 500000 rounds to the nearest byte: "0.3k" is (300000 * 1024 + 500000) / 1000000 =
  // 307. The fraction is below 2^20, so even shifted by 40 it fits.
  const uint64_t value = (whole << shift) + ((fraction << shift) + 500000) / 1000000;
  // Rounding can still pass the limit: 9223372036854775807.5 bytes becomes 2^63. On any false
  // return `bytes` is left untouched.
  if (value > uint64_t(INT64_MAX)) return false;
  bytes = int64_t(value);
  return true;
}

bool IsMatch(const std::vector<std::string>& words, std::string_view text) {
  std::string t = Trim(FoldCase(text));
  // Words with a leading "-" must be absent and all others present, in any order; a lone "-" and
  // blank words are ignored, so an empty list matches everything. With "red" and "-blue", "Red
  // car" matches and "red blue" does not.
  for (const std::string& w : words) {
    std::string lw = Trim(FoldCase(w));
    if (!lw.empty() && lw[0] == '-') {
      std::string ex = lw.substr(1);
      if (!ex.empty() && Contains(t, ex)) return false;
    }
  }
  for (const std::string& w : words) {
    std::string lw = Trim(FoldCase(w));
    if (lw.empty() || lw[0] == '-') continue;
    if (!Contains(t, lw)) return false;
  }
  return true;
}

bool DriveListForCaption(std::string_view caption, std::string& out) {
  return DriveListForCaption(caption, GetLocalDrives, GetAllDrives, out);
}

bool DriveListForCaption(std::string_view caption, const std::function<std::string()>& localDrives,
                         const std::function<std::string()>& allDrives, std::string& out) {
  std::string c = LowerAscii(caption);
  // Tested first because "Local drives (cached)" also contains "local drives" and would otherwise
  // give the live roots.
  if (Contains(c, "cached")) {
    std::vector<std::string> aliases;
    for (const std::string& root : SplitX(localDrives(), ";"))
      if (!root.empty()) aliases.push_back(ForceTrailingDelim(root) + "$");
    out = Join(aliases, "; ");
    return true;
  }
  if (Contains(c, "local drives")) {
    out = localDrives();
    return true;
  }
  if (Contains(c, "all drives")) {
    out = allDrives();
    return true;
  }
  return false;
}

}  // namespace lodexa
