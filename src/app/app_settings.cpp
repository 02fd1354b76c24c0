#include "app/app_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "app/session_file.h"
#include "base/line_file.h"
#include "base/text.h"
#include "platform/process.h"

namespace lodexa {

namespace {

constexpr std::string_view kFF = "<FF>";
constexpr std::string_view kCaption = "<caption>";
constexpr std::string_view kChecked = "<checked>";

std::string JoinLines(const std::vector<std::string>& lines) { return Join(lines, "\r\n"); }

// Lines of a stored list; blank items are left out.
std::vector<std::string> ItemLines(const std::string& value) {
  std::vector<std::string> out;
  for (const std::string& l : SplitLines(value))
    if (!Trim(l).empty()) out.push_back(l);
  return out;
}

// A memo's lines (blank lines inside stay).
std::vector<std::string> MemoLines(const std::string& value) { return SplitLines(value); }

bool ParseChecked(const std::string& v, bool& out) {
  const std::string t = Trim(v);
  if (t != "0" && t != "1") return false;
  out = t == "1";
  return true;
}

// A spin edit's number: read as a double, rounded to a whole number.
bool ParseValue(const std::string& v, int& out) {
  const std::string t = Trim(v);
  if (t.empty()) return false;
  double d = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d)) return false;
  if (d < -2147483648.0 || d > 2147483647.0) return false;
  out = int(std::lround(d));
  return true;
}

std::string FormatValue(int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", double(float(v)));
  return buf;
}

bool ParseIndex(const std::string& v, int count, int& out) {
  int64_t n = 0;
  if (!TryParseInt64(Trim(v), n) || n < 0 || n >= count) return false;
  out = int(n);
  return true;
}

struct TKeyIo {
  std::function<std::string(const TAppSettings&)> Write;
  // False: the value cannot be read (the setting keeps what it holds).
  std::function<bool(const std::string&, TAppSettings&)> Read;
};

TKeyIo TextKey(std::string TAppSettings::*field) {
  return {[field](const TAppSettings& s) { return s.*field; },
          [field](const std::string& v, TAppSettings& s) {
            s.*field = v;
            return true;
          }};
}
TKeyIo CheckedKey(bool TAppSettings::*field) {
  return {[field](const TAppSettings& s) { return std::string(s.*field ? "1" : "0"); },
          [field](const std::string& v, TAppSettings& s) { return ParseChecked(v, s.*field); }};
}
TKeyIo ItemsKey(std::vector<std::string> TAppSettings::*field) {
  return {[field](const TAppSettings& s) { return JoinLines(s.*field); },
          [field](const std::string& v, TAppSettings& s) {
            s.*field = ItemLines(v);
            return true;
          }};
}
TKeyIo ValueKey(int TAppSettings::*field, int lo, int hi) {
  return {[field](const TAppSettings& s) { return FormatValue(s.*field); },
          [field, lo, hi](const std::string& v, TAppSettings& s) {
            int n = 0;
            if (!ParseValue(v, n)) return false;
            // A spin edit keeps its value within its range.
            s.*field = n < lo ? lo : n > hi ? hi : n;
            return true;
          }};
}
TKeyIo IndexKey(int TAppSettings::*field, int count) {
  return {[field](const TAppSettings& s) { return std::to_string(s.*field); },
          [field, count](const std::string& v, TAppSettings& s) { return ParseIndex(v, count, s.*field); }};
}

// The reader and writer of each key, in the order of kAppSettingsKeys.
const std::vector<TKeyIo>& KeyIo() {
  static const std::vector<TKeyIo> io = [] {
    std::vector<TKeyIo> v;
    v.push_back({[](const TAppSettings& s) { return JoinLines(s.SafeExtensions); },
                 [](const std::string& value, TAppSettings& s) {
                   s.SafeExtensions = MemoLines(value);
                   return true;
                 }});
    v.push_back({[](const TAppSettings& s) { return DirectoryGroupRows(s.DirectoryGroups); },
                 [](const std::string& value, TAppSettings& s) {
                   s.DirectoryGroups = ParseDirectoryGroupRows(value);
                   return true;
                 }});
    v.push_back(TextKey(&TAppSettings::DuplicateToolPath));
    v.push_back(TextKey(&TAppSettings::DiffToolPath));
    v.push_back(TextKey(&TAppSettings::TextEditorPath));
    v.push_back(TextKey(&TAppSettings::SnapshotsDirectory));
    v.push_back(ValueKey(&TAppSettings::MaxSnapshots, 1, 100000));
    v.push_back(CheckedKey(&TAppSettings::CompressCatalogs));
    v.push_back(ItemsKey(&TAppSettings::DatabaseDirectories));
    v.push_back(CheckedKey(&TAppSettings::SizeInKb));
    v.push_back(CheckedKey(&TAppSettings::EnablePreview));
    v.push_back(TextKey(&TAppSettings::SearchContentsAliases));
    v.push_back(IndexKey(&TAppSettings::DirectorySorting, 3));
    v.push_back(IndexKey(&TAppSettings::DirectorySorting2, 2));
    v.push_back(ItemsKey(&TAppSettings::History));
    v.push_back(ValueKey(&TAppSettings::ThumbHeight, kMinThumbHeight, kMaxThumbHeight));
    v.push_back(CheckedKey(&TAppSettings::SearchPdf));
    v.push_back(CheckedKey(&TAppSettings::SearchOffice));
    v.push_back(CheckedKey(&TAppSettings::ExplorerMatchWindowSize));
    v.push_back(CheckedKey(&TAppSettings::ExplorerShowLevel1));
    v.push_back(CheckedKey(&TAppSettings::ExplorerFocusResultsBox));
    v.push_back(CheckedKey(&TAppSettings::DisplayMessages));
    v.push_back(CheckedKey(&TAppSettings::ClearCacheOnExit));
    v.push_back(TextKey(&TAppSettings::ColumnWidths));
    v.push_back(CheckedKey(&TAppSettings::CustomColumnWidths));
    v.push_back(CheckedKey(&TAppSettings::ShowDateCreatedColumn));
    v.push_back(CheckedKey(&TAppSettings::ShowAttributesColumn));
    v.push_back(CheckedKey(&TAppSettings::RememberResultsFilter));
    v.push_back(TextKey(&TAppSettings::UpdateFeedUrl));
    return v;
  }();
  return io;
}

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

TAppSettings DefaultAppSettings(const std::function<std::string(const std::string&)>& findProgram,
                                const std::function<std::string(const std::string&)>& env) {
  TAppSettings s;
  if (!findProgram("xdg-open").empty())
    s.TextEditorPath = "xdg-open";
  else if (!env("VISUAL").empty())
    s.TextEditorPath = env("VISUAL");
  else
    s.TextEditorPath = env("EDITOR");
  s.DiffToolPath = findProgram("meld").empty() ? "" : "meld";
  return s;
}

TAppSettings DefaultAppSettings() {
  return DefaultAppSettings([](const std::string& name) { return FindProgram(name); },
                            [](const std::string& name) {
                              const char* v = std::getenv(name.c_str());
                              return std::string(v ? v : "");
                            });
}

std::string AppSettingsText(const TAppSettings& s) {
  std::vector<std::pair<std::string, std::string>> sections;
  const auto& io = KeyIo();
  for (size_t i = 0; i < kAppSettingsKeys.size(); ++i)
    sections.emplace_back(std::string(kAppSettingsKeys[i]), io[i].Write(s));
  return SessionFileText(sections);
}

int ParseAppSettings(std::string_view text, TAppSettings& s, std::vector<std::string>& badKeys) {
  const std::map<std::string, std::string> sections = ParseSessionText(text);
  const auto& io = KeyIo();
  int found = 0;
  for (size_t i = 0; i < kAppSettingsKeys.size(); ++i) {
    auto it = sections.find(std::string(kAppSettingsKeys[i]));
    if (it == sections.end()) continue;
    ++found;
    // A failed read may have set nothing; a copy keeps the value whole either way.
    TAppSettings trial = s;
    if (io[i].Read(it->second, trial))
      s = std::move(trial);
    else
      badKeys.emplace_back(kAppSettingsKeys[i]);
  }
  return found;
}

// ---- Directory groups ----------------------------------------------------------------------------------

std::string DirectoryGroupRows(const std::vector<TDirectoryGroup>& groups) {
  std::vector<std::string> rows;
  for (const TDirectoryGroup& g : groups)
    rows.push_back(std::string(kChecked) + "0" + std::string(kCaption) + g.Id + std::string(kFF) + g.Name +
                   std::string(kFF) + g.Paths);
  return JoinLines(rows);
}

std::vector<TDirectoryGroup> ParseDirectoryGroupRows(std::string_view text) {
  std::vector<TDirectoryGroup> out;
  for (const std::string& line : SplitLines(text)) {
    if (Trim(line).empty()) continue;
    std::vector<std::string> parts = SplitX(line, kFF);  // each part trimmed
    TDirectoryGroup g;
    const std::string& first = parts[0];
    const size_t caption = first.find(kCaption);
    if (caption != std::string::npos)
      g.Id = first.substr(caption + kCaption.size());
    else if (const std::vector<std::string> fields = SplitX(first, "#"); !fields.empty())
      g.Id = fields[0];
    if (parts.size() > 1) g.Name = parts[1];
    if (parts.size() > 2) g.Paths = parts[2];
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<std::string> SplitGroupPaths(std::string_view paths) {
  const char sep = paths.find('|') != std::string_view::npos ? '|' : ';';
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    const std::string t = Trim(current);
    if (!t.empty()) out.push_back(t);
    current.clear();
  };
  for (char c : paths) {
    if (c == sep)
      flush();
    else
      current += c;
  }
  flush();
  return out;
}

std::string JoinGroupPaths(std::string_view editorText) {
  std::vector<std::string> lines;
  for (const std::string& l : SplitLines(editorText)) {
    const std::string t = Trim(l);
    if (!t.empty()) lines.push_back(t);
  }
  std::string joined = Join(lines, "\r");
  const std::string sep = Contains(joined, ";") ? "| " : "; ";
  std::string out;
  for (const std::string& l : lines) out += l + sep;
  return Trim(out);
}

std::string NextGroupId(const std::vector<TDirectoryGroup>& groups) {
  int64_t largest = 0;
  for (const TDirectoryGroup& g : groups) {
    int64_t n = 0;
    if (TryParseInt64(g.Id, n) && n > largest && n < INT64_MAX) largest = n;
  }
  return std::to_string(largest + 1);
}

std::string StoreDirectoryGroup(std::vector<TDirectoryGroup>& groups, int selected, const std::string& name,
                                std::string_view editorText) {
  const std::string trimmedName = Trim(name);
  if (trimmedName.empty()) return "Please type a name for the directory group";
  const std::string paths = JoinGroupPaths(editorText);
  if (paths.empty()) return "Please specify at least one directory or disk snapshot";
  if (selected < 0) {
    groups.push_back({NextGroupId(groups), trimmedName, paths});
    return "";
  }
  if (size_t(selected) >= groups.size()) return "No item is selected. Cannot update";
  groups[size_t(selected)].Name = trimmedName;
  groups[size_t(selected)].Paths = paths;
  return "";
}

bool DirectoryGroupPaths(const std::vector<TDirectoryGroup>& groups, std::string_view caption, std::string& paths) {
  // The exact name first (a name may hold "&"), then the caption without its mnemonic marks.
  for (const std::string& name : {std::string(caption), ReplaceAll(caption, "&", "")})
    for (const TDirectoryGroup& g : groups)
      if (g.Name == name) {
        paths = g.Paths;
        return true;
      }
  return false;
}

std::vector<std::string> DirectoryGroupMenuNames(const std::vector<TDirectoryGroup>& groups) {
  std::vector<std::string> out;
  for (const TDirectoryGroup& g : groups) {
    if (g.Name.empty()) break;
    out.push_back(g.Name);
  }
  return out;
}

// ---- The file ------------------------------------------------------------------------------------------

TFileStamp StampOf(const std::string& path) {
  TFileStamp st;
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return st;
  st.Exists = true;
  st.Device = s.st_dev;
  st.Inode = s.st_ino;
  st.Size = int64_t(s.st_size);
  st.ModifiedNs = int64_t(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec;
  return st;
}

bool StampChanged(const TFileStamp& noted, const TFileStamp& now) {
  if (!now.Exists) return false;
  if (!noted.Exists) return true;
  if (noted.Device != now.Device || noted.Inode != now.Inode || noted.Size != now.Size) return true;
  const int64_t diff = now.ModifiedNs - noted.ModifiedNs;
  return diff >= 2000000000LL || diff <= -2000000000LL;
}

namespace {
// The whole file; false with errno's text when it cannot be read (a folder or a device at the
// path cannot be read either).
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : "not a regular file";
    ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = ErrnoText(errno);
      ::close(fd);
      return false;
    }
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return true;
}
}  // namespace

std::string TAppSettingsFile::Load(TAppSettings& s) {
  const TFileStamp stamp = StampOf(path_);
  std::string text, why;
  const bool read = ReadWholeFile(path_, text, why);
  stamp_ = stamp;
  if (!read) {
    baseline_ = AppSettingsText(s);
    if (!stamp.Exists) return "";
    return "The settings file " + path_ + " could not be read (" + why + "); the default settings are used.";
  }
  std::vector<std::string> bad;
  const int found = ParseAppSettings(text, s, bad);
  baseline_ = AppSettingsText(s);
  if (found == 0 && !Trim(text).empty())
    return "The settings file " + path_ + " holds no settings this version can read; the default settings are used.";
  if (!bad.empty())
    return "Some settings in " + path_ + " could not be read and keep their defaults: " + Join(bad, ", ");
  return "";
}

bool TAppSettingsFile::Save(const TAppSettings& s, std::string& error) {
  const std::string text = AppSettingsText(s);
  std::string why;
  if (!WriteFileAtomic(path_, text, &why)) {
    error = "Saving to " + path_ + " FAILED" + (why.empty() ? "" : ": " + why);
    return false;
  }
  baseline_ = text;
  stamp_ = StampOf(path_);
  return true;
}

bool TAppSettingsFile::SaveIfChanged(const TAppSettings& s, std::string& error) {
  if (!Differs(s)) return true;
  return Save(s, error);
}

// ---- The lock ------------------------------------------------------------------------------------------

bool TSettingsLock::TryLock(const std::string& settingsFolder, std::string& error) {
  if (fd_ >= 0) return true;
  const std::string path = settingsFolder + (EndsWith(settingsFolder, "/") ? "" : "/") + "lodexa_settings.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "Could not open " + path + ": " + ErrnoText(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    error = err == EWOULDBLOCK ? std::string(kOptionsLockedMessage) : "Could not lock " + path + ": " + ErrnoText(err);
    return false;
  }
  fd_ = fd;
  return true;
}

void TSettingsLock::Unlock() {
  if (fd_ < 0) return;
  // The lock file stays: removing it would let a third process lock a new file while a second one
  // still waits on the old.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace lodexa
