// Catalog databases in the window: database mode (the refine page captioned "Search database" /
// "Close database", the "Add catalog" link, the Path column naming each entry's catalog), the
// "Add to database" overlay that borrows the disk-search fields, the database items of the File and
// Edit menus and of the folder tree's pop-up, reading a database file on the job thread, and the
// cleanup's orphan page in the file-operation panel. The commands themselves are the core's
// TCatalogCommands; this class is its window (ICatalogHost).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog_commands.h"
#include "catalog/database_file.h"

class QAction;
class QLabel;
class QListWidget;
class QMainWindow;
class QMenu;
class QWidget;

namespace lodexa {

class TBottomPages;
class TCaptionedPanel;
class TContentsPanel;
class TCriteriaPages;
class TFileOperationHost;
class TResultsPanel;
class TTreeNode;
struct TWindowContext;

// The panels database mode acts on.
struct TCatalogModePanels {
  TCriteriaPages& Criteria;
  TContentsPanel& Contents;
  TResultsPanel& Results;
  TFileOperationHost& FileOps;
  TBottomPages& Bottom;
};

class TCatalogMode : public QObject {
  Q_OBJECT
 public:
  TCatalogMode(TWindowContext& ctx, const TCatalogModePanels& panels, QMainWindow* window);
  ~TCatalogMode() override;

  // The window's parts database mode calls back: refine mode, the totals, the caption.
  std::function<void()> EnterRefineMode;
  std::function<void()> RefreshTotals;
  std::function<void(const QString&)> SetCaption;
  // The save dialog; replaceable (tests). Returns false when cancelled.
  std::function<bool(std::string&)> ChooseSaveFile;

  TCatalogCommands& Commands() { return *commands_; }
  // The database items of the File menu (before `before`) and "Delete From Catalog" of the Edit
  // menu (after `after`).
  void AddMenuItems(QMenu* file, QAction* before, QMenu* edit, QAction* after);
  // The catalog items of the folder tree's pop-up for `node`.
  void AddTreeMenuItems(QMenu* menu, TTreeNode* node);

  bool Loading() const { return loading_; }
  // Reads a database file behind "Loading catalog"; false when the window is busy. The open
  // database stays as it was when the load fails or is cancelled.
  bool OpenDatabaseFile(const std::string& fileName, bool append);
  // The "Add to database" overlay is open.
  bool AddingToDatabase() const;
  // The refine page's links of database mode.
  void ShowDatabaseModeLinks();
  void RefreshActions();
  // Hooks of the disk search: before its worker starts and after it ended.
  void PrepareRun(const std::string& directoryText);
  void FinishRun();
  // The window may close (the question about unsaved changes was not cancelled).
  bool AllowsClose();

  // Menu commands.
  void NewDatabase();
  void OpenDatabase();
  void AppendDatabase();
  void SaveDatabase();
  void SaveDatabaseAs();
  void CloseDatabase();
  void CatalogCleanup();
  void DeleteFromCatalog();

 signals:
  void DatabaseLoadFinished(bool ok);

 private:
  class THost;
  void OpenAddToDatabasePanel(const std::string& caption, const std::string& parameters);
  void CloseAddToDatabasePanel();
  void RebuildRecentDatabasesMenu();
  void FinishLoad(const std::string& fileName, bool append, TLoadedDatabase&& loaded, TLoadResult result);
  bool ChooseDatabaseFileDialog(std::string& fileName);
  void ShowOrphanPage(const std::vector<std::string>& orphans);
  // The selection and the preview no longer name entries that left the view.
  void ForgetRemovedEntries();

  TWindowContext& ctx_;
  TCatalogModePanels panels_;
  QMainWindow* window_;
  std::unique_ptr<THost> host_;
  std::unique_ptr<TCatalogCommands> commands_;
  bool loading_ = false;
  bool preparingRun_ = false;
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
};

}  // namespace lodexa
