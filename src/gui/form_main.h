// The main window: the composition root. It makes the shared window context, builds the panels
// (criteria pages, contents criteria, results list, folder tree, bottom pages with the preview and
// the log, database mode, the file-operation panel, status bar, messages) and wires them with
// signals; it owns the menus and the window's keys and keeps the command names as short
// delegations. What each panel owns is said in its header; docs/architecture.md draws the map.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/refine_run.h"
#include "gui/state_store.h"
#include "gui/window_context.h"

class QAction;
class QSplitter;

namespace lodexa {

class TBottomPages;
class TCatalogMode;
class TContentsPanel;
class TCriteriaHistoryPanel;
class TCriteriaPages;
struct TAutomation;
class TFileActions;
class TFileOperationHost;
class TFinishedNotice;
class TFolderPanel;
class TFolderTreeModel;
class TJobRunner;
class TMessagesPanel;
class TOptionsPanel;
class TPreviewPanel;
class TProgressPanel;
class TResultsModel;
class TResultsPanel;
class TSearchRuns;
class TStatusBar;

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  // Null services: the window's own dialogs and the desktop's services.
  explicit TFormMain(IPrompter* prompter = nullptr, IDesktopServices* desktop = nullptr, QWidget* parent = nullptr);
  ~TFormMain() override;

  // Commands (buttons, menus and keys call these).
  void DiskSearch();
  // The disk-search fields (with the contents criteria) as a search-parameters text, and back.
  std::string CriteriaText() const;
  void ApplyCriteriaText(const std::string& text);
  // "New session" (Ctrl+N): the fields go to "temp.lodexa" and a new window starts with them.
  void NewSession();
  // "Locate File in Lodexa": a new window lists the file's folder and selects the file.
  void LocateInNewWindow(const std::string& path);
  TCriteriaHistoryPanel* History() const { return history_; }
  void TogglePause();
  void CancelRun();
  void CancelSearchAction();  // Esc
  void RefineRun(TRefineSender sender);
  void EnterRefineMode();
  void LeaveRefineMode();
  void SortByColumn(int column);
  void SelectAllResults();
  void CopyFilenames();
  void SaveResultsToCsv();
  void ShowAllFolders();
  void OpenTreeFolder();
  void CopyTreePath();
  void TerminalInTreeFolder();
  void ClearAllFilters();
  void ApplyDirectoryGroupEntry(const QString& caption);
  const std::string& SnapshotsDirectory() const { return ctx_->SnapshotsDirectory; }
  void SetSnapshotsDirectory(const std::string& dir) { ctx_->SnapshotsDirectory = dir; }
  // A catalog database named as the program's first argument opens 500 ms later; true when it does.
  bool OpenDatabaseArgument(const std::string& argument, const std::string& currentFolder);
  // The program's arguments (without the program itself): a first argument naming a catalog
  // database, a search-parameters file (.lodexa) or a folder; the criteria switches (fn=, path=,
  // contents=, min_size=, ...), which fill the fields and start a search once the window is shown,
  // as "search" does. Relative paths are taken from `currentFolder`.
  void ApplyStartArguments(const std::vector<std::string>& args, const std::string& currentFolder);
  bool OpenDatabaseFile(const std::string& fileName, bool append = false);

  // What the window is doing and what it holds.
  bool Busy() const;
  bool DiskSearchRunning() const;
  bool ContentsRunning() const;
  bool FinishedNoticeShown() const;
  bool SearchInBinaryFiles() const { return ctx_->SearchBinary; }
  TRunState& State() { return ctx_->State; }
  TCatalogDatabase& Database() { return ctx_->Db; }
  const TSortState& SortState() const { return ctx_->Sort; }
  TResultsModel* ResultsModel() const;
  TFolderTreeModel* TreeModel() const;
  const std::string& LastExportFile() const;
  // The panels that tests and benchmarks look into.
  TPreviewPanel& Preview() { return *preview_; }
  TCatalogMode& Catalog() { return *catalog_; }
  TSearchRuns& Runs() { return *runs_; }
  TFileActions& Files() { return *files_; }
  // Whether the application counts as being in front; replaceable for tests.
  std::function<bool()> ApplicationInFront;

  // The window's state as keys: the geometry, the splitters and every panel's own keys.
  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);
  // The session file: read now (a missing or unreadable file leaves the window as it is), written
  // when the window closes, only when something differs from the file.
  void OpenSession(const std::string& file);
  // Writes the session file now when it differs; true when the file holds the window's state.
  bool SaveSession();
  // The settings file: read at start before the session (defaults for what cannot be read, said
  // once) and applied to the panels; written at close when an option was changed.
  void OpenSettings(const std::string& path);
  bool SaveSettingsIfChanged();
  // The application came to the front: settings written by another process are read again.
  void OnApplicationActivated();
  TOptionsPanel& Options() { return *options_; }

 signals:
  void DiskSearchFinished();
  void RebuildFinished();
  void DatabaseLoadFinished(bool ok);
  void PreviewFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildShortcuts();
  void Wire();
  // The options to the panels; `onAccept`: also those that act on OK and at start only.
  void ApplyOptions(bool onAccept);
  // What the options set once at start, after the session: preview, custom widths, columns, filter.
  void ApplyStartOptions();

  std::unique_ptr<IPrompter> ownPrompter_;
  std::unique_ptr<IDesktopServices> ownDesktop_;
  std::unique_ptr<TWindowContext> ctx_;
  QString baseCaption_;
  TStatusBar* status_ = nullptr;
  TProgressPanel* progress_ = nullptr;
  TJobRunner* jobs_ = nullptr;
  TMessagesPanel* messages_ = nullptr;
  TFinishedNotice* notice_ = nullptr;
  TFileOperationHost* fileOps_ = nullptr;
  TCriteriaPages* criteria_ = nullptr;
  TContentsPanel* contents_ = nullptr;
  TResultsPanel* results_ = nullptr;
  TFolderPanel* folders_ = nullptr;
  TBottomPages* bottom_ = nullptr;
  TPreviewPanel* preview_ = nullptr;
  TCatalogMode* catalog_ = nullptr;
  TSearchRuns* runs_ = nullptr;
  TFileActions* files_ = nullptr;
  TCriteriaHistoryPanel* history_ = nullptr;
  std::unique_ptr<TAutomation> automation_;
  // "locatefile": the file to select when the first disk search ends.
  std::string locateName_;
  // Writes "temp.lodexa" and starts this program with `arguments` followed by that file.
  void StartNewWindow(std::vector<std::string> arguments);
  // After a disk search: the automation output, the located file.
  void AfterDiskSearch();
  TOptionsPanel* options_ = nullptr;
  bool settingsOpened_ = false;
  std::string sessionFile_;
  std::vector<int> restoredSplitMain_, restoredSplitResults_;
  QSplitter* splitMain_ = nullptr;
  QSplitter* splitResults_ = nullptr;
  QAction* actSaveResults_ = nullptr;
  QAction* actCopyFilenames_ = nullptr;
  QAction* actCancelSearch_ = nullptr;
};

}  // namespace lodexa
