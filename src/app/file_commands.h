// Acting on the files of the results list: rename, copy and move (flat or keeping the folder
// structure below the common path), delete to the trash or for good, open with the associated
// program (with the safe-extension question), open in the text editor, compare two files, send to
// a folder. Questions and messages go through IPrompter, programs and the desktop through
// IDesktopServices, file-system changes through IFileOps; the entries of the affected files are
// kept consistent afterwards (names and paths updated, Aux codes set, database changes noted).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "catalog/catalog_model.h"
#include "platform/file_ops.h"
#include "search/run_state.h"

namespace lodexa {

struct TFileCommandOptions {
  // Extensions opened without the extension question (one per item, with or without the dot).
  std::vector<std::string> SafeExtensions = {".mpg", ".mpeg", ".avi", ".divx", ".jpg", ".rar", ".zip"};
  // The text editor and the diff tool (a program name found on PATH or a full path); empty: the
  // desktop's handler for text files / the first of meld, kompare found on PATH, else cmp in a
  // terminal.
  std::string TextEditor;
  std::string DiffTool;
  // Destination folders of copies and moves, newest first (at most kMaxDestinationHistory).
  std::vector<std::string> DestinationHistory;
};

inline constexpr size_t kMaxDestinationHistory = 20;

enum class TTransferAction { Copy, Move };

// What a copy, move or delete did.
struct TTransferReport {
  bool Started = false;  // false: refused or cancelled at a question, nothing was changed
  std::vector<TFileOpResult> Results;
  size_t Failed() const;
};

class TFileCommands {
 public:
  TFileCommands(TRunState& state, TCatalogDatabase& db, IPrompter& prompter, IDesktopServices& desktop,
                IFileOps& fileOps);

  TFileCommandOptions Options;
  // Progress and cancel of copies and moves (the window's progress panel).
  TFileOpProgress Progress;
  // The local time for free names (DTFilename); unset: the clock. Tests set a fixed time.
  std::function<TDateTime()> Clock;

  // The common leading folders of `paths`, ending with "/", or "" (byte-exact comparison: Linux
  // names are case-sensitive).
  static std::string FindCommonPath(const std::vector<std::string>& paths);
  // Every path's folder is the same.
  static bool FilesAreInSameFolder(const std::vector<std::string>& paths);

  // Rename of one entry to `newName` in its folder: the question, the rename, the entry updated
  // (for a folder also the paths of the entries below it). `shownPath` is the full path the rename
  // page showed (empty: the entry's own); when the entry no longer has that path, the file is
  // renamed but the entry is left as it is ("Cannot update catalog. Catalog file not matching
  // selected file."). True when the entry now has the new name; false when nothing was renamed
  // (the same name, an invalid name, refused at the question, failed).
  bool Rename(TFileEntryX& entry, const std::string& newName, const std::string& shownPath = "");

  // Copy or move of `sources` into the folder `destination` ("Copy Files" / "Move Files" of the
  // copy and move page). `entries[i]` is the entry of `sources[i]` (moves update those whose file
  // went: Path = the folder it went to, Aux = kAuxMoved, and the entries below a moved folder). With
  // `retain`, each source keeps its folders below the common path. One source with an empty
  // destination is duplicated beside itself under a free name; one source with a destination that
  // is not a folder and whose name holds a "." is copied to that file name. Items that fail are
  // listed to the user with the reason; their sources stay. The destination joins the top of the
  // history once the user agreed.
  TTransferReport Transfer(TTransferAction action, const std::vector<std::string>& sources,
                           const std::vector<TFileEntryX*>& entries, const std::string& destination,
                           bool retain);

  // Delete of the selected entries (their full paths in `entries` order): the question, then the
  // trash (or, with `permanently`, for good: its own question instead of the plain one). Paths below
  // another listed folder are left to that folder. Entries whose file is gone (and the entries below
  // a deleted folder) get Aux = kAuxRemoved and leave ViewEntries and SelectedEntries; the others
  // stay selected, with the message "Some files could not be deleted. Their selections were
  // retained".
  TTransferReport DeleteFiles(const std::vector<TFileEntryX*>& entries, bool permanently);

  // "Open / Execute": the count and extension questions, then each folder opened in the file
  // manager and each existing file with its associated program. An executable file (the owner may
  // execute it, or a .desktop or .sh file) always gets the extension question.
  void OpenFiles(const std::vector<std::string>& paths);
  // "Open in text editor" (F3): the count questions, then the editor for each path in order,
  // stopping at the first folder or missing file (without an editor, the desktop's handler after
  // the extension question of OpenFiles).
  void OpenInEditor(const std::vector<std::string>& paths);
  // Compare two files with the diff tool ("You must have 2 files selected" otherwise); without
  // one, cmp in a terminal (the paths passed as arguments, never as shell text).
  void Compare(const std::vector<std::string>& paths);
  // "Send to": every path copied into `folder` without a question.
  TTransferReport SendTo(const std::vector<std::string>& paths, const std::string& folder);

 private:
  bool EnsureFolder(const std::string& folder);
  bool ConfirmOpenCount(const std::vector<std::string>& paths);
  TTransferReport CopySingleFile(const std::string& source, const std::string& destination);
  TTransferReport CopyMoveFiles(TTransferAction action, const std::vector<std::string>& sources,
                                const std::string& destination, bool retain,
                                std::vector<std::string>& targets);
  bool CreateFolders(const std::vector<std::string>& folders);
  bool ConfirmUnsafeFiles(const std::vector<std::string>& paths);
  void AddToHistory(const std::string& destination);
  // Entries below `oldFolder` get their path under `newFolder` (and `aux` unless it is kAuxPlain).
  void RepathEntriesBelow(const std::string& oldFolder, const std::string& newFolder, int32_t aux);
  void ShowFailures(const std::string& heading, const std::vector<TFileOpResult>& results);

  TRunState& state_;
  TCatalogDatabase& db_;
  IPrompter& prompter_;
  IDesktopServices& desktop_;
  IFileOps& ops_;
};

}  // namespace lodexa
