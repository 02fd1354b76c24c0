// The application's options and their file "lodexa.ini" in the settings folder, the directory
// groups, and the lock that lets one process at a time edit the options.
//
// The file is a sectioned text file (app/session_file.h): one section per stored key, named by the
// key, in the fixed order of kAppSettingsKeys. Reading is forgiving: a key missing from the file
// keeps its default, a value that cannot be read keeps its default and is named in the load's
// problem text, unknown sections (written by a newer version) are left alone. Writing is atomic.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// The stored keys, in file order.
// The last key came after the first 28: files without it keep its default.
inline constexpr std::array<std::string_view, 29> kAppSettingsKeys = {
    "edSafeExtensions.Lines",
    "lvDirectoryGroups.Items",
    "edTwinfixPath.Text",
    "edWinMergePath.Text",
    "edTextEditorPath.Text",
    "edSnapshotsDirectory2.Text",
    "edMaxSnapshots.Value",
    "cbCompressCatalogs.Checked",
    "lbDatabaseDirectories.Items",
    "cbSizeInBytes.Checked",
    "cbEnablePreview.Checked",
    "ed_search_contents_aliases.Lines",
    "edDirectorySorting.ItemIndex",
    "edDirectorySorting2.ItemIndex",
    "lbHistory.Items",
    "ed_thumb_height.Value",
    "cbSearch_PDF.Checked",
    "cbSearch_DOC_XLS.Checked",
    "cbExplorerMatchWindowSize_2.Checked",
    "cbExplorerShowLevel1_2.Checked",
    "cbExplorerFocusResultsBox_2.Checked",
    "cbDisplayMessages.Checked",
    "cbClearCacheOnExit.Checked",
    "edColumnWidths.Text",
    "cbCustomColumnWidths.Checked",
    "cbShowDateCreatedColumn.Checked",
    "cbShowAttributesColumn.Checked",
    "cbRememberResultsFilter.Checked",
    "edUpdateFeedUrl.Text",
};

inline constexpr std::string_view kAppSettingsFileName = "lodexa.ini";
inline constexpr int kMinThumbHeight = 50, kMaxThumbHeight = 300;
inline constexpr int kMinDateAfterHour = 0, kMaxDateAfterHour = 23;

// One directory group: a row of the groups list.
struct TDirectoryGroup {
  std::string Id;     // decimal text
  std::string Name;
  std::string Paths;  // joined by "; ", or by "| " when a path holds ";"
  bool operator==(const TDirectoryGroup&) const = default;
};

struct TAppSettings {
  // Stored, in key order.
  std::vector<std::string> SafeExtensions = {".mpg", ".mpeg", ".avi", ".divx", ".jpg", ".rar", ".zip"};
  std::vector<TDirectoryGroup> DirectoryGroups;
  std::string DuplicateToolPath;   // edTwinfixPath
  std::string DiffToolPath;        // edWinMergePath
  std::string TextEditorPath;
  std::string SnapshotsDirectory;  // empty: the settings folder
  int MaxSnapshots = 200;          // the largest number of thumbnail tiles
  bool CompressCatalogs = true;
  std::vector<std::string> DatabaseDirectories;
  bool SizeInKb = false;
  bool EnablePreview = true;
  std::string SearchContentsAliases;  // lines "alias>>>text"
  int DirectorySorting = 0;           // 0 always on top, 1 near large files, 2 near small files
  int DirectorySorting2 = 0;          // 0 keep grouped, 1 mixed
  std::vector<std::string> History;   // destination folders of copy and move
  int ThumbHeight = 150;
  bool SearchPdf = false;
  bool SearchOffice = false;
  bool ExplorerMatchWindowSize = false;
  bool ExplorerShowLevel1 = false;
  bool ExplorerFocusResultsBox = false;
  bool DisplayMessages = false;
  bool ClearCacheOnExit = false;
  std::string ColumnWidths;  // caption=width:: for every column
  bool CustomColumnWidths = false;
  bool ShowDateCreatedColumn = true;
  bool ShowAttributesColumn = true;
  bool RememberResultsFilter = false;
  // The update check's feed address; empty: nothing is ever contacted.
  std::string UpdateFeedUrl;

  // Not stored: every start begins with these.
  bool SearchBinary = false;
  int DateAfterHour = 0;  // 0..23, added to the disk search's date-after bound

  bool operator==(const TAppSettings&) const = default;
};

// The defaults of this system. `findProgram` tells the executable a name stands for ("" when there
// is none); `env` reads an environment variable ("" when unset). Text editor: "xdg-open" (the
// desktop's handler for the file) when present, else $VISUAL, else $EDITOR; diff tool: "meld" when
// present, else empty; the duplicate tool has no default.
TAppSettings DefaultAppSettings(const std::function<std::string(const std::string&)>& findProgram,
                                const std::function<std::string(const std::string&)>& env);
// The same with the real PATH and environment.
TAppSettings DefaultAppSettings();

// The file's whole text (byte-order mark, CR LF).
std::string AppSettingsText(const TAppSettings& s);
// Reads `text` into `s`: a key that is missing keeps the value `s` has; a value that cannot be read
// keeps it too and its key is added to `badKeys`. Returns the number of keys that were found.
int ParseAppSettings(std::string_view text, TAppSettings& s, std::vector<std::string>& badKeys);

// The list-view row lines of the groups and back (rows with fewer than two sub-items are kept;
// an empty line is skipped).
std::string DirectoryGroupRows(const std::vector<TDirectoryGroup>& groups);
std::vector<TDirectoryGroup> ParseDirectoryGroupRows(std::string_view text);

// Group algorithms.
// The paths text as editor lines: the separator is "|" when the text holds "|", else ";"; blanks
// after a separator are dropped; each separator starts a new line. The lines are trimmed.
std::vector<std::string> SplitGroupPaths(std::string_view paths);
// Editor text (lines) to the stored paths text: each line break becomes "| " when the text holds
// ";", else "; ". Blank lines are left out.
std::string JoinGroupPaths(std::string_view editorText);
// One more than the largest id that is a whole number (the largest counts as 0 when none).
std::string NextGroupId(const std::vector<TDirectoryGroup>& groups);
// Adds a group (selected < 0) or updates the row `selected`. Empty string when stored, else the
// message: "Please type a name for the directory group", "Please specify at least one directory or
// disk snapshot", "No item is selected. Cannot update".
std::string StoreDirectoryGroup(std::vector<TDirectoryGroup>& groups, int selected, const std::string& name,
                                std::string_view editorText);
// The paths of the group named `caption`, else of the group named like it without its "&"
// (a menu's mnemonic marks); false when none.
bool DirectoryGroupPaths(const std::vector<TDirectoryGroup>& groups, std::string_view caption, std::string& paths);
// The menu's group captions, in list order; stops at the first row with an empty name.
std::vector<std::string> DirectoryGroupMenuNames(const std::vector<TDirectoryGroup>& groups);

// What the settings file was when it was last read or written: a file replaced by another writer
// (an atomic write gives it a new inode), grown or shrunk, or with a modification time 2 s or more
// away from the noted one counts as changed. A file that is gone does not count as changed.
struct TFileStamp {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& path);
bool StampChanged(const TFileStamp& noted, const TFileStamp& now);

// The settings file of one process.
class TAppSettingsFile {
 public:
  explicit TAppSettingsFile(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // Reads the file into `s` (missing keys keep what `s` holds). Returns a message for the user when
  // something could not be read (empty otherwise): the file as a whole, or the keys whose defaults
  // stay. A missing file is no problem.
  std::string Load(TAppSettings& s);
  // Writes `s` atomically and notes it as the file's content. False with `error`.
  bool Save(const TAppSettings& s, std::string& error);
  // Writes only when `s` differs from what was last read or written: a file that could not be read
  // is not overwritten until something was changed. True when nothing needed writing or it was
  // written.
  bool SaveIfChanged(const TAppSettings& s, std::string& error);
  bool Differs(const TAppSettings& s) const { return AppSettingsText(s) != baseline_; }
  // Another process wrote the file since this one last read or wrote it.
  bool ChangedOnDisk() const { return StampChanged(stamp_, StampOf(path_)); }

 private:
  std::string path_;
  std::string baseline_;  // the text of the settings as last read or written
  TFileStamp stamp_;
};

// The options lock: an exclusive flock on "lodexa_settings.lock" in the settings folder, held while
// the options panel is open. Another process (or another holder in this one) is refused at once.
class TSettingsLock {
 public:
  TSettingsLock() = default;
  ~TSettingsLock() { Unlock(); }
  TSettingsLock(const TSettingsLock&) = delete;
  TSettingsLock& operator=(const TSettingsLock&) = delete;

  // False when someone else holds it or the lock file cannot be made (`error` says which).
  bool TryLock(const std::string& settingsFolder, std::string& error);
  void Unlock();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

inline constexpr std::string_view kOptionsLockedMessage = "Another instance of the lodexa options is already open.";

}  // namespace lodexa
