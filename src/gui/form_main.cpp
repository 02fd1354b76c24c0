/*
 * Builds the main window and joins its panels, which announce events by signals and callbacks
 * while the window decides what follows. TWindowContext carries what they share: the database, the
 * run state with its cancel flags, the busy flags and the options in force. A disk search goes
 * from DiskSearch to runs_, and its finish signal leads through AfterDiskSearch to
 * DiskSearchFinished. Options go from options_ through ApplyOptions into the context and the
 * panels. Settings opened before a session are applied again after it, so they win over the state
 * it restores.
 */
#include "form_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>
#include <stdexcept>

#include "app/catalog_cli.h"
#include "app/command_line.h"
#include "app/search_params.h"
#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/bottom/bottom_pages.h"
#include "gui/bottom/preview_panel.h"
#include "gui/bottom/thumbnails_page.h"
#include "gui/catalog/catalog_mode.h"
#include "gui/criteria/contents_panel.h"
#include "gui/criteria/criteria_history_panel.h"
#include "gui/criteria/criteria_pages.h"
#include "app/file_commands.h"
#include "gui/fileops/file_actions.h"
#include "gui/fileops/file_operation_host.h"
#include "gui/help/help_menu.h"
#include "gui/options/options_panel.h"
#include "app/desktop_integration.h"
#include "app/update_check.h"
#include "gui/results/results_model.h"
#include "gui/results/results_panel.h"
#include "app/session_file.h"
#include "base/line_file.h"
#include "gui/run/automation.h"
#include "gui/run/job_runner.h"
#include "gui/session_state.h"
#include "gui/run/search_runs.h"
#include "gui/status/finished_notice.h"
#include "gui/status/messages_panel.h"
#include "gui/status/status_bar.h"
#include "gui/tree/folder_panel.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "progress_panel.h"
#include "qt_services.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {
// The whole file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves `out` untouched.
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
}  // namespace

// A null prompter or desktop makes the window create and own a Qt one; an object passed in stays
// the caller's and must outlive the window. The order below matters: the context comes first, then
// the services it points to, then the panels, where a later one takes references to earlier ones.
TFormMain::TFormMain(IPrompter* prompter, IDesktopServices* desktop, QWidget* parent) : QMainWindow(parent) {
  setObjectName("FormMain");
  baseCaption_ = "Lodexa";
  setWindowTitle(baseCaption_);
  if (!prompter) {
    auto own = std::make_unique<TQtPrompter>(this);
    // The option "Display error and other messages": messages as lines of the Messages panel.
    own->MessagesPanel = [this](const std::string& text) {
      // The lambda uses ctx_, which is created further down, so no message may be shown before
      // that. False leaves the message to the prompter's usual way.
      if (!ctx_->DisplayMessagesInPanel) return false;
      ctx_->ShowMessageLine(text);
      return true;
    };
    prompter = own.get();
    ownPrompter_ = std::move(own);
  }
  if (!desktop) {
    ownDesktop_ = std::make_unique<TQtDesktopServices>();
    desktop = ownDesktop_.get();
  }
  ctx_ = std::make_unique<TWindowContext>(*prompter, *desktop);
  TWindowContext& ctx = *ctx_;
  ctx.Db.ShowMessage = [this](const std::string& m) { ctx_->Prompter.ShowMessage(m); };
  ctx.SnapshotsDirectory = AppSettingsPath();
  // Kept as a replaceable function. The finish handlers in Wire test it for empty before calling,
  // and an empty one counts as not in front.
  ApplicationInFront = [] { return QApplication::activeWindow() != nullptr; };

  // Window-wide services first, then the panels.
  status_ = new TStatusBar(statusBar());
  progress_ = new TProgressPanel(this);
  jobs_ = new TJobRunner(*status_, *progress_, this);
  // The services are published before the panels are built, because the panels receive the context
  // in their constructors.
  ctx.Status = status_;
  ctx.Progress = progress_;
  ctx.Jobs = jobs_;
  // Busy reads criteria_, jobs_ and runs_, which do not exist yet. A panel may keep this callback
  // but must not call it while it is being constructed.
  ctx.Busy = [this] { return Busy(); };
  ctx.DiskSearchRunning = [this] { return DiskSearchRunning(); };
  fileOps_ = new TFileOperationHost(this);
  messages_ = new TMessagesPanel(this);
  notice_ = new TFinishedNotice(this);
  criteria_ = new TCriteriaPages(ctx, *fileOps_, this);
  contents_ = new TContentsPanel(ctx, this);
  results_ = new TResultsPanel(ctx, this);
  folders_ = new TFolderPanel(ctx, this);
  bottom_ = new TBottomPages(this);
  preview_ = new TPreviewPanel(ctx, *bottom_, *contents_, this);
  catalog_ = new TCatalogMode(ctx, {*criteria_, *contents_, *results_, *fileOps_, *bottom_}, this);
  // The runs take the catalog as well as the other panels, so they come after it. The destructor
  // deletes in the opposite order.
  runs_ = new TSearchRuns(ctx, {*criteria_, *contents_, *results_, *folders_, *bottom_, *catalog_}, this);
  files_ = new TFileActions(ctx, *results_, *fileOps_, this);
  history_ = new TCriteriaHistoryPanel(ctx.Prompter, InSettings("lodexa_search_criteria.ini"), this);
  history_->ReadText = [this] { return CriteriaText(); };
  history_->ApplyText = [this](const std::string& text) { ApplyCriteriaText(text); };
  history_->FocusFilename = [this] {
    criteria_->FocusField(TCriteriaFields::kFilename);
  };
  automation_ = std::make_unique<TAutomation>();
  // These two callbacks need bottom_ and messages_, and they are set late. Panel constructors must
  // not count on them.
  ctx.Log = [this](const std::string& line) { bottom_->AddLogLine(line); };
  ctx.ShowMessageLine = [this](const std::string& line) { messages_->Add(BytesToQString(line)); };
  fileOps_->SetDefaultFocus(results_->View());
  options_ = new TOptionsPanel(ctx.Prompter, this);
  options_->ShellStatus = [] {
    std::vector<std::pair<std::string, bool>> lines;
    // Each status line becomes a pair of text and state, the text being the group and its message
    // joined by a colon.
    for (const TShellStatusLine& l : ShellIntegrationStatus(DefaultDesktopPlaces()))
      lines.emplace_back(l.Group + ": " + l.Text, l.Registered);
    return lines;
  };
  options_->ShellRegister = [](bool on) { return RegisterExtensions(on, DefaultDesktopPlaces()).Problems; };
  ctx.CustomizeDirectoryGroups = [this] { options_->OpenPage(TOptionsPanel::TPage::DirectoryGroups, false); };
  ctx.CreateDirectoryGroup = [this](const std::string& name, const std::string& lines) {
    return options_->CreateGroup(name, lines);
  };

  // Wire comes last, so signals sent while the layout and menus are being filled do not reach the
  // window's handlers.
  BuildLayout();
  BuildMenus();
  BuildShortcuts();
  Wire();
  status_->SetText(TStatusBar::kState, "Ready");
  resize(1280, 800);
}

TFormMain::~TFormMain() {
  // The workers first (a run still going is cancelled and waited for), then the panels, while the
  // context they use is still there.
  jobs_->Abandon();
  runs_->Shutdown();
  // The text cache is trimmed (or cleared, when the option says so) when the window goes.
  if (ctx_->ContentsUsed || ctx_->Extract.ClearCacheOnExit) CacheMaintenanceOnExit(ctx_->Extract);
  // The splitter took over the view, so the view outlives results_. It lets go of the model first,
  // so that it is not left pointing at one that goes away with the panel.
  results_->View()->setModel(nullptr);
  folders_->Detach();
  // Reverse order of creation, so a panel goes before those it refers to. The children not deleted
  // here go with the QWidget base, after the members and thus after ctx_, so their destructors
  // must not use the context.
  delete files_;
  delete runs_;
  delete catalog_;
  delete preview_;
  delete bottom_;
  delete folders_;
  delete results_;
  delete contents_;
  delete criteria_;
  delete jobs_;
}

void TFormMain::BuildLayout() {
  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(4, 4, 4, 0);
  auto* top = new QHBoxLayout;
  top->addWidget(criteria_->Widget(), 3);
  // The filter row and the preview switch belong to other panels but are shown inside the contents
  // panel.
  contents_->AddRow(results_->FilterRow());
  contents_->AddRow(preview_->ToggleRow());
  top->addWidget(contents_->Widget(), 2);
  v->addLayout(top);

  // Two nested splitters: the outer one stacks the upper area over the bottom pages, the inner one
  // sets the folder tree beside the results.
  splitMain_ = Named(new QSplitter(Qt::Vertical, central), "splitterMain");
  splitResults_ = Named(new QSplitter(Qt::Horizontal, splitMain_), "splitterResults");
  splitResults_->addWidget(folders_->Widget());
  splitResults_->addWidget(results_->View());
  splitResults_->setStretchFactor(0, 1);
  splitResults_->setStretchFactor(1, 4);
  // These sizes are starting proportions, which RestoreState may replace. When the window grows,
  // the stretch factors share out the extra width, one part to the tree and four to the list.
  splitResults_->setSizes({240, 900});
  splitMain_->addWidget(splitResults_);
  splitMain_->addWidget(bottom_->Widget());
  splitMain_->setStretchFactor(0, 5);
  splitMain_->setStretchFactor(1, 1);
  splitMain_->setSizes({520, 110});
  v->addWidget(splitMain_, 1);
  setCentralWidget(central);
}

void TFormMain::BuildMenus() {
  QMenu* file = Named(menuBar()->addMenu("&File"), "menuFile");
  actSaveResults_ = Named(file->addAction("Save Results to CSV", this, &TFormMain::SaveResultsToCsv), "ActionSaveResults");
  file->addSeparator();
  Named(file->addAction("Save search parameters...", history_, &TCriteriaHistoryPanel::SaveParameters),
        "ActionSaveSearchParameters");
  Named(file->addAction("Load search parameters...", history_, &TCriteriaHistoryPanel::LoadParameters),
        "ActionLoadSearchParameters");
  // Takes the method as a member pointer, so the history items differ just in text, name, keys and
  // target.
  auto historyItem = [this, file](const char* text, const char* name, const char* keys, void (TCriteriaHistoryPanel::*f)()) {
    QAction* a = Named(file->addAction(text, history_, f), name);
    // The keys are the window's shortcuts; the menu only shows them.
    a->setShortcut(QKeySequence(keys));
    // BuildShortcuts claims the same keys for the window. With window scope here too, a key such
    // as Alt+Left would be ambiguous and Qt would run neither of them.
    a->setShortcutContext(Qt::WidgetShortcut);
  };
  historyItem("This session search parameters: Back", "ActionCriteriaBack", "Alt+Left", &TCriteriaHistoryPanel::Back);
  historyItem("This session search parameters: Forward", "ActionCriteriaForward", "Alt+Right",
              &TCriteriaHistoryPanel::Forward);
  // No key is set here; the text itself names Alt+Down, which BuildShortcuts handles because it
  // has a second meaning in the Directory field.
  historyItem("All sessions: Push current search parameters (Alt+Down)", "ActionCriteriaPush", "",
              &TCriteriaHistoryPanel::Push);
  historyItem("All sessions: Browse search parameters", "ActionCriteriaBrowse", "Alt+Up", &TCriteriaHistoryPanel::Browse);
  file->addSeparator();
  QAction* newSession = Named(file->addAction("New session", this, &TFormMain::NewSession), "ActionNewSession");
  newSession->setShortcut(QKeySequence("Ctrl+N"));
  file->addSeparator();
  Named(file->addAction("Exit", this, &QWidget::close), "ActionExit");

  QMenu* edit = Named(menuBar()->addMenu("&Edit"), "menuEdit");
  actCopyFilenames_ = Named(edit->addAction("Copy filenames", this, &TFormMain::CopyFilenames), "ActionCopyFilenames");
  actCopyFilenames_->setShortcut(QKeySequence("Ctrl+L"));
  QAction* selectAll = Named(edit->addAction("Select all", this, &TFormMain::SelectAllResults), "ActionSelectAll");
  selectAll->setShortcut(QKeySequence("Ctrl+A"));
  QAction* clear = Named(edit->addAction("Clear all filters", this, &TFormMain::ClearAllFilters), "ActionClearAllFilters");
  clear->setShortcut(QKeySequence("Ctrl+Shift+Backspace"));
  catalog_->AddMenuItems(file, actSaveResults_, edit, actCopyFilenames_);
  // The lookup by name finds only actions that already exist, so the catalog adds its menu items
  // before this line. Otherwise the shared action would be null.
  files_->SetSharedActions(actCopyFilenames_, findChild<QAction*>("ActionDeleteFromCatalog"));
  files_->AddMenuItems(edit, clear);

  QMenu* tools = Named(menuBar()->addMenu("&Tools"), "menuTools");
  Named(tools->addAction("Group by size (Spot Duplicates)", results_, &TResultsPanel::GroupBySize),
        "ActionSpotDuplicates");

  QMenu* options = Named(menuBar()->addMenu("&Options"), "menuOptions");
  // The option pages; the checkable items below change the same options as the pages.
  const std::pair<const char*, TOptionsPanel::TPage> pages[] = {
      {"Directory groups", TOptionsPanel::TPage::DirectoryGroups}, {"Safe Extensions", TOptionsPanel::TPage::SafeExtensions},
      {"Listing Options", TOptionsPanel::TPage::Listing},          {"Shell Options", TOptionsPanel::TPage::Shell},
      {"External Tools", TOptionsPanel::TPage::ExternalTools},     {"Advanced Options", TOptionsPanel::TPage::Advanced}};
  // The page is copied into the lambda by an initializer, since C++17 does not let a lambda
  // capture a structured binding directly.
  for (const auto& [caption, page] : pages)
    options->addAction(caption, this, [this, page = page] { options_->OpenPage(page); })
        ->setObjectName(QString("ActionOptions_") + TOptionsPanel::PageCaption(page));
  options->addSeparator();
  // The object names given here are looked up again by ApplyOptions to set the ticks, so the two
  // places must agree.
  auto option = [this, options](const char* text, const char* name, std::function<void(bool)> set) {
    QAction* a = Named(options->addAction(text), name);
    a->setCheckable(true);
    connect(a, &QAction::toggled, this, set);
  };
  // The three switches write twice: into the context, so that the change holds at once, and into
  // the settings, so that the options pages and the saved file follow.
  option("Search In Binary Files", "cbSearchBinary", [this](bool on) {
    ctx_->SearchBinary = on;
    options_->Update([on](TAppSettings& s) { s.SearchBinary = on; });
  });
  option("Search for text in PDF files", "cbSearch_PDF", [this](bool on) {
    ctx_->Extract.PdfText = on;
    options_->Update([on](TAppSettings& s) { s.SearchPdf = on; });
  });
  option("Search for text in Word and Excel files (.doc, .docx, .xls, .xlsx files)", "cbSearch_DOC_XLS", [this](bool on) {
    ctx_->Extract.OfficeText = on;
    options_->Update([on](TAppSettings& s) { s.SearchOffice = on; });
  });

  actCancelSearch_ = Named(new QAction("Cancel search", this), "Action_CancelSearch");
  // Disabled until a run enables it, and a disabled action does not claim its shortcut. Escape
  // therefore stays free for other widgets while nothing is running.
  actCancelSearch_->setShortcut(QKeySequence(Qt::Key_Escape));
  actCancelSearch_->setEnabled(false);
  connect(actCancelSearch_, &QAction::triggered, this, &TFormMain::CancelSearchAction);
  // The action sits in no menu, so it is added to the window itself; without that its shortcut
  // would not work.
  addAction(actCancelSearch_);
  runs_->SetRunActions(actCancelSearch_, actSaveResults_);

  // Help: "Check for Updates..." and "About" (the update check's own object, named "HelpMenu").
  (new THelpMenu(ctx_->Prompter, ctx_->Desktop, this))->AddTo(menuBar());
}

void TFormMain::BuildShortcuts() {
  // The shortcuts are children of the window and work wherever the focus is inside it.
  auto key = [this](const char* seq, std::function<void()> f) {
    connect(new QShortcut(QKeySequence(seq), this), &QShortcut::activated, this, f);
  };
  // Builds a handler for one field. The field is captured by value because the handler outlives
  // this call. During a disk search the key does nothing.
  auto focus = [this](TCriteriaFields::TField field) {
    return [this, field] {
      if (!DiskSearchRunning()) criteria_->FocusField(field);
    };
  };
  key("Ctrl+1", focus(TCriteriaFields::kFilename));
  key("Ctrl+2", focus(TCriteriaFields::kDirectory));
  key("Ctrl+3", focus(TCriteriaFields::kSize));
  for (const char* k : {"Ctrl+5", "Ctrl+R", "Ctrl+Shift+F"})
    key(k, [this] { results_->FocusFilter(); });
  key("Ctrl+4", [this] { contents_->FocusContents(); });
  key("Alt+Left", [this] { history_->Back(); });
  key("Alt+Right", [this] { history_->Forward(); });
  key("Alt+Up", [this] { history_->Browse(); });
  key("Alt+Down", [this] {
    // In the disk Directory field the key opens the directory-group menu instead.
    QWidget* focus = QApplication::focusWidget();
    // The field is recognised by its object name, so renaming the widget would make Alt+Down push
    // the criteria there too. While the refine page is shown the key pushes as usual.
    if (focus && focus->objectName() == "edtDirectoryEdit" && !criteria_->RefineShown()) {
      criteria_->Disk().ShowGroupMenu();
      return;
    }
    history_->Push();
  });
  for (const char* k : {"Shift+F3", "F4"})
    key(k, [this] { preview_->TogglePreview(); });
  key("Ctrl+Tab", [this] { results_->View()->setFocus(); });
  key("Ctrl+T", [this] { folders_->FocusFilter(); });
  key("Ctrl+Shift+Up", [this] { bottom_->Resize(20); });
  key("Ctrl+Shift+Down", [this] { bottom_->Resize(-20); });
}

void TFormMain::Wire() {
  // Options.
  connect(options_, &TOptionsPanel::OptionsChanged, this, [this] { ApplyOptions(false); });
  connect(options_, &TOptionsPanel::Accepted, this, [this] { ApplyOptions(true); });
  connect(options_, &TOptionsPanel::GroupsChanged, this, [this] {
    ctx_->DirectoryGroups = options_->Settings().DirectoryGroups;
    criteria_->RebuildGroupMenus();
  });
  // The window is the context object of this connection, so Qt drops it when the window goes,
  // although the application lives on.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) OnApplicationActivated();
  });

  // Criteria and contents.
  connect(criteria_, &TCriteriaPages::DiskSearchRequested, this, &TFormMain::DiskSearch);
  connect(criteria_, &TCriteriaPages::RefineRequested, this, [this] { RefineRun(TRefineSender::RunButton); });
  connect(criteria_, &TCriteriaPages::PauseClicked, this, &TFormMain::TogglePause);
  connect(criteria_, &TCriteriaPages::CancelClicked, this, &TFormMain::CancelRun);
  connect(criteria_, &TCriteriaPages::EnterRefineRequested, this, &TFormMain::EnterRefineMode);
  connect(criteria_, &TCriteriaPages::LeaveRefineRequested, this, &TFormMain::LeaveRefineMode);
  connect(criteria_, &TCriteriaPages::ExportRequested, this, &TFormMain::SaveResultsToCsv);
  connect(criteria_, &TCriteriaPages::FieldKeyPressed, preview_, &TPreviewPanel::RestartTimer);
  connect(contents_, &TContentsPanel::RunRequested, this, [this] {
    // The contents field belongs to both pages: the run of the page shown.
    if (criteria_->RefineShown())
      RefineRun(TRefineSender::RunButton);
    else
      DiskSearch();
  });
  connect(contents_, &TContentsPanel::CriteriaChanged, preview_, &TPreviewPanel::RestartTimer);
  connect(contents_, &TContentsPanel::ReplaceFinished, this, [this] {
    results_->RepaintAll();
    preview_->RestartTimer();
  });

  // Results.
  connect(results_, &TResultsPanel::FilterRebuildRequested, runs_, &TSearchRuns::FilterRebuild);
  connect(results_, &TResultsPanel::SelectionChanged, this, [this] {
    preview_->SelectionMoved();
    preview_->RestartTimer();
    contents_->UpdateReplaceBar();
  });
  connect(results_, &TResultsPanel::SortFinished, this, &TFormMain::RebuildFinished);
  // Grouping by size is followed by a refine run with its own sender value, which lets the run
  // tell it from a click on the run button.
  connect(results_, &TResultsPanel::DuplicatesGrouped, this, [this] { RefineRun(TRefineSender::Duplicates); });
  connect(results_, &TResultsPanel::DragStarted, preview_, &TPreviewPanel::DragStarted);
  connect(results_, &TResultsPanel::DragEnded, preview_, &TPreviewPanel::DragEnded);
  connect(results_, &TResultsPanel::MouseReleased, preview_, &TPreviewPanel::MouseReleased);

  // Folder tree.
  connect(folders_, &TFolderPanel::FolderChosen, this, [this](const QString& folder, bool refine) {
    // The directory is set before the run, because the refine run takes its criteria from the
    // page. Without `refine` the field is filled and nothing runs.
    criteria_->Refine().SetDirectory(folder);
    if (refine) RefineRun(TRefineSender::FolderTree);
  });
  connect(folders_, &TFolderPanel::AllFoldersChosen, this, [this] {
    criteria_->Refine().SetDirectory("");
    RefineRun(TRefineSender::FolderTree);
  });
  connect(folders_, &TFolderPanel::FolderListChosen, this, [this](const QString& folder) {
    criteria_->Refine().SetDirectory(folder);
    // This choice also brings up the refine page and then runs as if its button had been clicked.
    EnterRefineMode();
    RefineRun(TRefineSender::RunButton);
  });
  connect(folders_, &TFolderPanel::TreeMenuAboutToShow, catalog_, &TCatalogMode::AddTreeMenuItems);

  // Preview, progress, catalog.
  connect(preview_, &TPreviewPanel::TimerFired, this,
          [this] { results_->RefreshSelectionStatistics(DiskSearchRunning()); });
  connect(preview_, &TPreviewPanel::Finished, this, &TFormMain::PreviewFinished);
  connect(progress_, &TProgressPanel::CancelRequested, this, [this] {
    // One Cancel button serves several kinds of work, so every kind is told: the action flag that
    // file commands watch, the run state, and the preview.
    ctx_->State.ActionCancelRequested = true;
    ctx_->State.RequestCancel();
    preview_->Cancel();
  });
  // The catalog reaches the window through these callbacks. They are set here, after runs_ exists,
  // since RefreshTotals goes to it.
  catalog_->EnterRefineMode = [this] { EnterRefineMode(); };
  catalog_->RefreshTotals = [this] { runs_->RefreshTotals(); };
  catalog_->SetCaption = [this](const QString& name) {
    setWindowTitle(name.isEmpty() ? baseCaption_ : baseCaption_ + " - " + name);
  };
  connect(catalog_, &TCatalogMode::DatabaseLoadFinished, this, &TFormMain::DatabaseLoadFinished);

  // Runs.
  connect(runs_, &TSearchRuns::DiskSearchStarted, this, [this] {
    // While results are being added to a database the caption is left alone, so it can keep naming
    // the database.
    if (!catalog_->AddingToDatabase())
      setWindowTitle(baseCaption_ + " - Disk results: " + criteria_->Disk().Directory());
  });
  connect(runs_, &TSearchRuns::DiskSearchFinished, this, [this] {
    notice_->RunEnded(ApplicationInFront && ApplicationInFront());
    contents_->UpdateReplaceBar();
    // The follow-up work comes before the window's own signal, so whoever waits for
    // DiskSearchFinished finds the located row selected and the automation output already
    // attempted.
    AfterDiskSearch();
    emit DiskSearchFinished();
  });
  connect(runs_, &TSearchRuns::RefineViewReady, preview_, &TPreviewPanel::RestartTimer);
  connect(runs_, &TSearchRuns::RefineFinished, this, [this] {
    notice_->RunEnded(ApplicationInFront && ApplicationInFront());
    contents_->UpdateReplaceBar();
    // Sorting and refining both end in RebuildFinished, so a listener needs just the one signal
    // for a rebuilt list.
    emit RebuildFinished();
  });
  // Completes a close that closeEvent refused while a disk search was running.
  connect(runs_, &TSearchRuns::CloseWhenDone, this, &QWidget::close);

  // The thumbnails' pop-up acts on its picture like the list's commands.
  TThumbnailsPage& thumbs = preview_->Thumbnails();
  connect(&thumbs, &TThumbnailsPage::OpenRequested, this,
          [this](const QString& path) { files_->Commands().OpenFiles({QStringToBytes(path)}); });
  connect(&thumbs, &TThumbnailsPage::LocateRequested, this,
          [this](const QString& path) { ctx_->Desktop.ShowItems({QStringToBytes(path)}); });
  connect(&thumbs, &TThumbnailsPage::LocateInLodexaRequested, this,
          [this](const QString& path) { LocateInNewWindow(QStringToBytes(path)); });
  connect(files_, &TFileActions::LocateInLodexaRequested, this,
          [this](const QString& path) { LocateInNewWindow(QStringToBytes(path)); });

  // File operations.
  connect(files_, &TFileActions::EntriesChanged, this, [this] {
    contents_->UpdateReplaceBar();
    preview_->RestartTimer();
  });
}

// ---- Commands -----------------------------------------------------------------------------------------

void TFormMain::DiskSearch() {
  // A request that arrives while the window is busy adds nothing to the history. It is still
  // passed on, and the runs decide what to do with it.
  if (!Busy()) history_->SearchStarted();
  runs_->DiskSearch();
}

std::string TFormMain::CriteriaText() const {
  // The contents text and its regex switch live in another panel, so they are merged into the form
  // before it is turned into text.
  TSearchFormState form = criteria_->Disk().Read();
  const TContentsCriteria contents = contents_->Criteria();
  form.Contents = contents.Text;
  form.ContentsRegex = contents.Regex;
  return GetFormSearchParametersText(form);
}

void TFormMain::ApplyCriteriaText(const std::string& text) {
  // Starts from the fields as they are and lets the text change them. The current date is passed
  // along for the date criteria.
  TSearchFormState form = criteria_->Disk().Read();
  try {
    ApplySearchParameters(form, text, QDateToDateTime(QDate::currentDate()));
  } catch (const std::invalid_argument&) {
    // A damaged date type: the fields read before it are set.
  }
  // The form is split again between the two panels, the reverse of CriteriaText.
  criteria_->Disk().Apply(form);
  contents_->SetTextAndRegex(BytesToQString(form.Contents), form.ContentsRegex);
}

// Hands the criteria to a second process through a parameter file in the settings folder. If the
// file cannot be written, no window is started. The file is the last argument; for a plain new
// session it is therefore also the first, which is where ApplyStartArguments looks for a parameter
// file.
void TFormMain::StartNewWindow(std::vector<std::string> arguments) {
  const std::string file = InSettings("temp.lodexa");
  if (!history_->WriteParametersFile(file)) return;
  arguments.push_back(file);
  const std::string self = QStringToBytes(QApplication::applicationFilePath());
  if (!ctx_->Desktop.RunProgram(self, arguments)) ctx_->Prompter.ShowMessage("Could not start " + self);
}

void TFormMain::NewSession() { StartNewWindow({}); }

void TFormMain::LocateInNewWindow(const std::string& path) { StartNewWindow({"locatefile=" + path}); }

void TFormMain::AfterDiskSearch() {
  if (!locateName_.empty()) {
    // The name is taken and cleared before use, so it serves one search. A later search does not
    // jump to that row again.
    const std::string name = locateName_;
    locateName_.clear();
    results_->SelectRowNamed(name);
  }
  if (!automation_->Active) return;
  // The output uses the contents criteria and options in force at the end of the search, not a
  // copy made when it began.
  TPreviewSettings settings;
  const TContentsCriteria criteria = contents_->Criteria();
  settings.Text = criteria.Text;
  settings.RegularExpression = criteria.Regex;
  settings.CaseSensitive = criteria.CaseSensitive;
  settings.WholeWords = criteria.WholeWords;
  settings.SearchBinary = ctx_->SearchBinary;
  settings.SearchPdf = ctx_->Extract.PdfText;
  TPreviewHost host;
  host.ExtractText = MakeTextExtractor(ctx_->Extract);
  host.Message = [this](const std::string& m) { ctx_->Log(m); };
  std::string error;
  if (!automation_->WriteOutput(ctx_->State.ViewEntries, settings, host, error)) {
    // Nobody may be there to read a message box: standard error and the Log.
    std::fprintf(stderr, "lodexa: %s\n", error.c_str());
    ctx_->Log(error);
    // A failed output returns before the automatic close, so the window stays open with the
    // results.
    return;
  }
  if (automation_->CloseAfterwards()) {
    results_->ClearResults();
    // The close is posted instead of called, because this code still runs inside the signal of
    // runs_. The remaining handlers finish first.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}
// The commands below just forward to the panel that does the work, which gives menus, signals and
// callers one place to reach them.
void TFormMain::TogglePause() { runs_->TogglePause(); }
void TFormMain::CancelRun() { runs_->CancelRun(); }
void TFormMain::RefineRun(TRefineSender sender) { runs_->RefineRun(sender); }
void TFormMain::SortByColumn(int column) { results_->SortByColumn(column); }
void TFormMain::SelectAllResults() { results_->SelectAll(); }
void TFormMain::CopyFilenames() { results_->CopyFilenames(); }
void TFormMain::SaveResultsToCsv() { results_->SaveResultsToCsv(); }
void TFormMain::ShowAllFolders() { folders_->ShowAllFolders(); }
void TFormMain::OpenTreeFolder() { folders_->OpenFolder(); }
void TFormMain::CopyTreePath() { folders_->CopyPath(); }
void TFormMain::TerminalInTreeFolder() { folders_->TerminalInFolder(); }
bool TFormMain::OpenDatabaseFile(const std::string& fileName, bool append) {
  return catalog_->OpenDatabaseFile(fileName, append);
}

void TFormMain::CancelSearchAction() {
  if (!DiskSearchRunning()) return;
  // An open panel keeps Escape from cancelling the search behind it: a hint names the panel and
  // the run goes on. Only direct children of the window are looked at.
  for (TCaptionedPanel* p : findChildren<TCaptionedPanel*>(Qt::FindDirectChildrenOnly)) {
    if (p->isVisible()) {
      ctx_->Prompter.ShowHint(QStringToBytes(p->Caption() + " is open"));
      return;
    }
  }
  CancelRun();
}

void TFormMain::EnterRefineMode() {
  // The page is told whether a database is open before the catalog updates its links for that
  // mode.
  criteria_->ShowRefinePage(ctx_->Db.DatabaseOpen);
  catalog_->ShowDatabaseModeLinks();
}

void TFormMain::LeaveRefineMode() {
  // Ignored while anything is going on, since leaving may close the database that the work is
  // using.
  if (Busy()) return;
  if (ctx_->Db.DatabaseOpen) {
    catalog_->CloseDatabase();  // asks about unsaved changes; shows the disk-search page when closed
    return;
  }
  criteria_->ShowDiskPage();
}

void TFormMain::ClearAllFilters() {
  criteria_->ClearAllFilters();
  contents_->ClearFilters();
}

void TFormMain::ApplyDirectoryGroupEntry(const QString& caption) {
  // Emits the signal on the disk page's behalf, so the entry takes the same path as one chosen in
  // that page.
  emit criteria_->Disk().DirectoryGroupChosen(caption);
}

bool TFormMain::OpenDatabaseArgument(const std::string& argument, const std::string& currentFolder) {
  // The extension is looked for in any letter case and anywhere in the argument. True means that
  // the argument was accepted and the file exists; the opening itself comes half a second later
  // and may still fail.
  if (LowerAscii(argument).find(".lodexa_catalog") == std::string::npos) return false;
  const std::string path = CatalogArgumentPath(argument, currentFolder);
  if (!FileExists(path)) return false;
  QTimer::singleShot(500, this, [this, path] { OpenDatabaseFile(path, false); });
  return true;
}

// Handles the first argument as a catalog, a parameter file or a folder, then the switches, then
// "locatefile". Later steps overwrite fields set by earlier ones, so a criteria switch wins over a
// loaded parameter file. At most one search is started, at the end.
void TFormMain::ApplyStartArguments(const std::vector<std::string>& args, const std::string& currentFolder) {
  if (args.empty()) return;
  const TCommandLine cmd(args);
  const std::string first = args.front();
  auto absolute = [&currentFolder](const std::string& p) {
    // With "/home/u" as the current folder, "a.lodexa" becomes "/home/u/a.lodexa"; with "/" it
    // becomes "/a.lodexa", without a double slash. Empty and absolute paths are returned
    // unchanged.
    return p.empty() || p.front() == '/' ? p : currentFolder + (EndsWith(currentFolder, "/") ? "" : "/") + p;
  };
  // The catalog test must come first, because ".lodexa_catalog" also contains the ".lodexa" that
  // the next test looks for.
  if (OpenDatabaseArgument(first, currentFolder)) {
    // Opens a moment later.
  } else if (LowerAscii(first).find(".lodexa") != std::string::npos && first.find('=') == std::string::npos) {
    history_->LoadParametersFile(absolute(first));
  } else if (first.find('=') == std::string::npos && DirectoryExists(absolute(first))) {
    const std::string folder = RemoveTrailingDelim(absolute(first));
    criteria_->Disk().SetDirectory(BytesToQString(folder));
    setWindowTitle(baseCaption_ + " - " + BytesToQString(folder));
  }
  // Criteria switches fill the fields and ask for a search; "search" asks for one with the fields
  // as they are; so does an automation output path.
  const std::string text = GenerateStringFromCommandLineParameters(cmd, [] { return GetLocalDrives(); });
  if (!text.empty()) ApplyCriteriaText(text);
  std::string error;
  *automation_ = TAutomation::FromCommandLine(cmd, args, currentFolder, error);
  // An error in the automation arguments is reported but does not end the start; other arguments
  // can still ask for a search.
  if (!error.empty()) {
    std::fprintf(stderr, "lodexa: %s\n", error.c_str());
    ctx_->Prompter.ShowMessage(error);
  }
  bool search = !text.empty() || cmd.IsParam("search") || automation_->Active;

  // "locatefile": the file's folder is listed (not its subfolders) and the file selected; a folder
  // is listed itself.
  const std::string locate = cmd.GetParam("locatefile");
  if (!locate.empty() && LowerAscii(locate).find(".lodexa") == std::string::npos) {
    preview_->SetPreviewEnabled(false);
    const std::string path = RemoveTrailingDelim(absolute(locate));
    TSearchFormState form = criteria_->Disk().Read();
    form.Recursive = false;
    if (DirectoryExists(path)) {
      form.Directory = path;
      search = true;
    } else if (FileExists(path)) {
      const size_t slash = path.rfind('/');
      // "/d/a.txt" has its last slash at 2 and gives folder "/d" and name "a.txt". "/a.txt" has it
      // at 0, where the part before the slash would be empty, so the folder is "/".
      form.Directory = slash == 0 ? "/" : path.substr(0, slash);
      // Name and contents criteria are emptied, because either could keep the wanted file out of
      // the list.
      form.Filename.clear();
      form.Contents.clear();
      locateName_ = path.substr(slash + 1);
      search = true;
    }
    criteria_->Disk().Apply(form);
    // The contents field belongs to another panel, so the Apply above does not empty it. A located
    // folder leaves it as it is.
    if (locateName_.size()) contents_->SetTextAndRegex("", false);
  }
  // The search starts from a timer, after this method has returned to the event loop. A catalog
  // given as first argument opens later, after 500 milliseconds against 50 here.
  if (search)
    QTimer::singleShot(50, this, [this] {
      if (criteria_->RefineShown()) criteria_->ShowDiskPage();
      DiskSearch();
    });
}

// ---- State ---------------------------------------------------------------------------------------------

bool TFormMain::Busy() const {
  // Any one sign is enough. A hidden run button stands for a run, and the two context flags cover
  // catalog and file work, which can handle events on the window thread while it goes on.
  return !criteria_->DiskRunButtonShown() || !criteria_->RefineRunButtonShown() || jobs_->Running() ||
         runs_->Running() || ctx_->CatalogBusy || ctx_->FileOpsBusy;
}
bool TFormMain::DiskSearchRunning() const { return runs_->DiskSearchRunning(); }
bool TFormMain::ContentsRunning() const { return runs_->ContentsRunning(); }
bool TFormMain::FinishedNoticeShown() const { return notice_->Shown(); }
TResultsModel* TFormMain::ResultsModel() const { return results_->Model(); }
TFolderTreeModel* TFormMain::TreeModel() const { return folders_->Model(); }
const std::string& TFormMain::LastExportFile() const { return results_->LastExportFile(); }

void TFormMain::SaveState(TStateStore& store) const {
  // The normal geometry leaves out the maximized size, which is recorded by its own flag.
  const QRect g = normalGeometry();
  store.SetInts("Window.Geometry", {g.x(), g.y(), g.width(), g.height()});
  store.SetBool("Window.Maximized", isMaximized());
  // A splitter that was never laid out on screen has no sizes of its own yet: what was restored
  // into it stands.
  auto sizes = [](const QSplitter* s, const std::vector<int>& restored) {
    // An empty `restored` means that no saved sizes were accepted, and then the splitter's own
    // values are stored even while it is hidden.
    if (!s->isVisible() && !restored.empty()) return restored;
    std::vector<int> out;
    for (int v : s->sizes()) out.push_back(v);
    return out;
  };
  store.SetInts("Window.SplitMain", sizes(splitMain_, restoredSplitMain_));
  store.SetInts("Window.SplitResults", sizes(splitResults_, restoredSplitResults_));
  criteria_->SaveState(store);
  contents_->SaveState(store);
  results_->SaveState(store);
  folders_->SaveState(store);
  bottom_->SaveState(store);
  preview_->SaveState(store);
}

void TFormMain::RestoreState(const TStateStore& store) {
  const std::vector<int> g = store.Ints("Window.Geometry");
  const bool maximized = store.Bool("Window.Maximized").value_or(false);
  // Fewer or more than four numbers, or a size that is not positive, leave the window at the size
  // given by the constructor.
  if (g.size() == 4 && g[2] > 0 && g[3] > 0 && !maximized) {
    QRect r(g[0], g[1], g[2], g[3]);
    // Kept on a screen: a position of a monitor that is gone comes to the primary screen.
    if (!QGuiApplication::screenAt(r.center()))
      if (QScreen* primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        r.setSize(r.size().boundedTo(area.size()));
        r.moveTopLeft(area.topLeft());
      }
    setGeometry(r);
  }
  if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
  auto apply = [](QSplitter* s, const std::vector<int>& v, std::vector<int>& restored) {
    // Sizes that do not match the number of panes are ignored, and `restored` stays as it was.
    // Accepted ones are remembered for SaveState, in case the splitter is never shown.
    if (v.size() != size_t(s->count())) return;
    s->setSizes(QList<int>(v.begin(), v.end()));
    restored = v;
  };
  apply(splitMain_, store.Ints("Window.SplitMain"), restoredSplitMain_);
  apply(splitResults_, store.Ints("Window.SplitResults"), restoredSplitResults_);
  criteria_->RestoreState(store);
  contents_->RestoreState(store);
  results_->RestoreState(store);
  folders_->RestoreState(store);
  bottom_->RestoreState(store);
  preview_->RestoreState(store);
}

void TFormMain::OpenSession(const std::string& file) {
  // The name is kept even when the file cannot be read, so a first start with no session file
  // still writes one on closing.
  sessionFile_ = file;
  std::string text;
  if (ReadFileBytes(file, text)) RestoreState(StateFromSessionText(text));
  // The options read before the session have the last word on what they set at start.
  if (settingsOpened_) ApplyStartOptions();
}

bool TFormMain::SaveSession() {
  // Without a session file there is nothing to write, and false is returned with no message. A
  // failed write does show one.
  if (sessionFile_.empty()) return false;
  TStateStore store;
  SaveState(store);
  std::string error;
  if (SaveSessionFile(sessionFile_, SessionSectionsFromState(store), error)) return true;
  ctx_->Prompter.ShowMessage(error);
  return false;
}

// ---- Options ------------------------------------------------------------------------------------------

void TFormMain::OpenSettings(const std::string& path) {
  options_->OpenSettings(path);
  settingsOpened_ = true;
  // Everything is applied as if accepted, and then the options that count at start.
  // settingsOpened_ makes OpenSession repeat the latter.
  ApplyOptions(true);
  ApplyStartOptions();
}

bool TFormMain::SaveSettingsIfChanged() {
  // Column widths and the destination history change in their panels while the window is in use,
  // so they are copied into the settings before these are compared and saved. The widths are taken
  // only when custom widths are switched on.
  const std::string widths = results_->ColumnWidthsText();
  const std::vector<std::string> history = files_->Commands().Options.DestinationHistory;
  options_->Update([&](TAppSettings& s) {
    if (s.CustomColumnWidths) s.ColumnWidths = widths;
    s.History = history;
  });
  return options_->SaveSettingsIfChanged();
}

void TFormMain::OnApplicationActivated() {
  // Settings that changed on disk while another application was in front are read again and
  // applied like accepted ones.
  if (options_->ReloadIfChanged()) ApplyOptions(true);
}

void TFormMain::ApplyOptions(bool onAccept) {
  // Copies the settings to where they are used. With onAccept false the PDF and Office switches,
  // the external tools and the optional columns keep their present values. The preview switch and
  // column widths are not touched at all; they belong to ApplyStartOptions.
  const TAppSettings& s = options_->Settings();
  TWindowContext& ctx = *ctx_;
  results_->SetSizeInKb(s.SizeInKb);
  ctx.SearchBinary = s.SearchBinary;
  ctx.DirOptions.SizeOption = s.DirectorySorting;
  ctx.DirOptions.NameDateOption = s.DirectorySorting2;
  preview_->Thumbnails().SetThumbnailHeight(s.ThumbHeight);
  preview_->Thumbnails().SetMaxTiles(s.MaxSnapshots);
  preview_->SearchContentsAliases = s.SearchContentsAliases;
  ctx.DisplayMessagesInPanel = s.DisplayMessages;
  ctx.DateAfterHour = s.DateAfterHour;
  ctx.Extract.ClearCacheOnExit = s.ClearCacheOnExit;
  SetUpdateFeedUrlSetting(s.UpdateFeedUrl);
  // An empty or missing snapshots folder is the settings folder.
  ctx.SnapshotsDirectory =
      !s.SnapshotsDirectory.empty() && DirectoryExists(s.SnapshotsDirectory) ? s.SnapshotsDirectory : AppSettingsPath();
  TCatalogOptions& catalog = catalog_->Commands().Options;
  catalog.Compress = s.CompressCatalogs;
  // Takes the folder chosen above, with its fallback, and not the raw setting, so both places use
  // the same one.
  catalog.SnapshotsDirectory = ctx.SnapshotsDirectory;
  // At start: what saves of catalogs and snapshots killed earlier left behind.
  if (!onAccept) catalog_->Commands().RemoveStaleTemporaryFiles();
  TFileCommandOptions& files = files_->Commands().Options;
  files.SafeExtensions = s.SafeExtensions;
  files.DestinationHistory = s.History;
  if (onAccept) {
    ctx.Extract.PdfText = s.SearchPdf;
    ctx.Extract.OfficeText = s.SearchOffice;
    files.TextEditor = s.TextEditorPath;
    files.DiffTool = s.DiffToolPath;
    results_->SetOptionalColumns(s.ShowDateCreatedColumn, s.ShowAttributesColumn);
  }
  // The menu's checkable items show the options in force.
  const std::pair<const char*, bool> checks[] = {{"cbSearchBinary", ctx.SearchBinary},
                                                 {"cbSearch_PDF", ctx.Extract.PdfText},
                                                 {"cbSearch_DOC_XLS", ctx.Extract.OfficeText}};
  for (const auto& [name, on] : checks)
    if (QAction* a = findChild<QAction*>(name)) {
      // Signals are blocked because a tick set here would otherwise run the menu item's handler,
      // which writes the option back into the settings.
      const QSignalBlocker block(a);
      a->setChecked(on);
    }
}

// These options set a starting point that the user may then change in the window. Keeping them out
// of ApplyOptions means that accepting an options page does not undo a preview switched by hand or
// columns dragged wider.
void TFormMain::ApplyStartOptions() {
  const TAppSettings& s = options_->Settings();
  preview_->SetPreviewEnabled(s.EnablePreview);
  if (s.CustomColumnWidths) results_->ApplyColumnWidthsText(s.ColumnWidths);
  results_->SetOptionalColumns(s.ShowDateCreatedColumn, s.ShowAttributesColumn);
  if (!s.RememberResultsFilter) results_->ForgetFilterText();
}

// ---- Window events -------------------------------------------------------------------------------------

void TFormMain::closeEvent(QCloseEvent* event) {
  TRunState& state = ctx_->State;
  if (DiskSearchRunning()) {
    // Refused: the run's end closes the window.
    state.CloseRequested = true;
    state.RequestCancel();
    event->ignore();
    return;
  }
  // The catalog can refuse the close, and this is asked before anything is cancelled or saved.
  if (!catalog_->AllowsClose()) {
    event->ignore();
    return;
  }
  if (jobs_->Running()) {
    // A running job does not hold the close back. It is told to stop here, and the destructor
    // deals with what is left of it.
    state.ActionCancelRequested = true;
    state.RequestCancel();
  }
  // The results of both saves are ignored: a session that cannot be written shows its message, and
  // the window closes all the same.
  SaveSession();
  SaveSettingsIfChanged();
  // An options page still open counts as cancelled, not as accepted.
  if (options_->IsOpen()) options_->Cancel();
  event->accept();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The notice is placed after the base class has handled the new size, so that it follows the
  // window.
  notice_->Place();
}

}  // namespace lodexa
