/*
 * Connects the catalog commands to the window. Menu items and links are passed on to
 * TCatalogCommands, which reaches the panels again through THost. A load is split in two: the file
 * is read on the job thread, and FinishLoad hands the result to the commands on the window thread.
 * Adding to a database lends the disk-search fields to an overlay; PrepareRun and FinishRun frame
 * the search that is started there, and the lent fields themselves mark that this state is on.
 * AddMenuItems has to run before RefreshActions and the menu of recent databases have an effect.
 */
#include "gui/catalog/catalog_mode.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <stdexcept>

#include "app/catalog_cli.h"
#include "app/search_params.h"
#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/bottom/bottom_pages.h"
#include "gui/catalog/open_catalog_dialog.h"
#include "gui/criteria/contents_panel.h"
#include "gui/criteria/criteria_pages.h"
#include "gui/fileops/file_operation_host.h"
#include "gui/results/results_model.h"
#include "gui/results/results_panel.h"
#include "gui/run/job_runner.h"
#include "gui/status/status_bar.h"
#include "gui/window_context.h"
#include "platform/folders.h"
#include "progress_panel.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {
// Qt takes a single ampersand in a menu text as the mark of a shortcut letter, so "a&b" has to be
// passed as "a&&b" to show as it is.
QString EscapeAmpersands(QString text) { return text.replace('&', "&&"); }
}  // namespace

// The window's side of the catalog commands.
class TCatalogMode::THost : public ICatalogHost {
 public:
  explicit THost(TCatalogMode& m) : m_(m), ctx_(m.ctx_) {}

  bool IsBusy() const override { return ctx_.Busy(); }
  void SetBusy(bool busy) override {
    ctx_.CatalogBusy = busy;
    // While the overlay has the fields, the criteria stay off even when a command ends;
    // CloseAddToDatabasePanel turns them on again.
    m_.panels_.Criteria.Widget()->setEnabled(!busy && !m_.AddingToDatabase());
    m_.RefreshActions();
  }
  void ShowProgress(const std::string& caption) override {
    // A cancel left over from an earlier action would otherwise stop this one at its first call of
    // ProgressCancelled.
    ctx_.State.ActionCancelRequested = false;
    ctx_.State.CancelRequested = false;
    ctx_.Progress->Start(BytesToQString(caption), 0);
  }
  void SetProgressText(const std::string& text) override {
    ctx_.Progress->Report(BytesToQString(text), 0, 0);
    ctx_.Status->SetText(TStatusBar::kActivity, BytesToQString(text));
  }
  bool ProgressCancelled() override {
    // The loops on the window thread behind the progress panel (cleanup) let "Cancel" be clicked
    // here; the folder-node builder asks too, without a panel, on every folder.
    if (ctx_.Progress->Active()) QCoreApplication::processEvents();
    return ctx_.State.ActionCancelRequested.load();
  }
  void HideProgress() override {
    ctx_.Progress->Finish();
    ctx_.Status->SetText(TStatusBar::kActivity, "");
  }
  void SetStateText(const std::string& text) override {
    ctx_.Status->SetText(TStatusBar::kState, text.empty() ? QString("Ready") : QString::fromStdString(text));
  }
  void SetStatusText(const std::string& text) override {
    ctx_.Status->SetText(TStatusBar::kActivity, BytesToQString(text));
  }
  void SetCaptionFileName(const std::string& name) override {
    if (m_.SetCaption) m_.SetCaption(BytesToQString(name));
  }
  void EnterDatabaseMode() override {
    if (m_.EnterRefineMode) m_.EnterRefineMode();
    m_.ShowDatabaseModeLinks();
    m_.RefreshActions();
  }
  // The results, the selection and the byte total are reset before the totals and statistics are
  // refreshed, so that the refresh does not work with values of the closed database.
  void LeaveDatabaseMode() override {
    m_.panels_.Results.ClearResults();
    m_.ForgetRemovedEntries();
    ctx_.State.SearchTotalBytes = 0;
    if (m_.RefreshTotals) m_.RefreshTotals();
    m_.panels_.Results.RefreshViewStatistics();
    m_.panels_.Criteria.ShowDiskPage();
    m_.ShowDatabaseModeLinks();
    m_.RefreshActions();
  }
  void OpenAddToDatabase(const std::string& caption, const std::string& parameters) override {
    m_.OpenAddToDatabasePanel(caption, parameters);
  }
  void ResetViewFilters() override { m_.panels_.Results.ResetViewFilters(); }
  void ResultsChanged() override {
    // The model gets the new row count first. The selection is dropped next, since it may still
    // name entries that have left the view.
    m_.panels_.Results.ResetRows(ctx_.State.ViewEntries.Count());
    m_.ForgetRemovedEntries();
    if (m_.RefreshTotals) m_.RefreshTotals();
    m_.panels_.Results.RefreshViewStatistics();
    m_.RefreshActions();
  }
  void RecentDatabasesChanged() override { m_.RebuildRecentDatabasesMenu(); }
  void HideRefineLink() override {
    // The totals decide the link: it shows only with disk results to refine.
  }
  void ShowOrphans(const std::vector<std::string>& fullPaths) override { m_.ShowOrphanPage(fullPaths); }
  void CloseOrphanPanel() override { m_.panels_.FileOps.Close(); }
  void AddMessagesPanelLine(const std::string& line) override {
    const std::string prefix = "Volume inactive: ";
    // The line "Volume inactive: /mnt/a" adds "/mnt/a" to the bottom page and still goes to the
    // messages as a whole. The match depends on the exact wording at the start of the line, so the
    // text and this prefix must change together.
    if (line.rfind(prefix, 0) == 0) m_.panels_.Bottom.AddInactiveVolume(BytesToQString(line.substr(prefix.size())));
    ctx_.ShowMessageLine(line);
  }
  bool ChooseSaveFile(std::string& fileName) override { return m_.ChooseSaveFile && m_.ChooseSaveFile(fileName); }
  bool ChooseDatabaseFile(std::string& fileName) override { return m_.ChooseDatabaseFileDialog(fileName); }

 private:
  TCatalogMode& m_;
  TWindowContext& ctx_;
};

TCatalogMode::TCatalogMode(TWindowContext& ctx, const TCatalogModePanels& panels, QMainWindow* window)
    : QObject(window), ctx_(ctx), panels_(panels), window_(window) {
  // The commands are given a reference to the host, so the host has to exist before them.
  host_ = std::make_unique<THost>(*this);
  commands_ = std::make_unique<TCatalogCommands>(ctx_.State, ctx_.Db, ctx_.Prompter, *host_);
  TCatalogOptions& o = commands_->Options;
  o.Compress = true;
  o.SnapshotsDirectory = AppSettingsPath();
  o.RecentFile = InSettings("recent_catalogs.ini");
  o.DesktopFolder = QStringToBytes(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  o.TempFolder = TempFolder();
  commands_->OpenWithAssociatedProgram = [this](const std::string& path) {
    return ctx_.Desktop.OpenWithAssociatedProgram(path);
  };
  // fileName goes both ways: it is the suggested name on entry and the chosen one on success, and
  // it stays unchanged when the dialog is cancelled. A name typed without an extension, such as
  // "music", comes back as "music.lodexa_catalog".
  ChooseSaveFile = [this](std::string& fileName) {
    QFileDialog dialog(window_, "Save database as...", BytesToQString(fileName), "Lodexa Catalogs (*.lodexa_catalog)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("lodexa_catalog");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = QStringToBytes(dialog.selectedFiles().first());
    return true;
  };

  // In database mode the Path column names the catalog of each entry.
  panels_.Results.Model()->PathText = [this](const TFileEntryX& e) {
    if (!ctx_.Db.DatabaseOpen) return BytesToQString(e.Path());
    return BytesToQString(AppendCatalogToPath(e, commands_->CatalogRanges()));
  };

  // "Add catalog" below "Close database / New disk search" on the refine page.
  bAddToDatabase = LinkLabel("Add catalog", "bAddToDatabase", nullptr);
  panels_.Criteria.AddRefineLink(bAddToDatabase);
  bAddToDatabase->hide();
  connect(bAddToDatabase, &QLabel::linkActivated, this, [this] { commands_->AddCatalogLink(); });

  // The "Add to database" overlay: the disk-search fields and run buttons move into it.
  panelAddToDatabase = Named(new TCaptionedPanel("Add to database", window), "panelAddToDatabase");
  // OpenAddToDatabasePanel finds this holder by its object name and expects the button layout as
  // the first item of the row, so a change here has to be made there too.
  auto* holder = Named(new QWidget(panelAddToDatabase), "addToDatabaseFields");
  auto* h = new QHBoxLayout(holder);
  h->setContentsMargins(0, 0, 0, 0);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch(1);
  h->addLayout(buttons);
  panelAddToDatabase->Body()->addWidget(holder, 1);
  panelAddToDatabase->hide();
  connect(panelAddToDatabase, &TCaptionedPanel::Closed, this, [this] {
    // A run started in the overlay ends in it.
    if (ctx_.DiskSearchRunning()) {
      // The panel hid itself before it emitted Closed, so refusing means showing it again.
      // FinishRun closes it when the run is over.
      panelAddToDatabase->show();
      return;
    }
    CloseAddToDatabasePanel();
  });

  // The cleanup's page of the file-operation panel.
  tsRemoveFromCatalog = Named(new QWidget, "tsRemoveFromCatalog");
  auto* v = new QVBoxLayout(tsRemoveFromCatalog);
  auto* caption = new QLabel("The following files will be removed from the catalog.", tsRemoveFromCatalog);
  v->addWidget(caption);
  lbOrphans = Named(new QListWidget(tsRemoveFromCatalog), "lbOrphans");
  lbOrphans->setMinimumSize(480, 200);
  caption->setBuddy(lbOrphans);
  lbOrphans->setAccessibleName(caption->text());
  v->addWidget(lbOrphans, 1);
  auto* row = new QHBoxLayout;
  auto* remove = Named(new QPushButton("Remove from catalog", tsRemoveFromCatalog), "bRemoveFromCatalog");
  auto* close = Named(new QPushButton("Close", tsRemoveFromCatalog), "bCloseOrphans");
  auto* exportList = Named(new QPushButton("Export", tsRemoveFromCatalog), "bExportOrphans");
  row->addWidget(remove);
  row->addWidget(close);
  row->addStretch(1);
  row->addWidget(exportList);
  v->addLayout(row);
  panels_.FileOps.AddPage(tsRemoveFromCatalog);
  connect(remove, &QPushButton::clicked, this, [this] { commands_->RemoveOrphans(); });
  connect(close, &QPushButton::clicked, &panels_.FileOps, &TFileOperationHost::Close);
  // The list is read when the button is clicked, so the export gets the orphans found last and not
  // those known when the page was built.
  connect(exportList, &QPushButton::clicked, this, [this] { commands_->ExportOrphans(orphans_); });
}

TCatalogMode::~TCatalogMode() = default;

void TCatalogMode::AddMenuItems(QMenu* file, QAction* before, QMenu* edit, QAction* after) {
  // Makes an action owned by the window and ties it to a method of this class; without `keys` it
  // gets no shortcut.
  auto action = [this](const QString& text, const char* name, void (TCatalogMode::*slot)(), const char* keys = nullptr) {
    auto* a = Named(new QAction(text, window_), name);
    if (keys) a->setShortcut(QKeySequence(keys));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  actNewDatabase_ = action("New database", "ActionNewDatabase", &TCatalogMode::NewDatabase);
  actOpenDatabase_ = action("Open database...", "ActionOpenDatabase", &TCatalogMode::OpenDatabase, "Ctrl+O");
  menuRecentDatabases_ = Named(new QMenu("Recent databases", window_), "menuRecentDatabases");
  actAppendDatabase_ = action("From existing catalog database", "ActionAppendDatabase", &TCatalogMode::AppendDatabase);
  auto* append = Named(new QMenu("Append", window_), "menuAppendDatabase");
  append->addAction(actAppendDatabase_);
  actSaveDatabase_ = action("Save database", "ActionSaveDatabase", &TCatalogMode::SaveDatabase, "Ctrl+S");
  actSaveDatabaseAs_ = action("Save database as...", "ActionSaveDatabaseAs", &TCatalogMode::SaveDatabaseAs);
  actCatalogCleanup_ = action("Catalog cleanup", "ActionCatalogCleanup", &TCatalogMode::CatalogCleanup);
  actCloseDatabase_ = action("Close database", "ActionCloseDatabase", &TCatalogMode::CloseDatabase);
  // Each insertion goes directly in front of `before`, so the order of these calls is the order in
  // the menu.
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

  actDeleteFromCatalog_ =
      action("Delete From Catalog", "ActionDeleteFromCatalog", &TCatalogMode::DeleteFromCatalog, "Ctrl+Del");
  const QList<QAction*> items = edit->actions();
  // An action can only be inserted in front of another, so the item that follows `after` is looked
  // up. When `after` is the last item or not in the menu (index -1), the new one goes to the end.
  const qsizetype at = items.indexOf(after);
  if (at >= 0 && at + 1 < items.size())
    edit->insertAction(items[at + 1], actDeleteFromCatalog_);
  else
    edit->addAction(actDeleteFromCatalog_);

  // Both return early until the menu items exist, so the present state is applied to them here.
  RebuildRecentDatabasesMenu();
  RefreshActions();
}

// There is no separate flag: lending the disk fields begins this state and taking them back ends
// it.
bool TCatalogMode::AddingToDatabase() const { return panels_.Criteria.DiskFieldsLent(); }

void TCatalogMode::ShowDatabaseModeLinks() { bAddToDatabase->setVisible(ctx_.Db.DatabaseOpen); }

void TCatalogMode::RefreshActions() {
  if (!actSaveDatabase_) return;
  const bool open = ctx_.Db.DatabaseOpen;
  actSaveDatabase_->setEnabled(open);
  actSaveDatabaseAs_->setEnabled(open);
  actCloseDatabase_->setEnabled(open);
  // Cleanup needs entries to check as well as an open database, so a new, empty one leaves it
  // disabled.
  actCatalogCleanup_->setEnabled(open && ctx_.Db.AllEntries.Count() > 0);
}

void TCatalogMode::RebuildRecentDatabasesMenu() {
  if (!menuRecentDatabases_) return;
  menuRecentDatabases_->clear();
  bool enabled = false;
  for (const std::string& path : commands_->RecentDatabases(&enabled)) {
    QAction* a = menuRecentDatabases_->addAction(EscapeAmpersands(BytesToQString(path)));
    // The path is copied into the handler because the list it comes from is gone after the loop.
    connect(a, &QAction::triggered, this, [this, path] {
      if (ctx_.Busy()) return;
      // The file may have gone since the menu was built. This is tested before the question about
      // unsaved changes, so that nobody has to answer it for a file that cannot be opened.
      if (!FileExists(path)) {
        ctx_.Prompter.ShowMessage("Could not find catalog " + path);
        return;
      }
      if (!commands_->AskUnsavedChanges()) return;
      OpenDatabaseFile(path, false);
    });
  }
  menuRecentDatabases_->setEnabled(enabled);
}

void TCatalogMode::ForgetRemovedEntries() {
  // Entries may have left the view: the selection goes (and with it the selection statistics and
  // the preview of the removed files).
  ctx_.Selection.Clear();
  // State.SelectedEntries is a separate copy of the selection and has to be emptied with it. The
  // signal comes last, when its receivers find both empty.
  ctx_.Selection.CopyTo(ctx_.State.SelectedEntries);
  ctx_.Status->SetText(TStatusBar::kSelection, "");
  emit panels_.Results.SelectionChanged();
}

// ---- The "Add to database" overlay -------------------------------------------------------------

void TCatalogMode::OpenAddToDatabasePanel(const std::string& caption, const std::string& parameters) {
  // A run started in the overlay may make a new database first: the overlay stays as it is.
  if (preparingRun_) return;
  TSearchFormState f;
  const TDateTime today = QDateToDateTime(QDate::currentDate());
  // Parameters that cannot be parsed do not keep the panel from opening; the fields are then
  // filled with what the form state holds at that point.
  try {
    ApplySearchParameters(f, parameters, today);
  } catch (const std::invalid_argument&) {
  }
  if (parameters.empty()) f.Recursive = true;
  TCriteriaPages& criteria = panels_.Criteria;
  criteria.Disk().Apply(f);
  panels_.Contents.SetTextAndRegex(BytesToQString(f.Contents), f.ContentsRegex);

  // The fields are lent once. When the overlay is already open, a further call changes just their
  // values and the caption.
  if (!AddingToDatabase()) {
    auto* holder = panelAddToDatabase->findChild<QWidget*>("addToDatabaseFields");
    auto* h = static_cast<QHBoxLayout*>(holder->layout());
    criteria.LendDiskFields(h, static_cast<QBoxLayout*>(h->itemAt(0)->layout()));
  }
  panelAddToDatabase->SetCaption(caption.empty() ? QString("Add to database") : BytesToQString(caption));
  // The lent fields sit in the overlay by now, so disabling the criteria widget does not disable
  // them.
  criteria.Widget()->setEnabled(false);
  criteria.SetRefineRunEnabled(false);
  panelAddToDatabase->adjustSize();
  panelAddToDatabase->resize(std::max(panelAddToDatabase->width(), criteria.Widget()->width() + 20),
                             panelAddToDatabase->height());
  panelAddToDatabase->ShowCentered();
  criteria.Disk().FocusField(TCriteriaFields::kFilename);
}

void TCatalogMode::CloseAddToDatabasePanel() {
  // Taking the fields back also makes AddingToDatabase false. If a catalog command is still busy
  // the criteria stay disabled here, and its SetBusy(false) enables them later.
  panels_.Criteria.TakeBackDiskFields();
  panelAddToDatabase->hide();
  panels_.Criteria.Widget()->setEnabled(!ctx_.CatalogBusy);
  panels_.Criteria.SetRefineRunEnabled(true);
}

void TCatalogMode::PrepareRun(const std::string& directoryText) {
  // An ordinary disk search passes through without any change; the same holds for FinishRun.
  if (!AddingToDatabase()) return;
  // The view shows this run's matches; the entries of the database stay.
  ctx_.State.ViewEntries.Clear();
  ctx_.State.SelectedEntries.Clear();
  // Makes OpenAddToDatabasePanel return at once while the commands prepare the run.
  preparingRun_ = true;
  commands_->BeginAddToDatabaseRun(directoryText);
  preparingRun_ = false;
  // Emptied a second time because the preparation can make a new database and change the view on
  // the way; what it left there must not mix with the matches of this run.
  ctx_.State.ViewEntries.Clear();
  ctx_.State.SelectedEntries.Clear();
  panels_.Results.ResetRows(0);
}

void TCatalogMode::FinishRun() {
  if (!AddingToDatabase()) return;
  // Runs while the fields are still lent, so the criteria behind the overlay are not enabled
  // before CloseAddToDatabasePanel puts the fields back.
  commands_->EndRun();
  ctx_.State.AddToDatabase = false;
  CloseAddToDatabasePanel();
  if (EnterRefineMode) EnterRefineMode();
  ShowDatabaseModeLinks();
  RefreshActions();
}

// ---- The folder tree's pop-up ----------------------------------------------------------------------

void TCatalogMode::AddTreeMenuItems(QMenu* menu, TTreeNode* node) {
  // The menu stays open without blocking: a node that left the tree meanwhile counts as none.
  auto live = [this, node]() -> TTreeNode* {
    // The addresses are compared without reading the node, so one that has been freed does no harm
    // here. The search covers the top level; a node further down counts as none.
    for (size_t i = 0; i < ctx_.Db.Tree.TopLevelCount(); ++i)
      if (ctx_.Db.Tree.TopLevel(i) == node) return node;
    return nullptr;
  };
  const bool catalogNode = commands_->CatalogNodeCommandsEnabled(node);
  // Opening the menu selects the node, which starts a filter rebuild: the commands test for a busy
  // window when chosen, not here.
  menu->addSeparator();
  auto add = [&](const QString& text, const char* name, bool enabled, std::function<void()> f) {
    QAction* a = Named(menu->addAction(text), name);
    a->setEnabled(enabled);
    // The function is copied into the connection, because it runs after this method has returned.
    // The callbacks hold their own copy of `live` for the same reason.
    connect(a, &QAction::triggered, this, [f] { f(); });
  };
  add("Insert new catalog", "ActionInsertNewCatalog", true, [this] { commands_->InsertNewCatalog(); });
  add("Update catalog", "ActionUpdateCatalog", catalogNode, [this, live] {
    if (TTreeNode* n = live()) commands_->UpdateCatalog(n);
  });
  add("Rename", "ActionRenameCatalog", catalogNode, [this, live] {
    if (TTreeNode* n = live()) commands_->RenameCatalog(n);
  });
  add("Delete", "ActionDeleteCatalog", catalogNode, [this, live] {
    if (TTreeNode* n = live()) commands_->DeleteCatalog(n);
    RefreshActions();
  });
  add("Move up", "ActionMoveCatalogUp", catalogNode, [this, live] {
    if (TTreeNode* n = live()) commands_->MoveCatalogUp(n);
  });
  add("Move down", "ActionMoveCatalogDown", catalogNode, [this, live] {
    if (TTreeNode* n = live()) commands_->MoveCatalogDown(n);
  });
  add("Convert to catalog", "ActionConvertToCatalog", !ctx_.Db.Catalogs.empty(),
      [this] { commands_->ConvertToCatalog(); });
  add("Fix Catalogs", "ActionFixCatalogs", ctx_.Db.DatabaseOpen, [this] { commands_->FixCatalogs(); });
}

// ---- Database commands -------------------------------------------------------------------------------

void TCatalogMode::NewDatabase() {
  if (ctx_.Busy()) return;
  commands_->NewDatabase();
  RefreshActions();
}

bool TCatalogMode::ChooseDatabaseFileDialog(std::string& fileName) {
  TOpenCatalogDialog dialog(*commands_, window_);
  if (dialog.exec() != QDialog::Accepted) return false;
  // fileName is written on acceptance alone, so the caller's value survives a cancelled dialog.
  fileName = dialog.FileName();
  return true;
}

void TCatalogMode::OpenDatabase() {
  if (ctx_.Busy()) return;
  // The question comes before the file dialog, and a refusal there ends the command with the open
  // database untouched.
  if (!commands_->AskUnsavedChanges()) return;
  std::string file;
  if (!ChooseDatabaseFileDialog(file)) return;
  OpenDatabaseFile(commands_->ResolveDatabaseName(file), false);
}

void TCatalogMode::AppendDatabase() {
  if (ctx_.Busy()) return;
  std::string file;
  if (!ChooseDatabaseFileDialog(file)) return;
  if (ctx_.Prompter.Ask("This will append records into the existing catalog. Continue?", TPromptButtons::OkCancel) !=
      TPromptAnswer::Ok)
    return;
  // Comes after the file has been chosen and the question answered, so that backing out at either
  // point leaves the catalogs as they are.
  commands_->ConvertToCatalog();
  OpenDatabaseFile(commands_->ResolveDatabaseName(file), true);
}

void TCatalogMode::SaveDatabase() {
  commands_->SaveDatabase();
  RefreshActions();
}

void TCatalogMode::SaveDatabaseAs() {
  commands_->SaveDatabaseAs();
  RefreshActions();
}

void TCatalogMode::CloseDatabase() {
  if (ctx_.Busy()) return;
  commands_->CloseDatabase();
  RefreshActions();
}

bool TCatalogMode::AllowsClose() {
  // While a catalog command runs, closing is refused without a question. Otherwise the answer
  // about unsaved changes decides.
  if (ctx_.CatalogBusy) return false;
  return commands_->AskUnsavedChanges();
}

// Starts the load and returns before it is done: true means that the job was started. Success or
// failure is told later by DatabaseLoadFinished.
bool TCatalogMode::OpenDatabaseFile(const std::string& fileName, bool append) {
  if (ctx_.Busy()) return false;
  commands_->BeginLoad(fileName);
  loading_ = true;
  // The file is read on the job thread; the database is installed on the window thread.
  struct TRead {
    TLoadedDatabase Loaded;
    TLoadResult Result;
  };
  // The job fills this object and the completion callback takes the database out of it. Shared
  // ownership keeps it alive between the two, after this method has returned.
  auto read = std::make_shared<TRead>();
  ctx_.Jobs->Start(
      [this, fileName, read](TJobRunner::TJob& job) {
        // The reader reports its text through this callback, which answers false once Cancel has
        // been pressed. It runs within the job, so holding `job` by reference is enough.
        read->Result = ReadDatabaseFile(fileName, read->Loaded, [this, &job](const std::string& text) {
          job.SetText(text);
          return !ctx_.State.ActionCancelRequested.load();
        });
      },
      [this, fileName, append, read] { FinishLoad(fileName, append, std::move(read->Loaded), read->Result); });
  return true;
}

void TCatalogMode::FinishLoad(const std::string& fileName, bool append, TLoadedDatabase&& loaded, TLoadResult result) {
  loading_ = false;
  // A read that ended while Cancel was pressed counts as cancelled.
  if (result.Ok() && ctx_.State.ActionCancelRequested.load()) result.Status = TLoadStatus::Cancelled;
  // Called for a failed or cancelled read too, so that the commands can finish what BeginLoad
  // began.
  const bool ok = commands_->FinishLoad(fileName, append, std::move(loaded), result);
  ctx_.State.ActionCancelRequested = false;  // the cancel belonged to this load only
  if (ok) {
    // Set before RefreshTotals, so that the refresh finds the size of the loaded database. After a
    // failed load the old total stays.
    ctx_.State.SearchTotalBytes = ctx_.Db.DatabaseTotalBytes;
    if (RefreshTotals) RefreshTotals();
  }
  ShowDatabaseModeLinks();
  RefreshActions();
  // Emitted last, when the links and actions already match the outcome, and with false for a
  // failed or cancelled load.
  emit DatabaseLoadFinished(ok);
}

// ---- Cleanup ------------------------------------------------------------------------------------------

void TCatalogMode::CatalogCleanup() {
  if (ctx_.Busy()) return;
  // The old orphans and inactive volumes go before the command starts, because the command can
  // report new ones through the host while it runs. The list it returns then replaces what
  // ShowOrphanPage may have stored.
  orphans_.clear();
  panels_.Bottom.ClearInactiveVolumes();
  orphans_ = commands_->CatalogCleanup().Orphans;
  panels_.Results.RepaintAll();
}

void TCatalogMode::DeleteFromCatalog() {
  if (ctx_.Busy()) return;
  commands_->DeleteFromCatalog(ctx_.Selection.Items());
}

void TCatalogMode::ShowOrphanPage(const std::vector<std::string>& orphans) {
  // The paths are kept as bytes beside the displayed text, since the export takes them from here
  // and not from the list widget.
  orphans_ = orphans;
  lbOrphans->clear();
  for (const std::string& p : orphans) lbOrphans->addItem(BytesToQString(p));
  panels_.FileOps.ShowPage(tsRemoveFromCatalog, "Catalog cleanup");
}

}  // namespace lodexa
