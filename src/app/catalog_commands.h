// The catalog commands of the application model: new, open, append, save, save as, close,
// convert, insert, update, rename, delete, move, fix, recent databases, database folders and the
// open dialog's listing, cleanup, orphans and "Delete From Catalog". Questions go through the
// prompter; what only a window has (progress panel, caption, overlay, dialogs) goes through
// ICatalogHost, whose defaults do nothing, so every command runs headless (command line, tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/prompter.h"
#include "catalog/catalog_model.h"
#include "catalog/database_file.h"
#include "search/run_state.h"

namespace lodexa {

// The window's side of the catalog commands. Every method has a harmless default.
class ICatalogHost {
 public:
  virtual ~ICatalogHost() = default;
  // Commands are refused while the window is busy (a run, a load, a save, a cleanup).
  virtual bool IsBusy() const { return false; }
  virtual void SetBusy(bool busy) {}
  // The progress panel ("Loading catalog", "Saving catalog", "Performing cleanup").
  virtual void ShowProgress(const std::string& caption) {}
  virtual void SetProgressText(const std::string& text) {}  // also status panel 3
  virtual bool ProgressCancelled() { return false; }
  virtual void HideProgress() {}
  virtual void SetStateText(const std::string& text) {}   // "Working..", "Working"
  virtual void SetStatusText(const std::string& text) {}  // status panel 3
  // The caption: base caption + " - " + name; an empty name leaves the base caption.
  virtual void SetCaptionFileName(const std::string& name) {}
  virtual void EnterDatabaseMode() {}
  virtual void LeaveDatabaseMode() {}
  // The "Add to database" overlay: its caption ("" for the plain one) and the criteria to show
  // (the search-parameter text; empty: empty criteria with "search in subdirectories" checked).
  virtual void OpenAddToDatabase(const std::string& caption, const std::string& searchParametersText) {}
  // Before a load that replaces the database: the view options "filter: files matching content
  // search" and "filter: possible duplicates" are unchecked and hidden.
  virtual void ResetViewFilters() {}
  // The results view (ViewEntries) was refilled or emptied; totals to refresh.
  virtual void ResultsChanged() {}
  virtual void RecentDatabasesChanged() {}
  virtual void HideRefineLink() {}
  // The file-operation panel on the page "The following files will be removed from the catalog."
  virtual void ShowOrphans(const std::vector<std::string>& fullPaths) {}
  virtual void CloseOrphanPanel() {}
  // A line at the top of the Messages panel.
  virtual void AddMessagesPanelLine(const std::string& line) {}
  // The save dialog; false when cancelled.
  virtual bool ChooseSaveFile(std::string& fileName) { return false; }
  // The "Open catalog database " dialog (see ListDatabaseFiles, AcceptOpenDialogChoice); false when
  // cancelled.
  virtual bool ChooseDatabaseFile(std::string& fileName) { return false; }
};

struct TCatalogOptions {
  bool Compress = true;                    // "Compress catalogs (ZLIB)"
  std::string SnapshotsDirectory;          // bare database names are taken from here
  std::string DesktopFolder;               // listed by the open dialog
  std::vector<std::string> DatabaseFolders;  // each with a trailing "/"; kept with the options
  std::string RecentFile;                  // "recent_catalogs.ini" in the settings folder
  std::string TempFolder;                  // where the orphan list is exported
};

// One row of the open dialog.
struct TDatabaseFileRow {
  std::string FullPath;
  std::string Database;     // the file name
  std::string LastUpdated;  // "yyyy-mm-dd hh:nn:ss"
  std::string Age;          // "3d 4h 5m"
  std::string Description, Catalogs, Files;  // from a compressed file's header; empty for a plain one
  std::string Path;         // the folder, for files outside the snapshots directory
  int64_t ModifiedUnix = 0;
};

struct TCleanupResult {
  bool Cancelled = false;
  std::vector<std::string> Orphans;          // full paths
  std::vector<std::string> InactiveVolumes;  // lower case
};

class TCatalogCommands {
 public:
  TCatalogCommands(TRunState& state, TCatalogDatabase& db, IPrompter& prompter, ICatalogHost& host);

  TCatalogOptions Options;
  // Opens a file with its associated program (the exported orphan list); unset: not opened.
  std::function<bool(const std::string&)> OpenWithAssociatedProgram;

  // "Move up", "Move down", "Update catalog", "Rename" and "Delete" are enabled only for a catalog
  // node that has its catalog.
  bool CatalogNodeCommandsEnabled(TTreeNode* node) const;

  // ---- Tree pop-up commands (`node`: the node under the mouse, which the pop-up selects) ----
  void ConvertToCatalog();
  void InsertNewCatalog();
  void UpdateCatalog(TTreeNode* node);
  void RenameCatalog(TTreeNode* node);
  void DeleteCatalog(TTreeNode* node);
  void MoveCatalogUp(TTreeNode* node);
  void MoveCatalogDown(TTreeNode* node);
  void FixCatalogs();
  void AddCatalogLink();

  // ---- Runs in the "Add to database" overlay ----
  // Before the run starts: converts, marks the update target's old entries removed and empties its
  // subtree, records the change line; sets the run state's AddToDatabase.
  void BeginAddToDatabaseRun(const std::string& searchPaths);
  // During a run (on each monitor tick) and after it: folder nodes for new directories.
  size_t BuildRunNodes();
  // After a run: updated time, folder nodes, expansion, FolderTreeText.
  void EndRun();

  // ---- Database commands ----
  void NewDatabase();
  bool OpenDatabase();                                  // asks, shows the dialog, loads
  // The load with the window's part around it, all on the calling thread (progress and cancel
  // through the host every 500 records).
  bool LoadDatabase(const std::string& fileName, bool append);
  // The same in three steps, for a window that reads on a worker thread: BeginLoad on the window
  // thread, ReadDatabaseFile (database_file.h) on the worker, FinishLoad on the window thread
  // (which shows a failure's message and installs a success).
  void BeginLoad(const std::string& fileName);
  bool FinishLoad(const std::string& fileName, bool append, TLoadedDatabase&& loaded, const TLoadResult& result);
  bool AppendDatabase();                                // "From existing catalog database"
  bool SaveDatabase();
  bool SaveDatabaseAs();
  bool SaveDatabaseAs(const std::string& chosenName);   // after the save dialog
  bool CloseDatabase();
  // The question about unsaved changes; true when the caller may go on.
  bool AskUnsavedChanges();
  std::string UnsavedChangesQuestion() const;

  // At start: the temporary files that killed saves of catalogs and snapshots left in the database
  // folders and the snapshots directory (only abandoned ones, see RemoveStaleTempFilesIn).
  // Returns the number removed.
  int RemoveStaleTemporaryFiles(int64_t minAgeSeconds = 60);

  // ---- Recent databases ----
  void AppendToCatalogHistory(const std::string& path);
  // The menu: existing files, most recent first; `enabled` false when the file does not exist.
  std::vector<std::string> RecentDatabases(bool* enabled = nullptr) const;
  bool OpenRecentDatabase(const std::string& caption);

  // ---- Database folders and the open dialog ----
  void AddDatabaseFolder(const std::string& fileName);
  std::vector<TDatabaseFileRow> ListDatabaseFiles(const std::string& filter, int64_t nowUnix = 0);
  // OK in the dialog: the file as typed, or inside the snapshots directory; else the message
  // "Please select a database/catalog." and false.
  bool AcceptOpenDialogChoice(const std::string& typed, std::string& fileName);
  // Del on a row.
  bool DeleteDatabaseFile(const std::string& path);
  // A file name without a folder is taken in the snapshots directory.
  std::string ResolveDatabaseName(const std::string& typed) const;

  // ---- Removing entries ----
  void DeleteFromCatalog(const std::vector<TFileEntryX*>& selected);
  // Marks orphans (Aux 100); `cancelled` is asked every 500 entries. Shows its outcome.
  TCleanupResult CatalogCleanup(const std::vector<std::string>& mountPoints = {});
  void RemoveOrphans();
  void ExportOrphans(const std::vector<std::string>& orphans);

  // The view gets every entry of AllEntries from `from` on whose Aux is not -1.
  void FillViewFromAllEntries(size_t from, bool replace);
  // Ranges for the path column in database mode ("catalog name : path").
  std::vector<TCatalogRange> CatalogRanges() const;

 private:
  bool Busy() const { return host_.IsBusy(); }
  void RemoveRemovedFromView();

  TRunState& state_;
  TCatalogDatabase& db_;
  IPrompter& prompter_;
  ICatalogHost& host_;
};

// Human-readable description of a database file for `lodexa-cli catalog_info=`: header values,
// one block per catalog, counts.
std::string DatabaseInfoText(const std::string& path, const TLoadedDatabase& loaded, bool compressed);

// "3d 4h 5m 6s" with zero parts left out (seconds shown when not zero or when nothing else is).
std::string AgeText(int64_t seconds);

}  // namespace lodexa
