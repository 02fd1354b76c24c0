// The main window: the disk-search and refine pages, the results list, the folder tree, the bottom
// pages, the status bar and the overlay panels; it owns every run and watches it with a 50 ms timer
// on its own thread.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/catalog_commands.h"
#include "app/desktop_services.h"
#include "app/prompter.h"
#include "app/refine_run.h"
#include "app/run_monitor.h"
#include "catalog/catalog_model.h"
#include "contents/extract_text.h"
#include "contents/preview_html.h"
#include "contents/thread_search_contents.h"
#include "results/selection.h"
#include "results/sort.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QTreeView;
class QWidget;
class QItemSelection;

namespace lodexa {

class TCaptionedPanel;
class TFolderTreeModel;
class TProgressPanel;
class TQtDesktopServices;
class TQtPrompter;
class TResultsModel;
class TResultsView;
class TCCQuery;
class TSSQuery;
struct TDiskSearchRequest;

// The run's one synchronised call, made on the window thread while the worker waits (a blocking
// queued call to an object of the window thread); the other calls of the run go to the catalog
// model directly.
class TWindowRunDispatcher : public TCatalogRunDispatcher {
 public:
  TWindowRunDispatcher(TCatalogDatabase& db, TRunState& state, QObject* receiver)
      : TCatalogRunDispatcher(db, state), receiver_(receiver) {}
  void PrepareRunCatalog(TThreadSearch& worker) override;
  // The call on the window thread.
  void PrepareOnWindowThread(TThreadSearch& worker) { TCatalogRunDispatcher::PrepareRunCatalog(worker); }

 private:
  QObject* receiver_;
};

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  // Null services: the window's own dialogs and the desktop's services.
  explicit TFormMain(IPrompter* prompter = nullptr, IDesktopServices* desktop = nullptr,
                     QWidget* parent = nullptr);
  ~TFormMain() override;

  // Commands (the buttons, menus and keys call these).
  void DiskSearch();
  void TogglePause();
  void CancelRun();
  void CancelSearchAction();  // Esc
  void RefineRun(TRefineSender sender);
  void EnterRefineMode();
  void LeaveRefineMode();
  void SortByColumn(int column);
  void GroupBySizeCommand();
  void SelectAllResults();
  void CopyFilenames();
  void SaveResultsToCsv();
  void ShowAllFolders();
  void ApplyFolderFilter();
  void FindNextFolder();
  void ClearResultsFilter();
  void ClearAllFilters();
  void OpenTreeFolder();
  void CopyTreePath();
  void TerminalInTreeFolder();

  // A long operation is going: a disk search, a refine run, a sort or a duplicate grouping.
  bool Busy() const;
  bool DiskSearchRunning() const { return worker_ != nullptr; }
  TRunState& State() { return state_; }
  TCatalogDatabase& Database() { return db_; }
  const TSelectionSet& Selection() const { return selection_; }
  const TSortState& SortState() const { return sort_; }
  TResultsModel* ResultsModel() const { return resultsModel_; }
  TFolderTreeModel* TreeModel() const { return treeModel_; }
  // The folder the selected tree node stands for ("" when none).
  const std::string& TreeFolderPath() const { return treeFolderPath_; }
  // The file the last CSV export wrote.
  const std::string& LastExportFile() const { return lastExportFile_; }
  // The "Your search has finished" notice was shown for the last run (tray message or in-window).
  bool FinishedNoticeShown() const { return noticeShown_; }
  // Whether the application counts as being in front; replaceable for tests.
  std::function<bool()> ApplicationInFront;
  // Contents search settings ("Search In Binary Files" and the document text options; defaults off).
  bool SearchInBinaryFiles() const { return searchBinary_; }
  void SetSearchInBinaryFiles(bool on);
  const TExtractOptions& ExtractOptions() const { return extract_; }
  void SetExtractOptions(const TExtractOptions& options);
  // A contents search of a disk search or a refine run is going.
  bool ContentsRunning() const { return contents_ != nullptr; }
  // Monitor ticks of the last disk search and the longest gap between two of them.
  int LastRunTicks() const { return ticks_; }
  qint64 LastRunMaxTickGapMs() const { return maxTickGapMs_; }
  // The tick that ended the longest gap (1 = the second tick of the run).
  int LastRunMaxTickGapAt() const { return maxTickGapAt_; }
  // The longest time one tick kept the window thread busy, and the time spent building folder nodes.
  qint64 LastRunMaxTickWorkMs() const { return maxTickWorkMs_; }
  qint64 LastRunTreeBuildMs() const { return treeBuildMs_; }

 signals:
  void DiskSearchFinished();
  void RebuildFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A long operation on a worker thread (refine scan, sort, duplicate grouping); the window
  // polls its progress and finishes it on its own thread.
  struct TJob {
    std::thread Thread;
    std::atomic<size_t> Position{0}, Total{0};
    std::function<void()> Finish;
    std::function<std::string(size_t, size_t)> ProgressText;  // status text for item i of n
    // A job that reports its progress as text instead (shown on the next tick).
    void SetText(const std::string& text) {
      std::lock_guard<std::mutex> lock(TextLock);
      Text = text;
      TextChanged = true;
    }
    std::mutex TextLock;
    std::string Text;
    bool TextChanged = false;
  };

  // Layout (form_main.cpp).
  void BuildMenus();
  QWidget* BuildSearchPage();
  QWidget* BuildRefinePage();
  QWidget* BuildSearchReplacePanel();
  QWidget* BuildFolderPanel();
  QWidget* BuildBottomPages();
  void BuildStatusBar();
  void BuildOverlays();
  void BuildShortcuts();
  // Shows `page` (a page of pcFileOperation) in the file-operation panel with `caption`, centred
  // in front; the control that had the focus gets it back when the panel closes.
  void ShowFileOperationPage(QWidget* page, const QString& caption);
  void CloseFileOperationPanel();
  void SetStatus(int panel, const QString& text);
  QString StatusText(int panel) const;

  // Disk search (form_main_run.cpp).
  TSearchFormState DiskFields() const;
  TSearchFormState RefineFields() const;
  void SetDiskRunning(bool running, bool contentsActive);
  void ClearRefineFields();
  void MonitorTick();
  void EndDiskSearch();
  void RefreshTotals();
  void FlushRunMessages();
  void ShowFinishedNotice();
  void HideFinishedNotice();
  void ShowMessageLine(const QString& text);
  // A contents worker with the options; its text and matching from a prepared disk search, or
  // (none given) from the contents field and its toggles.
  std::unique_ptr<TThreadSearchContents> NewContentsWorker(TDiskSearchRequest* request = nullptr);
  TContentsProbe ContentsProbe() const;
  void JoinContentsWorker();
  // The contents part of a refine run: the queue is complete, the worker empties it.
  void StartRefineContents(TRefineSender sender);
  void RefineContentsTick();
  void EndRefineRun(TRefineSender sender);

  // Results view (form_main_view.cpp).
  TViewOptions ViewOptionsNow() const;
  void SetRefineRunning(bool running, bool contentsAllowed);
  void StartJob(std::function<void(TJob&)> work, std::function<void()> finish,
                std::function<std::string(size_t, size_t)> progressText = {});
  void JobFinished();
  void JobProgressTick();
  void ReplaceView(std::vector<TFileEntryX*> view);
  void RestoreSelectionMarks();
  void OnResultsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void RefreshViewStatistics();
  void RefreshSelectionStatistics();
  void OnHeaderClicked(int section);
  void UpdateSortIndicator();
  void OnDrag(bool starting);

  // Folder tree (form_main_tree.cpp).
  void OnTreeNodeClicked(const QModelIndex& index);
  void SelectTreeNode(TTreeNode* node, bool refine);
  void ShowTreeInFront();
  void ShowFolderListInFront();
  void OnFolderListTimer();
  void RefreshFoldersCount();
  void ShowTreeMenu(const QPoint& pos);

  IPrompter& Prompter() { return *prompter_; }
  IDesktopServices& Desktop() { return *desktop_; }

  // State.
  TRunState state_;
  TCatalogDatabase db_;
  TSelectionSet selection_;
  TSortState sort_;
  TDirectorySortOptions dirOptions_;
  std::unique_ptr<TQtPrompter> ownPrompter_;
  std::unique_ptr<TQtDesktopServices> ownDesktop_;
  IPrompter* prompter_;
  IDesktopServices* desktop_;
  std::unique_ptr<TWindowRunDispatcher> dispatcher_;
  QObject* dispatchReceiver_ = nullptr;
  std::unique_ptr<TThreadSearch> worker_;
  TRunMonitor monitor_;
  bool contentsActive_ = false;
  std::unique_ptr<TThreadSearchContents> contents_;
  bool searchBinary_ = false;
  bool contentsUsed_ = false;  // some run searched contents: the text cache is looked after at the end
  TExtractOptions extract_;
  bool refinePausedShown_ = false;
  TRefineSender refineSender_ = TRefineSender::RunButton;
  QTimer contentsTimer_;
  std::unique_ptr<TJob> job_;
  QString baseCaption_;
  QPointer<QWidget> focusBeforeRun_;
  size_t messagesShown_ = 0;
  std::string treeFolderPath_;
  int64_t lastFoundNode_ = -1;
  std::string lastExportFile_;
  bool suppressSelectionNotices_ = false;
  bool treeSync_ = false;
  int treeScroll_ = 0;  // the tree view follows the model's selection: no command runs
  bool noticeShown_ = false;
  // The option "Display error and other messages": messages as lines of the Messages panel instead
  // of message boxes (off, its default, until the options pages exist).
  bool displayMessagesInPanel_ = false;
  QElapsedTimer noticeTime_;
  QElapsedTimer runTime_;
  QElapsedTimer tickClock_;
  qint64 lastTickMs_ = 0;
  qint64 maxTickGapMs_ = 0;
  int maxTickGapAt_ = 0;
  qint64 maxTickWorkMs_ = 0;
  int ticks_ = 0;
  qint64 treeBuildMs_ = 0;
  std::vector<bool> diskFieldsEnabled_;

  // Timers.
  QTimer monitorTimer_;
  QTimer filterTimer_;
  QTimer previewTimer_;
  QTimer folderListTimer_;
  QTimer jobTimer_;

  // Widgets (objectName = the control name).
  QStackedWidget* pcMain = nullptr;
  QWidget* tsSearch = nullptr;
  QWidget* tsRefineSearch = nullptr;
  QFrame* panelDiskSearch = nullptr;
  QLineEdit* edtFilenameSubstring = nullptr;
  QCheckBox* cbFilename_regexpr = nullptr;
  QLineEdit* edtDirectoryEdit = nullptr;
  QCheckBox* chkRecursive = nullptr;
  QSpinBox* edtSizeFrom = nullptr;
  QSpinBox* edtSizeTo = nullptr;
  QComboBox* cbbByteUnit = nullptr;
  QComboBox* cbbDateMode = nullptr;
  QCheckBox* chkDateAfter = nullptr;
  QCheckBox* chkDateBefore = nullptr;
  QDateEdit* dtpDateAfter = nullptr;
  QDateEdit* dtpDateBefore = nullptr;
  QPushButton* bSearch = nullptr;
  QPushButton* bPause = nullptr;
  QPushButton* bCancel = nullptr;
  QFrame* panelContentStats = nullptr;
  QLabel* Label_c1 = nullptr;
  QLabel* Label_c2 = nullptr;
  QLabel* label_c3 = nullptr;
  QFrame* pane_catalog_size = nullptr;
  QLabel* labelFilesCount = nullptr;
  QLabel* labelTotalSize = nullptr;
  QPushButton* bRefineResults = nullptr;
  QLabel* HTLabelx_RefineResults = nullptr;
  QPushButton* bExport = nullptr;

  QFrame* panel_catalog_search = nullptr;
  QLineEdit* edtFilenameSubstring_x = nullptr;
  QCheckBox* cbFilename_regexpr_x = nullptr;
  QLineEdit* edtDirectoryEdit_x = nullptr;
  QSpinBox* edtSizeFrom_x = nullptr;
  QSpinBox* edtSizeTo_x = nullptr;
  QComboBox* cbbByteUnit_x = nullptr;
  QComboBox* cbbDateMode_x = nullptr;
  QCheckBox* chkDateAfter_x = nullptr;
  QCheckBox* chkDateBefore_x = nullptr;
  QDateEdit* dtpDateAfter_x = nullptr;
  QDateEdit* dtpDateBefore_x = nullptr;
  QPushButton* bSearchDatabase = nullptr;
  QPushButton* bPause_x = nullptr;
  QPushButton* bCancel_x = nullptr;
  QFrame* panel_content_stats_x = nullptr;
  QLabel* Label_c1_x = nullptr;
  QLabel* Label_c2_x = nullptr;
  QLabel* Label_c3_x = nullptr;
  QLabel* labelFilesCount_x = nullptr;
  QLabel* labelTotalSize_x = nullptr;
  QLabel* HTLabelx_NewDiskSearch = nullptr;

  QFrame* panelSearchReplace = nullptr;
  QLineEdit* edFileContents = nullptr;
  QCheckBox* cbFileContents_regexpr = nullptr;
  QCheckBox* cbCaseSensitive = nullptr;
  QCheckBox* cbWholeWords = nullptr;
  QLineEdit* edListViewFilter = nullptr;
  QPushButton* bClearFilter = nullptr;
  QCheckBox* cbHideFolders = nullptr;
  QCheckBox* cbFilterContents = nullptr;
  QCheckBox* cbFilterDuplicates = nullptr;

  TResultsView* lvMainResults = nullptr;
  TResultsModel* resultsModel_ = nullptr;
  QTreeView* tvMainResults = nullptr;
  TFolderTreeModel* treeModel_ = nullptr;
  QListWidget* ListBox1x = nullptr;
  QStackedWidget* folderStack_ = nullptr;
  QWidget* panelFolders = nullptr;
  QLabel* labelFoldersCount = nullptr;
  QLabel* HTLabelx_ShowAll = nullptr;
  QLineEdit* edTreeviewFilter = nullptr;
  QPushButton* bFilterFolders = nullptr;
  QPushButton* bLocateFolder = nullptr;

  QTabWidget* pagecontrol_Bottom = nullptr;
  QListWidget* lbLog = nullptr;
  QListWidget* lbInactiveVolumes = nullptr;
  QLabel* statusPanels_[4] = {nullptr, nullptr, nullptr, nullptr};

  TCaptionedPanel* panelMessages = nullptr;
  QListWidget* lbMessages = nullptr;
  TProgressPanel* progressPanel_ = nullptr;
  // The file-operation panel: one captioned panel whose pages (editors, file operations, the
  // catalog's orphan list) are added by the features that use them.
  TCaptionedPanel* panelFileOperation = nullptr;
  QStackedWidget* pcFileOperation = nullptr;
  QWidget* focusBeforeFileOperation_ = nullptr;
  QFrame* finishedNotice_ = nullptr;
  QLabel* dragHint_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;

  QAction* Action_CancelSearch = nullptr;
  QAction* actSaveResults_ = nullptr;
  QAction* actSpotDuplicates_ = nullptr;
  QAction* actCopyFilenames_ = nullptr;
  QAction* actSearchBinary_ = nullptr;
  QAction* actSearchPdf_ = nullptr;
  QAction* actSearchOffice_ = nullptr;

  // ---- Catalog databases in the window (form_main_catalog.cpp) ----
 public:
  // The catalog commands of the window (menus, links and the tree pop-up go through them).
  TCatalogCommands& CatalogCommands() { return *catalogCommands_; }
  // Loads a database file on a worker thread behind the progress panel "Loading catalog"; false
  // when the window is busy. The open database stays as it was when the load fails or is cancelled.
  bool OpenDatabaseFile(const std::string& fileName, bool append = false);
  bool DatabaseLoading() const { return databaseLoading_; }
  // The program's first argument: a catalog database file (relative to `currentFolder`) that exists
  // opens 500 ms later; true when it does.
  bool OpenDatabaseArgument(const std::string& argument, const std::string& currentFolder);
  // The "Add to database" overlay is open.
  bool AddingToDatabase() const;
  // Menu commands.
  void NewDatabaseCommand();
  void OpenDatabaseCommand();
  void AppendDatabaseCommand();
  void SaveDatabaseCommand();
  void SaveDatabaseAsCommand();
  void CloseDatabaseCommand();
  void CatalogCleanupCommand();
  void DeleteFromCatalogCommand();  // the selected rows
  // The save dialog; replaceable (tests). Returns false when cancelled.
  std::function<bool(std::string&)> ChooseCatalogSaveFile;

 signals:
  void DatabaseLoadFinished(bool ok);

 private:
  class TCatalogHost;
  void SetupCatalogFeatures();  // called once by the constructor, after every other part is built
  // Hooks of the disk search: before the worker starts (adding to the database when the overlay
  // is open) and at its end (the overlay closes, refine mode).
  void PrepareCatalogRun(const std::string& directoryText);
  void FinishCatalogRun();
  // Refine mode: the "Add catalog" link is shown only with a database open.
  void ShowDatabaseModeLinks();
  // The catalog items of the folder tree's pop-up menu for `node`.
  void AddCatalogTreeItems(QMenu* menu, TTreeNode* node);
  // The window may close (the question about unsaved changes was not cancelled).
  bool CatalogAllowsClose();
  void OpenAddToDatabasePanel(const std::string& caption, const std::string& parameters);
  void CloseAddToDatabasePanel();
  void RebuildRecentDatabasesMenu();
  void RefreshCatalogActions();
  void FinishDatabaseLoad(const std::string& fileName, bool append, TLoadedDatabase&& loaded, TLoadResult result);
  bool ChooseDatabaseFileDialog(std::string& fileName);
  void ShowOrphanPage(const std::vector<std::string>& orphans);

  std::unique_ptr<ICatalogHost> catalogHost_;
  std::unique_ptr<TCatalogCommands> catalogCommands_;
  bool databaseLoading_ = false;  // a database file is being read (on the job thread)
  bool catalogBusy_ = false;
  bool preparingCatalogRun_ = false;
  std::vector<std::string> orphans_;
  TCaptionedPanel* panelAddToDatabase = nullptr;
  QLabel* bAddToDatabase = nullptr;
  QWidget* tsRemoveFromCatalog = nullptr;
  QListWidget* lbOrphans = nullptr;
  QMenu* menuRecentDatabases_ = nullptr;
  QAction* actNewDatabase_ = nullptr;
  QAction* actOpenDatabase_ = nullptr;
  QAction* actAppendDatabase_ = nullptr;
  QAction* actSaveDatabase_ = nullptr;
  QAction* actSaveDatabaseAs_ = nullptr;
  QAction* actCatalogCleanup_ = nullptr;
  QAction* actCloseDatabase_ = nullptr;
  QAction* actDeleteFromCatalog_ = nullptr;

  // ---- end of catalog databases ----

  // (Each block below keeps its own methods and members; a block that needs public members opens
  // with "public:" and ends with "private:".)

  // ---- Volumes, snapshots and the criteria/path editors (form_main_paths.cpp) ----
  void SetupPathFeatures();  // called once by the constructor, after SetupCatalogFeatures

 public:
  // Where drive aliases ("/$"), bare snapshot names of a Directory field and the dialog "Select
  // volumes / directories" find snapshots; the settings folder unless set.
  const std::string& SnapshotsDirectory() const { return snapshotsDirectory_; }
  void SetSnapshotsDirectory(const std::string& dir) { snapshotsDirectory_ = dir; }
  // "Select volumes": the dialog's choice replaces the text of `field` (a Directory field).
  void SelectVolumesInto(QLineEdit* field);
  // The editors in the file-operation panel, opened for a Filename / a Directory field.
  void OpenCriteriaEditor(QLineEdit* field);
  void OpenPathEditor(QLineEdit* field);
  // OK (or Ctrl+Enter) of the editor shown: its lines go back, joined, to the field that opened it.
  void AcceptFieldEditor();
  // "Add directory or snapshot" of the path editor.
  void AddPathToEditor();
  // A drive entry of the directory-group menu ("Local drives", "All drives", "Local drives
  // (cached)"), recognised by its caption.
  void ApplyDirectoryGroupEntry(const QString& caption);
  // The editors' joining rule: the trimmed non-empty lines joined with "| "; with no ";" in the
  // result every "|" becomes ";"; trimmed.
  static std::string JoinEditorLines(const std::string& text);

 private:
  // Gives the disk search its snapshot and catalog queries and the snapshots directory (before its
  // start).
  void AttachListQueries(TThreadSearch& worker);
  // The dialog "Select volumes / directories"; false when it was cancelled or left the path empty.
  bool RunSelectVolumesDialog(std::string& path);
  QToolButton* FieldButton(const QString& text, const QString& tip, const char* name);
  void PlaceBesideField(QLineEdit* field, const std::vector<QWidget*>& widgets);
  QMenu* BuildDirectoryGroupMenu(QWidget* parent);

  std::string snapshotsDirectory_;
  std::shared_ptr<TSSQuery> snapshotQuery_;  // shared: the destructor needs no complete type
  std::shared_ptr<TCCQuery> catalogQuery_;   // search paths naming a catalog database file
  QLineEdit* editorField_ = nullptr;         // the field the open editor writes back to
  QWidget* tsSearchCriteria = nullptr;
  QWidget* tsSearchPaths = nullptr;
  QPlainTextEdit* ed_Criteria = nullptr;
  QPlainTextEdit* ed_SearchPaths = nullptr;
  QToolButton* bDirectoryGroups = nullptr;
  QToolButton* bDirectoryGroups_x = nullptr;

  // ---- end of volumes and editors ----

  // ----

  // ---- Preview and replace (form_main_preview.cpp) ----
  void SetupPreviewFeatures();  // called once by the constructor, after SetupPathFeatures

 public:
  // The preview options (window settings until the options pages exist; the menu behind
  // bPreviewOptions toggles them).
  TPreviewOptions PreviewOptions;
  // The multi-line setting "Search Contents Aliases (separate by >>>)".
  std::string SearchContentsAliases;
  // The file whose text the preview shows for a result (documents become text files); the
  // document extraction when not set. Called on the preview's worker thread.
  std::function<std::string(const std::string&)> PreviewTextOf;
  // The page the content preview shows ("" when none was written), and whether a build is going.
  const std::string& PreviewResultsFile() const { return previewFile_.Path; }
  bool PreviewBuilding() const { return previewJob_ != nullptr; }
  // The preview step of the 300 ms timer (statistics are refreshed by the timer itself).
  void PreviewStep();
  // The replace bar's "Replace" and the template panel's Ctrl+Shift+D.
  void ReplaceInSelectedFiles();
  void ToggleReplaceTemplatePanel();

 signals:
  // A preview build ended (written, hidden, cancelled or superseded).
  void PreviewFinished();

 private:
  struct TPreviewJob;
  void StartPreviewBuild(std::vector<std::string> paths);
  void PollPreviewBuild();
  void ShowPreviewPane(const std::string& file);
  void HidePreviewPane();
  void DeletePreviewFile();
  void UpdateReplaceBar();
  void ApplyReplaceTemplateFields();
  std::vector<std::string> SelectedPathsInListOrder() const;

  // The results page of the last build; removed when the window goes.
  struct TPreviewFile {
    std::string Path;
    ~TPreviewFile();
  };
  TPreviewFile previewFile_;
  std::shared_ptr<TPreviewJob> previewJob_;
  bool previewAgain_ = false;      // a build was asked for while another one was stopping
  bool previewAfterDrag_ = false;  // a build waits for the end of a drag
  bool previewDragging_ = false;
  bool replaceRunning_ = false;
  QTimer previewPollTimer_;
  QTextBrowser* wbContentResults = nullptr;
  QWidget* tsContentResults = nullptr;
  QCheckBox* cbPreview = nullptr;
  QPushButton* bPreviewOptions = nullptr;
  QLabel* HTLabelx_ReplaceWith = nullptr;
  QFrame* panelReplace = nullptr;
  QLineEdit* edReplaceWith = nullptr;
  QLabel* labelReplaceCount = nullptr;
  QPushButton* bReplace = nullptr;
  QPushButton* bCloseReplace = nullptr;
  QFrame* panelReplaceTemplate = nullptr;
  QLineEdit* edTemplateFind = nullptr;
  QLineEdit* edTemplateReplace = nullptr;
  QLineEdit* edTemplateValue = nullptr;
  QLineEdit* edTemplateSubValue = nullptr;

  // ---- end of preview and replace ----
};

}  // namespace lodexa
