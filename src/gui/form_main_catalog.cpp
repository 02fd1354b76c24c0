// Catalog databases in the window: database mode, the catalog dialogs and menus.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <mutex>
#include <stdexcept>

#include "app/catalog_cli.h"
#include "app/search_params.h"
#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "form_main.h"
#include "widget_helpers.h"
#include "open_catalog_dialog.h"
#include "platform/folders.h"
#include "progress_panel.h"
#include "results_model.h"

namespace lodexa {

namespace {

// Connects the window's widgets to the catalog command object. SetupCatalogFeatures must run
// first: it builds the host through which the commands reach the window, then the "Add to
// database" overlay, the cleanup page and the menu items. A user command goes from a menu slot to
// catalogCommands_, which answers through the host by changing the mode, rows, status texts or
// progress. Loading a database is split in two: OpenDatabaseFile starts a job that reads the file,
// and FinishDatabaseLoad installs the result on the window thread. A run that adds to the database
// borrows the disk-search fields, with PrepareCatalogRun before it and FinishCatalogRun after it.
const QDate kDayZero(1899, 12, 30);

// The box layout below `layout` (itself included) that holds `widget`, else null.
QBoxLayout* LayoutHolding(QLayout* layout, QWidget* widget) {
  // Items that hold a widget have no layout of their own, so the recursion below passes null here
  // for each of them.
  if (!layout) return nullptr;
  // indexOf finds direct items only, which is why nested layouts need the recursion. A holder that
  // is not a box layout, such as a grid, gives null from the cast, so callers must test the
  // result.
  if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(layout);
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = LayoutHolding(layout->itemAt(i)->layout(), widget)) return found;
  return nullptr;
}

// Menus read a single "&" as the mark of a shortcut letter, so a path "A&B" has to become "A&&B"
// to be shown as written. The text is taken by value because replace changes it in place.
QString EscapeAmpersands(QString text) { return text.replace('&', "&&"); }

}  // namespace

// The window's side of the catalog commands.
class TFormMain::TCatalogHost : public ICatalogHost {
 public:
  // Keeps a reference to the window, so the window must outlive the host. As a nested class it may
  // use the window's private members directly.
  explicit TCatalogHost(TFormMain& w) : w_(w) {}

  bool IsBusy() const override { return w_.Busy(); }
  // The main pages stay disabled as long as either reason holds: a busy catalog command or the
  // open overlay. CloseAddToDatabasePanel tests catalogBusy_ for the same purpose, so neither one
  // enables the pages while the other still needs them off.
  void SetBusy(bool busy) override {
    w_.catalogBusy_ = busy;
    w_.pcMain->setEnabled(!busy && !w_.AddingToDatabase());
    w_.RefreshCatalogActions();
  }
  // Both cancel flags are cleared before the panel starts. A flag left over from an earlier run
  // would otherwise make the first ProgressCancelled call report a cancel nobody asked for.
  void ShowProgress(const std::string& caption) override {
    w_.state_.ActionCancelRequested = false;
    w_.state_.CancelRequested = false;
    w_.progressPanel_->Start(BytesToQString(caption), 0);
  }
  void SetProgressText(const std::string& text) override {
    w_.progressPanel_->Report(BytesToQString(text), 0, 0);
    w_.SetStatus(3, BytesToQString(text));
  }
  bool ProgressCancelled() override {
    // The loops on the window thread behind the progress panel (cleanup) let "Cancel" be clicked
    // here; the folder-node builder asks too, without a panel, on every folder.
    if (w_.progressPanel_->Active()) QCoreApplication::processEvents();
    return w_.state_.ActionCancelRequested.load();
  }
  void HideProgress() override {
    w_.progressPanel_->Finish();
    w_.SetStatus(3, "");
  }
  void SetStateText(const std::string& text) override {
    // An empty text means idle and shows "Ready" in the first status pane; progress and other
    // messages go to pane 3, so the two do not overwrite each other.
    w_.SetStatus(0, text.empty() ? QString("Ready") : QString::fromStdString(text));
  }
  void SetStatusText(const std::string& text) override { w_.SetStatus(3, BytesToQString(text)); }
  void SetCaptionFileName(const std::string& name) override {
    w_.setWindowTitle(name.empty() ? w_.baseCaption_ : w_.baseCaption_ + " - " + BytesToQString(name));
  }
  // The link and the menu items follow db_.DatabaseOpen as it stands at this moment, so the flag
  // has to be set before the host is told to enter the mode.
  void EnterDatabaseMode() override {
    w_.EnterRefineMode();
    w_.ShowDatabaseModeLinks();
    w_.RefreshCatalogActions();
  }
  void LeaveDatabaseMode() override {
    // Rows, selection and the byte total are emptied before the two refresh calls, which would
    // otherwise work from the figures of the closed database.
    w_.resultsModel_->ResetRows(0);
    w_.selection_.Clear();
    w_.state_.SearchTotalBytes = 0;
    w_.RefreshTotals();
    w_.RefreshViewStatistics();
    w_.HTLabelx_RefineResults->hide();
    w_.pcMain->setCurrentWidget(w_.tsSearch);
    w_.ShowDatabaseModeLinks();
    w_.RefreshCatalogActions();
  }
  void OpenAddToDatabase(const std::string& caption, const std::string& parameters) override {
    w_.OpenAddToDatabasePanel(caption, parameters);
  }
  void ResetViewFilters() override {
    for (QCheckBox* c : {w_.cbFilterContents, w_.cbFilterDuplicates}) {
      // The blocker lives for one pass of the loop, so clearing the check mark does not run the
      // slots connected to the box, such as one that would filter again.
      QSignalBlocker block(c);
      c->setChecked(false);
      c->hide();
    }
  }
  // The row count is taken from ViewEntries, so the commands must have updated that list before
  // calling this. The selection is dropped with the old rows, and the actions are refreshed
  // because cleanup depends on whether entries exist.
  void ResultsChanged() override {
    w_.resultsModel_->ResetRows(w_.state_.ViewEntries.Count());
    w_.selection_.Clear();
    w_.RefreshTotals();
    w_.RefreshViewStatistics();
    w_.RefreshCatalogActions();
  }
  void RecentDatabasesChanged() override { w_.RebuildRecentDatabasesMenu(); }
  void HideRefineLink() override { w_.HTLabelx_RefineResults->hide(); }
  void ShowOrphans(const std::vector<std::string>& fullPaths) override { w_.ShowOrphanPage(fullPaths); }
  void CloseOrphanPanel() override {
    w_.CloseFileOperationPanel();
    w_.lvMainResults->setFocus();
  }
  void AddMessagesPanelLine(const std::string& line) override {
    const std::string prefix = "Volume inactive: ";
    // rfind with position 0 matches at the start of the line only. For "Volume inactive: D:" the
    // 17 characters of the prefix are cut and "D:" joins the list of volumes, while the whole line
    // still goes to the messages below.
    if (line.rfind(prefix, 0) == 0) w_.lbInactiveVolumes->addItem(BytesToQString(line.substr(prefix.size())));
    w_.ShowMessageLine(BytesToQString(line));
  }
  bool ChooseSaveFile(std::string& fileName) override {
    // An unset chooser counts as a cancelled dialog, because calling an empty std::function would
    // throw.
    return w_.ChooseCatalogSaveFile && w_.ChooseCatalogSaveFile(fileName);
  }
  bool ChooseDatabaseFile(std::string& fileName) override { return w_.ChooseDatabaseFileDialog(fileName); }

 private:
  TFormMain& w_;
};

// Called once, after the pages, the results model and the menus exist. The host is made before the
// commands because they are given a reference to it. actSaveResults_ and actCopyFilenames_ must
// already sit in their menus, since the new items are placed relative to them.
void TFormMain::SetupCatalogFeatures() {
  catalogHost_ = std::make_unique<TCatalogHost>(*this);
  catalogCommands_ = std::make_unique<TCatalogCommands>(state_, db_, Prompter(), *catalogHost_);
  // A reference into the command object, so the assignments below set its options in place.
  TCatalogOptions& o = catalogCommands_->Options;
  o.Compress = true;
  o.SnapshotsDirectory = AppSettingsPath();
  o.RecentFile = InSettings("recent_catalogs.ini");
  o.DesktopFolder = QStringToBytes(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  o.TempFolder = TempFolder();
  catalogCommands_->OpenWithAssociatedProgram = [this](const std::string& path) {
    return Desktop().OpenWithAssociatedProgram(path);
  };
  ChooseCatalogSaveFile = [this](std::string& fileName) {
    QFileDialog dialog(this, "Save database as...", BytesToQString(fileName),
                       "Lodexa Catalogs (*.lodexa_catalog)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix is added when the typed name has none: "films" comes back as
    // "films.lodexa_catalog". The caller's fileName is written only after the dialog was accepted.
    dialog.setDefaultSuffix("lodexa_catalog");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = QStringToBytes(dialog.selectedFiles().first());
    return true;
  };

  // In database mode the Path column names the catalog of each entry.
  resultsModel_->PathText = [this](const TFileEntryX& e) {
    if (!db_.DatabaseOpen) return BytesToQString(e.Path());
    return BytesToQString(AppendCatalogToPath(e, catalogCommands_->CatalogRanges()));
  };

  // "Add catalog" below "Close database / New disk search" on the refine page.
  bAddToDatabase = LinkLabel("Add catalog", "bAddToDatabase", tsRefineSearch);
  // With the "New disk search" link at position 2 the new link is inserted at 3, directly below
  // it.
  if (QBoxLayout* l = LayoutHolding(tsRefineSearch->layout(), HTLabelx_NewDiskSearch))
    l->insertWidget(l->indexOf(HTLabelx_NewDiskSearch) + 1, bAddToDatabase);
  bAddToDatabase->hide();
  connect(bAddToDatabase, &QLabel::linkActivated, this, [this] { catalogCommands_->AddCatalogLink(); });

  // The "Add to database" overlay: the disk-search fields and run buttons move into it.
  panelAddToDatabase = new TCaptionedPanel("Add to database", this);
  panelAddToDatabase->setObjectName("panelAddToDatabase");
  auto* holder = new QWidget(panelAddToDatabase);
  holder->setObjectName("addToDatabaseFields");
  auto* h = new QHBoxLayout(holder);
  h->setContentsMargins(0, 0, 0, 0);
  // This column must be the first item of the holder's layout as long as the overlay is closed:
  // OpenAddToDatabasePanel finds it by position 0. The stretch keeps the borrowed buttons at the
  // top, as they are inserted before it.
  auto* buttons = new QVBoxLayout;
  buttons->addStretch(1);
  h->addLayout(buttons);
  panelAddToDatabase->Body()->addWidget(holder, 1);
  panelAddToDatabase->hide();
  // The panel's own close control ends here. Hiding the overlay during a run would take the pause
  // and cancel buttons away from the user, so it is shown again and the run goes on.
  connect(panelAddToDatabase, &TCaptionedPanel::Closed, this, [this] {
    // A run started in the overlay ends in it.
    if (DiskSearchRunning()) {
      panelAddToDatabase->show();
      return;
    }
    CloseAddToDatabasePanel();
  });

  // The cleanup's page of the file-operation panel.
  tsRemoveFromCatalog = new QWidget(pcFileOperation);
  tsRemoveFromCatalog->setObjectName("tsRemoveFromCatalog");
  auto* v = new QVBoxLayout(tsRemoveFromCatalog);
  v->addWidget(new QLabel("The following files will be removed from the catalog.", tsRemoveFromCatalog));
  lbOrphans = new QListWidget(tsRemoveFromCatalog);
  lbOrphans->setObjectName("lbOrphans");
  lbOrphans->setMinimumSize(480, 200);
  v->addWidget(lbOrphans, 1);
  auto* row = new QHBoxLayout;
  auto* remove = new QPushButton("Remove from catalog", tsRemoveFromCatalog);
  remove->setObjectName("bRemoveFromCatalog");
  auto* close = new QPushButton("Close", tsRemoveFromCatalog);
  close->setObjectName("bCloseOrphans");
  auto* exportList = new QPushButton("Export", tsRemoveFromCatalog);
  exportList->setObjectName("bExportOrphans");
  row->addWidget(remove);
  row->addWidget(close);
  row->addStretch(1);
  row->addWidget(exportList);
  v->addLayout(row);
  pcFileOperation->addWidget(tsRemoveFromCatalog);
  connect(remove, &QPushButton::clicked, this, [this] { catalogCommands_->RemoveOrphans(); });
  connect(close, &QPushButton::clicked, this, &TFormMain::CloseFileOperationPanel);
  // Export passes the window's own list, read when the button is clicked, so it gets the orphans
  // of the latest cleanup.
  connect(exportList, &QPushButton::clicked, this, [this] { catalogCommands_->ExportOrphans(orphans_); });

  // The File menu's database items, above "Save Results to CSV".
  QMenu* file = nullptr;
  // The File menu is found through the action it already holds. If several menus held that action,
  // the last one would be taken.
  for (QObject* o : actSaveResults_->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) file = m;
  // Makes an action owned by the window and bound to a member slot; the shortcut is set only when
  // one is given.
  auto action = [this](const QString& text, const char* name, void (TFormMain::*slot)(), const char* keys = nullptr) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (keys) a->setShortcut(QKeySequence(keys));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  actNewDatabase_ = action("New database", "ActionNewDatabase", &TFormMain::NewDatabaseCommand);
  actOpenDatabase_ = action("Open database...", "ActionOpenDatabase", &TFormMain::OpenDatabaseCommand, "Ctrl+O");
  menuRecentDatabases_ = new QMenu("Recent databases", this);
  menuRecentDatabases_->setObjectName("menuRecentDatabases");
  actAppendDatabase_ = action("From existing catalog database", "ActionAppendDatabase", &TFormMain::AppendDatabaseCommand);
  auto* append = new QMenu("Append", this);
  append->setObjectName("menuAppendDatabase");
  append->addAction(actAppendDatabase_);
  actSaveDatabase_ = action("Save database", "ActionSaveDatabase", &TFormMain::SaveDatabaseCommand, "Ctrl+S");
  actSaveDatabaseAs_ = action("Save database as...", "ActionSaveDatabaseAs", &TFormMain::SaveDatabaseAsCommand);
  actCatalogCleanup_ = action("Catalog cleanup", "ActionCatalogCleanup", &TFormMain::CatalogCleanupCommand);
  actCloseDatabase_ = action("Close database", "ActionCloseDatabase", &TFormMain::CloseDatabaseCommand);
  // Everything is inserted before the same item, so the lines below appear in the menu in the
  // order they are written, with "Save Results to CSV" after the last separator.
  QAction* before = actSaveResults_;
  file->insertAction(before, actNewDatabase_);
  file->insertAction(before, actOpenDatabase_);
  file->insertMenu(before, menuRecentDatabases_);
  file->insertMenu(before, append);
  file->insertAction(before, actSaveDatabase_);
  file->insertAction(before, actSaveDatabaseAs_);
  file->insertSeparator(before);
  file->insertAction(before, actCatalogCleanup_);
  file->insertAction(before, actCloseDatabase_);
  file->insertSeparator(before);

  // Edit menu: "Delete From Catalog" after "Copy filenames".
  actDeleteFromCatalog_ =
      action("Delete From Catalog", "ActionDeleteFromCatalog", &TFormMain::DeleteFromCatalogCommand, "Ctrl+Del");
  for (QObject* o : actCopyFilenames_->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) {
      const QList<QAction*> items = m->actions();
      const qsizetype at = items.indexOf(actCopyFilenames_);
      // There is no "insert after", so the action goes before the following item. With 5 items and
      // the copy action at index 4, 4 + 1 < 5 fails and the new action is appended instead.
      if (at >= 0 && at + 1 < items.size())
        m->insertAction(items[at + 1], actDeleteFromCatalog_);
      else
        m->addAction(actDeleteFromCatalog_);
    }


  // These two come last because they work on the menu and the actions created above.
  RebuildRecentDatabasesMenu();
  RefreshCatalogActions();
}

// The mode is read from where the disk-search panel sits, not from a separate flag: putting it
// into the overlay's layout changes its parent. Moving the panel anywhere else would therefore
// switch this to true as well. Before setup there is no overlay and the answer is false.
bool TFormMain::AddingToDatabase() const {
  return panelAddToDatabase && panelDiskSearch->parentWidget() != tsSearch;
}

void TFormMain::ShowDatabaseModeLinks() {
  if (bAddToDatabase) bAddToDatabase->setVisible(db_.DatabaseOpen);
}

void TFormMain::RefreshCatalogActions() {
  // Lets the refresh be called before setup has made the actions. One test stands for all four, as
  // they are created together with no refresh in between.
  if (!actSaveDatabase_) return;
  const bool open = db_.DatabaseOpen;
  actSaveDatabase_->setEnabled(open);
  actSaveDatabaseAs_->setEnabled(open);
  actCloseDatabase_->setEnabled(open);
  // An open database without entries has nothing to clean up.
  actCatalogCleanup_->setEnabled(open && db_.AllEntries.Count() > 0);
}

void TFormMain::RebuildRecentDatabasesMenu() {
  // Clearing also deletes the old actions, since the menu owns them, and with them their
  // connections.
  menuRecentDatabases_->clear();
  bool enabled = false;
  for (const std::string& path : catalogCommands_->RecentDatabases(&enabled)) {
    QAction* a = menuRecentDatabases_->addAction(EscapeAmpersands(BytesToQString(path)));
    // The path is captured by value, because the loop's reference ends with the list it came from.
    connect(a, &QAction::triggered, this, [this, path] {
      if (Busy()) return;
      // The file is looked for before the question about unsaved changes, so an entry whose file
      // is gone does not make the user decide about the open database for nothing.
      if (!FileExists(path)) {
        Prompter().ShowMessage("Could not find catalog " + path);
        return;
      }
      if (!catalogCommands_->AskUnsavedChanges()) return;
      OpenDatabaseFile(path, false);
    });
  }
  menuRecentDatabases_->setEnabled(enabled);
}

// ---- The "Add to database" overlay -------------------------------------------------------------

void TFormMain::OpenAddToDatabasePanel(const std::string& caption, const std::string& parameters) {
  // A run started in the overlay may make a new database first: the overlay stays as it is.
  if (preparingCatalogRun_) return;
  // The parameters are parsed into a fresh form state first and copied to the widgets afterwards,
  // so fields the text does not mention get that state's defaults and not the values of the last
  // search.
  TSearchFormState f;
  // Dates are day numbers counted from 30 December 1899: 1 January 1900 is day 2 and 1 January
  // 2000 is day 36526.
  const TDateTime today = TDateTime(kDayZero.daysTo(QDate::currentDate()));
  try {
    // Text that cannot be parsed does not stop the overlay from opening; the fields show whatever
    // the form state holds at that point.
    ApplySearchParameters(f, parameters, today);
  } catch (const std::invalid_argument&) {
  }
  // Without parameters subfolders are included; given parameters decide for themselves.
  if (parameters.empty()) f.Recursive = true;
  edtFilenameSubstring->setText(BytesToQString(f.Filename));
  edtDirectoryEdit->setText(BytesToQString(f.Directory));
  edFileContents->setText(BytesToQString(f.Contents));
  edtSizeFrom->setValue(int(f.SizeFrom));
  edtSizeTo->setValue(int(f.SizeTo));
  cbbByteUnit->setCurrentText(QString::fromStdString(f.SizeUnit.empty() ? "bytes" : f.SizeUnit));
  cbbDateMode->setCurrentIndex(f.DateMode == 1 ? 1 : 0);
  // A date of 0 means none was given and shows today. The cast keeps whole days only, and whether
  // the date counts is decided by the check boxes below.
  dtpDateAfter->setDate(kDayZero.addDays(qint64(f.DateAfter ? f.DateAfter : today)));
  dtpDateBefore->setDate(kDayZero.addDays(qint64(f.DateBefore ? f.DateBefore : today)));
  chkDateAfter->setChecked(f.DateAfterEnabled);
  chkDateBefore->setChecked(f.DateBeforeEnabled);
  chkRecursive->setChecked(f.Recursive);
  cbFilename_regexpr->setChecked(f.FilenameRegex);
  cbFileContents_regexpr->setChecked(f.ContentsRegex);

  // The widgets are moved only if they are not in the overlay yet; a second call just refills the
  // fields and the caption.
  if (!AddingToDatabase()) {
    auto* holder = panelAddToDatabase->findChild<QWidget*>("addToDatabaseFields");
    auto* h = static_cast<QHBoxLayout*>(holder->layout());
    // Must be read before the next line: once the panel is inserted at 0, the button column is
    // item 1 and this lookup would find no layout.
    auto* buttons = static_cast<QBoxLayout*>(h->itemAt(0)->layout());
    h->insertWidget(0, panelDiskSearch, 1);
    buttons->insertWidget(0, bSearch);
    buttons->insertWidget(1, bPause);
    buttons->insertWidget(2, bCancel);
    // Qt hides a widget when its parent changes, so the moved panel and the search button are
    // shown explicitly.
    panelDiskSearch->show();
    bSearch->show();
  }
  panelAddToDatabase->SetCaption(caption.empty() ? QString("Add to database") : BytesToQString(caption));
  // Comes with the fields already moved out of these pages, so they stay usable while everything
  // left behind is disabled. CloseAddToDatabasePanel enables both again.
  pcMain->setEnabled(false);
  bSearchDatabase->setEnabled(false);
  panelAddToDatabase->adjustSize();
  // The overlay gets its natural size, but at least 20 pixels more than the main pages: with pages
  // 700 wide, a natural width of 640 becomes 720 and one of 800 stays.
  panelAddToDatabase->resize(std::max(panelAddToDatabase->width(), pcMain->width() + 20), panelAddToDatabase->height());
  panelAddToDatabase->ShowCentered();
  edtFilenameSubstring->setFocus();
}

// Undoes the moves of OpenAddToDatabasePanel. If the fields are already back on their page, only
// the hiding and enabling below take place.
void TFormMain::CloseAddToDatabasePanel() {
  if (AddingToDatabase()) {
    auto* page = static_cast<QBoxLayout*>(tsSearch->layout());
    page->insertWidget(0, panelDiskSearch, 1);
    // The run column of the disk-search page: the layout that held the buttons at start.
    QBoxLayout* run = nullptr;
    // Takes the first nested box layout on the page. Items holding widgets, including the panel
    // just put back at 0, have no layout and are passed over.
    for (int i = 0; i < page->count() && !run; ++i)
      if (auto* l = qobject_cast<QBoxLayout*>(page->itemAt(i)->layout())) run = l;
    if (run) {
      run->insertWidget(0, bSearch);
      run->insertWidget(1, bPause);
      run->insertWidget(2, bCancel);
    }
    panelDiskSearch->show();
  }
  panelAddToDatabase->hide();
  // A catalog command may still be at work when the overlay closes; the pages then stay disabled
  // until the host's SetBusy(false).
  pcMain->setEnabled(!catalogBusy_);
  bSearchDatabase->setEnabled(true);
}

// Does nothing for an ordinary disk search, so the search code can call it without knowing about
// catalogs.
void TFormMain::PrepareCatalogRun(const std::string& directoryText) {
  if (!AddingToDatabase()) return;
  // The view shows this run's matches; the entries of the database stay.
  state_.ViewEntries.Clear();
  state_.SelectedEntries.Clear();
  // The flag covers just the call below. If that call makes a new database and asks the host for
  // the overlay, OpenAddToDatabasePanel returns at once and leaves the user's fields as they are.
  preparingCatalogRun_ = true;
  catalogCommands_->BeginAddToDatabaseRun(directoryText);
  preparingCatalogRun_ = false;
  // Cleared a second time because preparing the database may have filled the view again; the run
  // has to start with empty lists and a model of 0 rows.
  state_.ViewEntries.Clear();
  state_.SelectedEntries.Clear();
  resultsModel_->ResetRows(0);
}

void TFormMain::FinishCatalogRun() {
  // Tested before the overlay closes, because closing moves the panel back and makes the answer
  // false.
  if (!AddingToDatabase()) return;
  // The run is ended in the command object first, so the links and actions refreshed at the end
  // show the finished database.
  catalogCommands_->EndRun();
  state_.AddToDatabase = false;
  CloseAddToDatabasePanel();
  EnterRefineMode();
  ShowDatabaseModeLinks();
  RefreshCatalogActions();
}

// ---- The folder tree's pop-up ----------------------------------------------------------------------

void TFormMain::AddCatalogTreeItems(QMenu* menu, TTreeNode* node) {
  // The menu stays open without blocking: a node that left the tree meanwhile counts as none.
  auto live = [this, node]() -> TTreeNode* {
    // Only the pointer is compared, so a node deleted meanwhile is not touched. Just the top level
    // is searched: a node further down counts as none, and its command does nothing.
    for (size_t i = 0; i < db_.Tree.TopLevelCount(); ++i)
      if (db_.Tree.TopLevel(i) == node) return node;
    return nullptr;
  };
  // Decides which items are enabled when the menu opens; live() checks again when an item is
  // chosen, since the tree may have changed in between.
  const bool catalogNode = catalogCommands_->CatalogNodeCommandsEnabled(node);
  // Opening the menu selects the node, which starts a filter rebuild: the commands test for a busy
  // window when chosen, not here.
  menu->addSeparator();
  auto add = [&](const QString& text, const char* name, bool enabled, std::function<void()> f) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setEnabled(enabled);
    // The command is copied into the connection, because the menu outlasts this method and the
    // local function object.
    connect(a, &QAction::triggered, this, [f] { f(); });
  };
  add("Insert new catalog", "ActionInsertNewCatalog", true, [this] { catalogCommands_->InsertNewCatalog(); });
  add("Update catalog", "ActionUpdateCatalog", catalogNode, [this, live] {
    if (TTreeNode* n = live()) catalogCommands_->UpdateCatalog(n);
  });
  add("Rename", "ActionRenameCatalog", catalogNode, [this, live] {
    if (TTreeNode* n = live()) catalogCommands_->RenameCatalog(n);
  });
  add("Delete", "ActionDeleteCatalog", catalogNode, [this, live] {
    if (TTreeNode* n = live()) catalogCommands_->DeleteCatalog(n);
    // Deleting may leave the database without entries, which turns off "Catalog cleanup".
    RefreshCatalogActions();
  });
  add("Move up", "ActionMoveCatalogUp", catalogNode, [this, live] {
    if (TTreeNode* n = live()) catalogCommands_->MoveCatalogUp(n);
  });
  add("Move down", "ActionMoveCatalogDown", catalogNode, [this, live] {
    if (TTreeNode* n = live()) catalogCommands_->MoveCatalogDown(n);
  });
  // Needs at least one catalog in the database, whichever node was clicked.
  add("Convert to catalog", "ActionConvertToCatalog", !db_.Catalogs.empty(),
      [this] { catalogCommands_->ConvertToCatalog(); });
  add("Fix Catalogs", "ActionFixCatalogs", db_.DatabaseOpen, [this] { catalogCommands_->FixCatalogs(); });
}

// ---- Database commands -------------------------------------------------------------------------------

void TFormMain::NewDatabaseCommand() {
  if (Busy()) return;
  catalogCommands_->NewDatabase();
  RefreshCatalogActions();
}

// Returns false on cancel and leaves fileName as it was. The host's ChooseDatabaseFile uses the
// same dialog.
bool TFormMain::ChooseDatabaseFileDialog(std::string& fileName) {
  TOpenCatalogDialog dialog(*catalogCommands_, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  fileName = dialog.FileName();
  return true;
}

void TFormMain::OpenDatabaseCommand() {
  if (Busy()) return;
  // Unsaved changes are settled before the dialog, as the chosen file replaces the open database.
  if (!catalogCommands_->AskUnsavedChanges()) return;
  std::string file;
  if (!ChooseDatabaseFileDialog(file)) return;
  OpenDatabaseFile(catalogCommands_->ResolveDatabaseName(file), false);
}

// There is no question about unsaved changes here, because the open database stays and grows; the
// user confirms the append instead.
void TFormMain::AppendDatabaseCommand() {
  if (Busy()) return;
  std::string file;
  if (!ChooseDatabaseFileDialog(file)) return;
  if (Prompter().Ask("This will append records into the existing catalog. Continue?", TPromptButtons::OkCancel) !=
      TPromptAnswer::Ok)
    return;
  // Runs only after the confirmation and before the load starts, so a cancelled append leaves the
  // database unconverted.
  catalogCommands_->ConvertToCatalog();
  OpenDatabaseFile(catalogCommands_->ResolveDatabaseName(file), true);
}

void TFormMain::SaveDatabaseCommand() {
  catalogCommands_->SaveDatabase();
  RefreshCatalogActions();
}

void TFormMain::SaveDatabaseAsCommand() {
  catalogCommands_->SaveDatabaseAs();
  RefreshCatalogActions();
}

void TFormMain::CloseDatabaseCommand() {
  if (Busy()) return;
  catalogCommands_->CloseDatabase();
  RefreshCatalogActions();
}

// Tells whether the window may close as far as catalogs go: yes before setup, no while a catalog
// command is busy, otherwise as the user answers about unsaved changes.
bool TFormMain::CatalogAllowsClose() {
  if (!catalogCommands_) return true;
  if (catalogBusy_) return false;
  return catalogCommands_->AskUnsavedChanges();
}

// True means that the load has started, not that it succeeded. The outcome comes later with
// DatabaseLoadFinished; a busy window gives false and no signal.
bool TFormMain::OpenDatabaseFile(const std::string& fileName, bool append) {
  if (Busy()) return false;
  catalogCommands_->BeginLoad(fileName);
  databaseLoading_ = true;
  // The file is read on the job thread; the database is installed on the window thread.
  struct TRead {
    TLoadedDatabase Loaded;
    TLoadResult Result;
  };
  // Shared by both functions below, so the result lives until the second has used it, after this
  // method has returned.
  auto read = std::make_shared<TRead>();
  StartJob(
      [this, fileName, read](TJob& job) {
        // The reader calls back with its progress text, and a false answer asks it to stop. The
        // cancel flag is set on the window thread and read here on the job thread, hence the
        // atomic load.
        read->Result = ReadDatabaseFile(fileName, read->Loaded, [this, &job](const std::string& text) {
          job.SetText(text);
          return !state_.ActionCancelRequested.load();
        });
      },
      [this, fileName, append, read] { FinishDatabaseLoad(fileName, append, std::move(read->Loaded), read->Result); });
  return true;
}

bool TFormMain::OpenDatabaseArgument(const std::string& argument, const std::string& currentFolder) {
  // The extension is looked for in lower case anywhere in the argument, so "Films.LODEXA_CATALOG"
  // counts as well. False leaves the caller free to read the argument in another way.
  if (LowerAscii(argument).find(".lodexa_catalog") == std::string::npos) return false;
  const std::string path = CatalogArgumentPath(argument, currentFolder);
  if (!FileExists(path)) return false;
  // With the window as context, the timer's call is dropped if the window is destroyed within the
  // 500 ms.
  QTimer::singleShot(500, this, [this, path] { OpenDatabaseFile(path, false); });
  return true;
}

// The second half of OpenDatabaseFile, on the window thread. The loaded data is moved on to the
// commands, so it must not be used here after FinishLoad.
void TFormMain::FinishDatabaseLoad(const std::string& fileName, bool append, TLoadedDatabase&& loaded,
                                   TLoadResult result) {
  databaseLoading_ = false;
  // A read that ended while Cancel was pressed counts as cancelled.
  if (result.Ok() && state_.ActionCancelRequested.load()) result.Status = TLoadStatus::Cancelled;
  const bool ok = catalogCommands_->FinishLoad(fileName, append, std::move(loaded), result);
  state_.ActionCancelRequested = false;  // the cancel belonged to this load only
  // After a failed or cancelled load the totals on screen stay as they were.
  if (ok) {
    state_.SearchTotalBytes = db_.DatabaseTotalBytes;
    RefreshTotals();
    HTLabelx_RefineResults->hide();
  }
  ShowDatabaseModeLinks();
  RefreshCatalogActions();
  // Sent last, so that listeners find the window already showing the new state, and sent for
  // failures too.
  emit DatabaseLoadFinished(ok);
}

// ---- Cleanup ------------------------------------------------------------------------------------------

void TFormMain::CatalogCleanupCommand() {
  if (Busy()) return;
  // The results of the previous cleanup are dropped first. The list of inactive volumes fills
  // again while the command runs, through the host's AddMessagesPanelLine.
  orphans_.clear();
  lbInactiveVolumes->clear();
  orphans_ = catalogCommands_->CatalogCleanup().Orphans;
  resultsModel_->RepaintAll();
}

void TFormMain::DeleteFromCatalogCommand() {
  if (Busy()) return;
  // Works on the entries selected in the results list at this moment.
  catalogCommands_->DeleteFromCatalog(selection_.Items());
}

void TFormMain::ShowOrphanPage(const std::vector<std::string>& orphans) {
  // The paths are kept as bytes for the export; the list widget gets converted text for display
  // only.
  orphans_ = orphans;
  lbOrphans->clear();
  for (const std::string& p : orphans) lbOrphans->addItem(BytesToQString(p));
  ShowFileOperationPage(tsRemoveFromCatalog, "Catalog cleanup");
}

}  // namespace lodexa
