// The main window's layout, menus and keys.
#include "form_main.h"
#include "widget_helpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "byte_text.h"
#include "captioned_panel.h"
#include "folder_tree_model.h"
#include "platform/local_time.h"
#include "progress_panel.h"
#include "qt_services.h"
#include "results_model.h"

namespace lodexa {

namespace {

// The caption of a field group, drawn bottom to top along its left edge.
class TVerticalLabel : public QWidget {
 public:
  TVerticalLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.85);
    setFont(f);
    setFixedWidth(fontMetrics().height() + 6);
    setMinimumHeight(fontMetrics().horizontalAdvance(text_) + 10);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    p.setPen(palette().color(QPalette::Light));
    p.translate(0, height());
    p.rotate(-90);
    p.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

QSpinBox* SizeSpin(const char* name, QWidget* parent) {
  auto* s = Named(new QSpinBox(parent), name);
  s->setRange(0, 2147483647);
  s->setMinimumWidth(72);
  return s;
}

QComboBox* Combo(const QStringList& items, const char* name, QWidget* parent) {
  auto* c = Named(new QComboBox(parent), name);
  c->addItems(items);
  return c;
}

QDateEdit* DatePicker(const char* name, QWidget* parent) {
  auto* d = Named(new QDateEdit(QDate::currentDate(), parent), name);
  d->setCalendarPopup(true);
  d->setDisplayFormat("yyyy-MM-dd");
  return d;
}

// Rows of a caption and its value label, one row each, from the grid's first row.
void AddCaptionRows(QGridLayout* grid, QWidget* parent,
                    std::initializer_list<std::pair<const char*, QLabel*>> rows) {
  int row = 0;
  for (const auto& [caption, value] : rows) {
    grid->addWidget(new QLabel(caption, parent), row, 0);
    grid->addWidget(value, row++, 1);
  }
}

}  // namespace

TFormMain::TFormMain(IPrompter* prompter, IDesktopServices* desktop, QWidget* parent)
    : QMainWindow(parent), db_(state_.AllEntries) {
  setObjectName("FormMain");
  baseCaption_ = "Lodexa";
  setWindowTitle(baseCaption_);
  if (!prompter) {
    ownPrompter_ = std::make_unique<TQtPrompter>(this);
    ownPrompter_->MessagesPanel = [this](const std::string& text) {
      if (!displayMessagesInPanel_) return false;
      ShowMessageLine(BytesToQString(text));
      return true;
    };
    prompter = ownPrompter_.get();
  }
  if (!desktop) {
    ownDesktop_ = std::make_unique<TQtDesktopServices>();
    desktop = ownDesktop_.get();
  }
  prompter_ = prompter;
  desktop_ = desktop;
  db_.ShowMessage = [this](const std::string& m) { Prompter().ShowMessage(m); };
  dispatchReceiver_ = new QObject(this);
  dispatcher_ = std::make_unique<TWindowRunDispatcher>(db_, state_, dispatchReceiver_);
  ApplicationInFront = [] { return QApplication::activeWindow() != nullptr; };

  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(4, 4, 4, 0);
  auto* top = new QHBoxLayout;
  pcMain = Named(new QStackedWidget(central), "pcMain");
  pcMain->addWidget(BuildSearchPage());
  pcMain->addWidget(BuildRefinePage());
  top->addWidget(pcMain, 3);
  top->addWidget(BuildSearchReplacePanel(), 2);
  v->addLayout(top);

  auto* split = Named(new QSplitter(Qt::Vertical, central), "splitterMain");
  auto* hsplit = Named(new QSplitter(Qt::Horizontal, split), "splitterResults");
  hsplit->addWidget(BuildFolderPanel());
  lvMainResults = Named(new TResultsView(hsplit), "lvMainResults");
  resultsModel_ = new TResultsModel(state_, this);
  lvMainResults->setModel(resultsModel_);
  const int widths[8] = {60, 220, 320, 90, 130, 130, 70, 40};
  for (int i = 0; i < 8; ++i) lvMainResults->setColumnWidth(i, widths[i]);
  lvMainResults->horizontalHeader()->setSortIndicatorShown(false);
  lvMainResults->OnDrag = [this](bool starting) { OnDrag(starting); };
  hsplit->addWidget(lvMainResults);
  hsplit->setStretchFactor(0, 1);
  hsplit->setStretchFactor(1, 4);
  hsplit->setSizes({260, 900});
  split->addWidget(hsplit);
  split->addWidget(BuildBottomPages());
  split->setStretchFactor(0, 5);
  split->setStretchFactor(1, 1);
  split->setSizes({520, 110});
  v->addWidget(split, 1);
  setCentralWidget(central);

  // Counters change on every monitor tick: room for large values up front, so that a new value
  // repaints the label only and never lays out the window again.
  const int counterWidth = fontMetrics().horizontalAdvance("999,999,999.9 MB");
  for (QLabel* l : {labelFilesCount, labelTotalSize, Label_c1, Label_c2, label_c3, labelFilesCount_x,
                    labelTotalSize_x, Label_c1_x, Label_c2_x, Label_c3_x})
    l->setMinimumWidth(counterWidth);

  BuildMenus();
  BuildStatusBar();
  BuildOverlays();
  BuildShortcuts();
  SetupCatalogFeatures();
  SetupPathFeatures();
  SetupPreviewFeatures();

  connect(lvMainResults->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFormMain::OnHeaderClicked);
  connect(lvMainResults->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormMain::OnResultsSelectionChanged);
  lvMainResults->installEventFilter(this);

  monitorTimer_.setInterval(50);
  connect(&monitorTimer_, &QTimer::timeout, this, &TFormMain::MonitorTick);
  filterTimer_.setSingleShot(true);
  filterTimer_.setInterval(100);
  connect(&filterTimer_, &QTimer::timeout, this, [this] {
    // A rebuild asked for while another one runs is not lost: it follows that one.
    if (job_ && !DiskSearchRunning()) {
      filterTimer_.start();
      return;
    }
    RefineRun(TRefineSender::ResultsFilter);
  });
  previewTimer_.setSingleShot(true);
  previewTimer_.setInterval(300);
  connect(&previewTimer_, &QTimer::timeout, this, &TFormMain::RefreshSelectionStatistics);
  folderListTimer_.setSingleShot(true);
  folderListTimer_.setInterval(600);
  connect(&folderListTimer_, &QTimer::timeout, this, &TFormMain::OnFolderListTimer);
  contentsTimer_.setInterval(200);
  connect(&contentsTimer_, &QTimer::timeout, this, &TFormMain::RefineContentsTick);
  jobTimer_.setInterval(50);
  connect(&jobTimer_, &QTimer::timeout, this, &TFormMain::JobProgressTick);

  SetStatus(0, "Ready");
  resize(1280, 800);
}

TFormMain::~TFormMain() {
  // A run still going: cancel it, deliver a pending synchronised call so the worker cannot stay
  // blocked on this thread, then wait for it.
  state_.CloseRequested = true;
  state_.RequestCancel();
  state_.ActionCancelRequested = true;
  if (worker_) {
    while (!worker_->Finished()) {
      QCoreApplication::sendPostedEvents(dispatchReceiver_, QEvent::MetaCall);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker_->Join();
    worker_.reset();
  }
  if (contents_) {
    contents_->Join();
    contents_.reset();
  }
  if (job_ && job_->Thread.joinable()) job_->Thread.join();
  // The text cache is trimmed (or cleared, when the option says so) when the window goes.
  if (contentsUsed_) CacheMaintenanceOnExit(extract_);
  job_.reset();
  // The models read the lists: detach them before the lists go.
  lvMainResults->setModel(nullptr);
  tvMainResults->setModel(nullptr);
  delete treeModel_;
  treeModel_ = nullptr;
}

void TFormMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  actSaveResults_ = file->addAction("Save Results to CSV", this, &TFormMain::SaveResultsToCsv);
  actSaveResults_->setObjectName("ActionSaveResults");
  file->addSeparator();
  QAction* exit = file->addAction("Exit", this, &QWidget::close);
  exit->setObjectName("ActionExit");

  QMenu* edit = menuBar()->addMenu("&Edit");
  actCopyFilenames_ = edit->addAction("Copy filenames", this, &TFormMain::CopyFilenames);
  actCopyFilenames_->setObjectName("ActionCopyFilenames");
  actCopyFilenames_->setShortcut(QKeySequence("Ctrl+L"));
  QAction* selectAll = edit->addAction("Select all", this, &TFormMain::SelectAllResults);
  selectAll->setObjectName("ActionSelectAll");
  selectAll->setShortcut(QKeySequence("Ctrl+A"));
  QAction* clearFilters = edit->addAction("Clear all filters", this, &TFormMain::ClearAllFilters);
  clearFilters->setObjectName("ActionClearAllFilters");
  clearFilters->setShortcut(QKeySequence("Ctrl+Shift+Backspace"));

  QMenu* tools = menuBar()->addMenu("&Tools");
  actSpotDuplicates_ =
      tools->addAction("Group by size (Spot Duplicates)", this, &TFormMain::GroupBySizeCommand);
  actSpotDuplicates_->setObjectName("ActionSpotDuplicates");

  QMenu* options = menuBar()->addMenu("&Options");
  auto option = [this, options](const char* text, const char* name) {
    QAction* a = options->addAction(text);
    a->setObjectName(name);
    a->setCheckable(true);
    return a;
  };
  actSearchBinary_ = option("Search In Binary Files", "cbSearchBinary");
  actSearchPdf_ = option("Search for text in PDF files", "cbSearch_PDF");
  actSearchOffice_ =
      option("Search for text in Word and Excel files (.doc, .docx, .xls, .xlsx files)", "cbSearch_DOC_XLS");
  connect(actSearchBinary_, &QAction::toggled, this, [this](bool on) { searchBinary_ = on; });
  connect(actSearchPdf_, &QAction::toggled, this, [this](bool on) { extract_.PdfText = on; });
  connect(actSearchOffice_, &QAction::toggled, this, [this](bool on) { extract_.OfficeText = on; });

  Action_CancelSearch = new QAction("Cancel search", this);
  Action_CancelSearch->setObjectName("Action_CancelSearch");
  Action_CancelSearch->setShortcut(QKeySequence(Qt::Key_Escape));
  Action_CancelSearch->setEnabled(false);
  connect(Action_CancelSearch, &QAction::triggered, this, &TFormMain::CancelSearchAction);
  addAction(Action_CancelSearch);
}

QWidget* TFormMain::BuildSearchPage() {
  tsSearch = Named(new QWidget, "tsSearch");
  auto* h = new QHBoxLayout(tsSearch);
  h->setContentsMargins(0, 0, 0, 0);
  panelDiskSearch = Named(new QFrame(tsSearch), "panelDiskSearch");
  panelDiskSearch->setFrameShape(QFrame::StyledPanel);
  auto* ph = new QHBoxLayout(panelDiskSearch);
  ph->setContentsMargins(0, 0, 4, 0);
  ph->addWidget(new TVerticalLabel("DISK SEARCH", panelDiskSearch));
  auto* g = new QGridLayout;
  ph->addLayout(g, 1);

  edtFilenameSubstring = Named(new QLineEdit("*.mp3; *.wma", panelDiskSearch), "edtFilenameSubstring");
  cbFilename_regexpr = Named(new QCheckBox("regular expression", panelDiskSearch), "cbFilename_regexpr");
  edtDirectoryEdit = Named(new QLineEdit("/", panelDiskSearch), "edtDirectoryEdit");
  chkRecursive = Named(new QCheckBox("search in subdirectories", panelDiskSearch), "chkRecursive");
  chkRecursive->setChecked(true);
  edtSizeFrom = SizeSpin("edtSizeFrom", panelDiskSearch);
  edtSizeTo = SizeSpin("edtSizeTo", panelDiskSearch);
  cbbByteUnit = Combo({"bytes", "kb", "MB", "GB"}, "cbbByteUnit", panelDiskSearch);
  cbbDateMode = Combo({"modified", "created"}, "cbbDateMode", panelDiskSearch);
  chkDateAfter = Named(new QCheckBox("after:", panelDiskSearch), "chkDateAfter");
  chkDateBefore = Named(new QCheckBox("before:", panelDiskSearch), "chkDateBefore");
  dtpDateAfter = DatePicker("dtpDateAfter", panelDiskSearch);
  dtpDateBefore = DatePicker("dtpDateBefore", panelDiskSearch);

  g->addWidget(new QLabel("Filename:", panelDiskSearch), 0, 0);
  g->addWidget(edtFilenameSubstring, 0, 1, 1, 5);
  g->addWidget(cbFilename_regexpr, 0, 6);
  g->addWidget(new QLabel("Directory:", panelDiskSearch), 1, 0);
  g->addWidget(edtDirectoryEdit, 1, 1, 1, 5);
  g->addWidget(chkRecursive, 1, 6);
  g->addWidget(new QLabel("Size more than:", panelDiskSearch), 2, 0);
  g->addWidget(edtSizeFrom, 2, 1);
  g->addWidget(new QLabel("less than:", panelDiskSearch), 2, 2);
  g->addWidget(edtSizeTo, 2, 3);
  g->addWidget(cbbByteUnit, 2, 4);
  g->addWidget(new QLabel("Date:", panelDiskSearch), 3, 0);
  g->addWidget(cbbDateMode, 3, 1);
  g->addWidget(chkDateAfter, 3, 2);
  g->addWidget(dtpDateAfter, 3, 3);
  g->addWidget(chkDateBefore, 3, 4);
  g->addWidget(dtpDateBefore, 3, 5);
  g->setColumnStretch(5, 1);
  h->addWidget(panelDiskSearch, 1);

  auto* run = new QVBoxLayout;
  bSearch = Named(new QPushButton("Disk Search", tsSearch), "bSearch");
  bSearch->setDefault(true);
  bSearch->setMinimumHeight(34);
  bPause = Named(new QPushButton("Pause", tsSearch), "bPause");
  bCancel = Named(new QPushButton("Cancel", tsSearch), "bCancel");
  bPause->hide();
  bCancel->hide();
  run->addWidget(bSearch);
  run->addWidget(bPause);
  run->addWidget(bCancel);

  pane_catalog_size = Named(new QFrame(tsSearch), "pane_catalog_size");
  auto* sg = new QGridLayout(pane_catalog_size);
  sg->setContentsMargins(0, 0, 0, 0);
  labelFilesCount = Named(new QLabel("0", pane_catalog_size), "labelFilesCount");
  labelTotalSize = Named(new QLabel("0.0 MB", pane_catalog_size), "labelTotalSize");
  AddCaptionRows(sg, pane_catalog_size, {{"Files:", labelFilesCount}, {"Total size:", labelTotalSize}});
  run->addWidget(pane_catalog_size);

  panelContentStats = Named(new QFrame(tsSearch), "panelContentStats");
  auto* cg = new QGridLayout(panelContentStats);
  cg->setContentsMargins(0, 0, 0, 0);
  Label_c1 = Named(new QLabel("-", panelContentStats), "Label_c1");
  Label_c2 = Named(new QLabel("-", panelContentStats), "Label_c2");
  label_c3 = Named(new QLabel("-", panelContentStats), "label_c3");
  AddCaptionRows(cg, panelContentStats,
                 {{"Searched in:", Label_c1}, {"of total:", Label_c2}, {"Queue:", label_c3}});
  panelContentStats->hide();
  run->addWidget(panelContentStats);

  auto* links = new QHBoxLayout;
  bRefineResults = Named(new QPushButton("Refine", tsSearch), "bRefineResults");
  bExport = Named(new QPushButton("Export", tsSearch), "bExport");
  links->addWidget(bRefineResults);
  links->addWidget(bExport);
  run->addLayout(links);
  HTLabelx_RefineResults = LinkLabel("Refine results", "HTLabelx_RefineResults", tsSearch);
  HTLabelx_RefineResults->hide();
  run->addWidget(HTLabelx_RefineResults);
  run->addStretch(1);
  h->addLayout(run);

  connect(bSearch, &QPushButton::clicked, this, &TFormMain::DiskSearch);
  connect(bPause, &QPushButton::clicked, this, &TFormMain::TogglePause);
  connect(bCancel, &QPushButton::clicked, this, &TFormMain::CancelRun);
  connect(bRefineResults, &QPushButton::clicked, this, &TFormMain::EnterRefineMode);
  connect(HTLabelx_RefineResults, &QLabel::linkActivated, this, [this] { EnterRefineMode(); });
  connect(bExport, &QPushButton::clicked, this, &TFormMain::SaveResultsToCsv);
  for (QWidget* w :
       std::initializer_list<QWidget*>{edtFilenameSubstring, edtDirectoryEdit, edtSizeFrom, edtSizeTo})
    w->installEventFilter(this);
  connect(dtpDateAfter, &QDateEdit::dateChanged, this, [this] { chkDateAfter->setChecked(true); });
  connect(dtpDateBefore, &QDateEdit::dateChanged, this, [this] { chkDateBefore->setChecked(true); });
  return tsSearch;
}

QWidget* TFormMain::BuildRefinePage() {
  tsRefineSearch = Named(new QWidget, "tsRefineSearch");
  auto* h = new QHBoxLayout(tsRefineSearch);
  h->setContentsMargins(0, 0, 0, 0);
  panel_catalog_search = Named(new QFrame(tsRefineSearch), "panel_catalog_search");
  panel_catalog_search->setFrameShape(QFrame::StyledPanel);
  auto* ph = new QHBoxLayout(panel_catalog_search);
  ph->setContentsMargins(0, 0, 4, 0);
  ph->addWidget(new TVerticalLabel("DATABASE MODE", panel_catalog_search));
  auto* g = new QGridLayout;
  ph->addLayout(g, 1);
  QWidget* p = panel_catalog_search;
  edtFilenameSubstring_x = Named(new QLineEdit(p), "edtFilenameSubstring_x");
  cbFilename_regexpr_x = Named(new QCheckBox("regular expression", p), "cbFilename_regexpr_x");
  edtDirectoryEdit_x = Named(new QLineEdit(p), "edtDirectoryEdit_x");
  edtSizeFrom_x = SizeSpin("edtSizeFrom_x", p);
  edtSizeTo_x = SizeSpin("edtSizeTo_x", p);
  cbbByteUnit_x = Combo({"bytes", "kb", "MB", "GB"}, "cbbByteUnit_x", p);
  cbbDateMode_x = Combo({"modified", "created"}, "cbbDateMode_x", p);
  chkDateAfter_x = Named(new QCheckBox("after:", p), "chkDateAfter_x");
  chkDateBefore_x = Named(new QCheckBox("before:", p), "chkDateBefore_x");
  dtpDateAfter_x = DatePicker("dtpDateAfter_x", p);
  dtpDateBefore_x = DatePicker("dtpDateBefore_x", p);
  g->addWidget(new QLabel("Filename:", p), 0, 0);
  g->addWidget(edtFilenameSubstring_x, 0, 1, 1, 5);
  g->addWidget(cbFilename_regexpr_x, 0, 6);
  auto* dirLabel = new QLabel("Directory / Directory patterns:", p);
  dirLabel->setWordWrap(true);
  g->addWidget(dirLabel, 1, 0);
  g->addWidget(edtDirectoryEdit_x, 1, 1, 1, 6);
  g->addWidget(new QLabel("Size more than:", p), 2, 0);
  g->addWidget(edtSizeFrom_x, 2, 1);
  auto* lessLabel = new QLabel("Size less than:", p);
  lessLabel->setWordWrap(true);
  g->addWidget(lessLabel, 2, 2);
  g->addWidget(edtSizeTo_x, 2, 3);
  g->addWidget(cbbByteUnit_x, 2, 4);
  g->addWidget(new QLabel("Date:", p), 3, 0);
  g->addWidget(cbbDateMode_x, 3, 1);
  g->addWidget(chkDateAfter_x, 3, 2);
  g->addWidget(dtpDateAfter_x, 3, 3);
  g->addWidget(chkDateBefore_x, 3, 4);
  g->addWidget(dtpDateBefore_x, 3, 5);
  g->setColumnStretch(5, 1);
  h->addWidget(panel_catalog_search, 1);

  auto* run = new QVBoxLayout;
  bSearchDatabase = Named(new QPushButton("Search within catalog", tsRefineSearch), "bSearchDatabase");
  bSearchDatabase->setMinimumHeight(34);
  bPause_x = Named(new QPushButton("Pause", tsRefineSearch), "bPause_x");
  bCancel_x = Named(new QPushButton("Cancel", tsRefineSearch), "bCancel_x");
  bPause_x->hide();
  bCancel_x->hide();
  run->addWidget(bSearchDatabase);
  run->addWidget(bPause_x);
  run->addWidget(bCancel_x);
  auto* tg = new QGridLayout;
  labelFilesCount_x = Named(new QLabel("0", tsRefineSearch), "labelFilesCount_x");
  labelTotalSize_x = Named(new QLabel("0.0 MB", tsRefineSearch), "labelTotalSize_x");
  Label_c2_x = Named(new QLabel("-", tsRefineSearch), "Label_c2_x");
  AddCaptionRows(tg, tsRefineSearch, {{"Files:", labelFilesCount_x}, {"Total size:", labelTotalSize_x}});
  run->addLayout(tg);
  panel_content_stats_x = Named(new QFrame(tsRefineSearch), "panel_content_stats_x");
  auto* cg = new QGridLayout(panel_content_stats_x);
  cg->setContentsMargins(0, 0, 0, 0);
  Label_c1_x = Named(new QLabel("-", panel_content_stats_x), "Label_c1_x");
  Label_c3_x = Named(new QLabel("-", panel_content_stats_x), "Label_c3_x");
  AddCaptionRows(cg, panel_content_stats_x,
                 {{"Searched in:", Label_c1_x}, {"of total:", Label_c2_x}, {"Queue:", Label_c3_x}});
  panel_content_stats_x->hide();
  run->addWidget(panel_content_stats_x);
  HTLabelx_NewDiskSearch = LinkLabel("New disk search", "HTLabelx_NewDiskSearch", tsRefineSearch);
  run->addWidget(HTLabelx_NewDiskSearch);
  run->addStretch(1);
  h->addLayout(run);

  connect(bSearchDatabase, &QPushButton::clicked, this, [this] { RefineRun(TRefineSender::RunButton); });
  connect(bPause_x, &QPushButton::clicked, this, &TFormMain::TogglePause);
  connect(bCancel_x, &QPushButton::clicked, this, &TFormMain::CancelRun);
  connect(HTLabelx_NewDiskSearch, &QLabel::linkActivated, this, [this] { LeaveRefineMode(); });
  for (QWidget* w : std::initializer_list<QWidget*>{edtFilenameSubstring_x, edtDirectoryEdit_x, edtSizeFrom_x,
                                                    edtSizeTo_x})
    w->installEventFilter(this);
  connect(dtpDateAfter_x, &QDateEdit::dateChanged, this, [this] { chkDateAfter_x->setChecked(true); });
  connect(dtpDateBefore_x, &QDateEdit::dateChanged, this, [this] { chkDateBefore_x->setChecked(true); });
  return tsRefineSearch;
}

QWidget* TFormMain::BuildSearchReplacePanel() {
  panelSearchReplace = Named(new QFrame, "panelSearchReplace");
  panelSearchReplace->setFrameShape(QFrame::StyledPanel);
  auto* g = new QGridLayout(panelSearchReplace);
  QWidget* p = panelSearchReplace;
  edFileContents = Named(new QLineEdit(p), "edFileContents");
  edFileContents->setToolTip("Keep only files that contain this text");
  edFileContents->installEventFilter(this);
  cbFileContents_regexpr = Named(new QCheckBox("regular expression", p), "cbFileContents_regexpr");
  cbCaseSensitive = Named(new QCheckBox("case sensitive", p), "cbCaseSensitive");
  cbWholeWords = Named(new QCheckBox("whole words", p), "cbWholeWords");
  edListViewFilter = Named(new QLineEdit(p), "edListViewFilter");
  edListViewFilter->setPlaceholderText("keywords, -exclusion, \"a phrase\"");
  bClearFilter = Named(new QPushButton(QString::fromUtf8("\xC3\x97"), p), "bClearFilter");
  bClearFilter->setFixedWidth(28);
  bClearFilter->setToolTip("Clear filter");
  cbHideFolders = Named(new QCheckBox("hide folders", p), "cbHideFolders");
  cbFilterContents = Named(new QCheckBox("filter: files matching content search", p), "cbFilterContents");
  cbFilterDuplicates = Named(new QCheckBox("filter: possible duplicates", p), "cbFilterDuplicates");
  cbFilterContents->hide();
  cbFilterDuplicates->hide();

  g->addWidget(new QLabel("File contents:", p), 0, 0);
  g->addWidget(edFileContents, 0, 1);
  g->addWidget(cbFileContents_regexpr, 0, 2);
  g->addWidget(cbCaseSensitive, 1, 2);
  g->addWidget(cbWholeWords, 2, 2);
  g->addWidget(new QLabel("Results filter:", p), 3, 0);
  auto* filter = new QHBoxLayout;
  filter->setSpacing(2);
  filter->addWidget(edListViewFilter, 1);
  filter->addWidget(bClearFilter);
  g->addLayout(filter, 3, 1, 1, 2);
  g->addWidget(cbHideFolders, 4, 1, 1, 2);
  g->addWidget(cbFilterContents, 5, 1, 1, 2);
  g->addWidget(cbFilterDuplicates, 6, 1, 1, 2);
  g->setColumnStretch(1, 1);
  g->setRowStretch(7, 1);

  connect(edListViewFilter, &QLineEdit::textChanged, this, [this] { filterTimer_.start(); });
  connect(bClearFilter, &QPushButton::clicked, this, &TFormMain::ClearResultsFilter);
  connect(cbHideFolders, &QCheckBox::toggled, this, [this] { filterTimer_.start(); });
  connect(cbFilterContents, &QCheckBox::toggled, this, [this] { filterTimer_.start(); });
  connect(cbFilterDuplicates, &QCheckBox::toggled, this, [this] { filterTimer_.start(); });
  return panelSearchReplace;
}

QWidget* TFormMain::BuildFolderPanel() {
  panelFolders = Named(new QWidget, "panelFolders");
  auto* v = new QVBoxLayout(panelFolders);
  v->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("<b>Folders</b>", panelFolders));
  labelFoldersCount = Named(new QLabel("(0)", panelFolders), "labelFoldersCount");
  head->addWidget(labelFoldersCount);
  head->addStretch(1);
  HTLabelx_ShowAll = LinkLabel("Show all", "HTLabelx_ShowAll", panelFolders);
  HTLabelx_ShowAll->hide();
  head->addWidget(HTLabelx_ShowAll);
  auto* hide = Named(new QToolButton(panelFolders), "bHideFolderPanel");
  hide->setText(QString::fromUtf8("\xC2\xAB"));
  hide->setToolTip("Hide the folder panel");
  hide->setAutoRaise(true);
  head->addWidget(hide);
  v->addLayout(head);
  connect(hide, &QToolButton::clicked, this, [this] {
    // The panel's width becomes 0; the splitter handle brings it back.
    auto* split = static_cast<QSplitter*>(panelFolders->parentWidget());
    QList<int> sizes = split->sizes();
    sizes[1] += sizes[0];
    sizes[0] = 0;
    split->setSizes(sizes);
  });
  auto* filter = new QHBoxLayout;
  edTreeviewFilter = Named(new QLineEdit(panelFolders), "edTreeviewFilter");
  edTreeviewFilter->setPlaceholderText("folder name");
  edTreeviewFilter->setClearButtonEnabled(true);
  bFilterFolders = Named(new QPushButton("Filter Folders", panelFolders), "bFilterFolders");
  bLocateFolder = Named(new QPushButton("Locate Folder", panelFolders), "bLocateFolder");
  filter->addWidget(edTreeviewFilter, 1);
  filter->addWidget(bFilterFolders);
  filter->addWidget(bLocateFolder);
  v->addLayout(filter);
  folderStack_ = Named(new QStackedWidget(panelFolders), "folderStack");
  tvMainResults = Named(new QTreeView(folderStack_), "tvMainResults");
  tvMainResults->setHeaderHidden(true);
  tvMainResults->setUniformRowHeights(true);
  tvMainResults->setContextMenuPolicy(Qt::CustomContextMenu);
  treeModel_ = new TFolderTreeModel(db_.Tree);
  tvMainResults->setModel(treeModel_);
  ListBox1x = Named(new QListWidget(folderStack_), "ListBox1x");
  folderStack_->addWidget(tvMainResults);
  folderStack_->addWidget(ListBox1x);
  v->addWidget(folderStack_, 1);

  connect(HTLabelx_ShowAll, &QLabel::linkActivated, this, [this] { ShowAllFolders(); });
  connect(edTreeviewFilter, &QLineEdit::returnPressed, this, &TFormMain::ApplyFolderFilter);
  connect(edTreeviewFilter, &QLineEdit::textEdited, this, [this] { lastFoundNode_ = -1; });
  connect(edTreeviewFilter, &QLineEdit::textChanged, this, [this](const QString& t) {
    lastFoundNode_ = -1;
    if (t.isEmpty()) ShowTreeInFront();
  });
  connect(bFilterFolders, &QPushButton::clicked, this, &TFormMain::ApplyFolderFilter);
  connect(bLocateFolder, &QPushButton::clicked, this, &TFormMain::FindNextFolder);
  connect(tvMainResults->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!treeSync_) OnTreeNodeClicked(current);
          });
  connect(tvMainResults, &QTreeView::customContextMenuRequested, this, &TFormMain::ShowTreeMenu);
  connect(tvMainResults, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { db_.Tree.SetExpanded(TFolderTreeModel::NodeOf(i), true); });
  connect(tvMainResults, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { db_.Tree.SetExpanded(TFolderTreeModel::NodeOf(i), false); });
  connect(treeModel_, &TFolderTreeModel::NodeExpandedChanged, this,
          [this](const QModelIndex& i, bool on) { tvMainResults->setExpanded(i, on); });
  connect(treeModel_, &TFolderTreeModel::NodeScrolledTo, this,
          [this](const QModelIndex& i) { tvMainResults->scrollTo(i); });
  connect(treeModel_, &TFolderTreeModel::NodeSelected, this, [this](const QModelIndex& i) {
    treeSync_ = true;
    if (i.isValid())
      tvMainResults->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    else
      tvMainResults->selectionModel()->clear();
    treeSync_ = false;
  });
  connect(treeModel_, &TFolderTreeModel::UpdatesSuspended, this, [this](bool suspended) {
    if (suspended) treeScroll_ = tvMainResults->verticalScrollBar()->value();
    tvMainResults->setUpdatesEnabled(!suspended);
  });
  connect(treeModel_, &TFolderTreeModel::BatchReset, this, [this] {
    // The view forgot its state in the reset: expanded nodes, selection and scroll position back.
    treeSync_ = true;
    db_.Tree.ForEach([this](TTreeNode* n, int) {
      if (n->Expanded()) tvMainResults->setExpanded(treeModel_->IndexOf(n), true);
    });
    if (TTreeNode* sel = db_.Tree.Selected())
      tvMainResults->selectionModel()->setCurrentIndex(treeModel_->IndexOf(sel),
                                                       QItemSelectionModel::ClearAndSelect);
    if (TTreeNode* shown = db_.Tree.ScrolledTo()) tvMainResults->scrollTo(treeModel_->IndexOf(shown));
    tvMainResults->verticalScrollBar()->setValue(treeScroll_);
    treeSync_ = false;
  });
  connect(ListBox1x, &QListWidget::currentRowChanged, this, [this] { folderListTimer_.start(); });
  connect(ListBox1x, &QListWidget::itemClicked, this, [this] { folderListTimer_.start(); });
  ListBox1x->setMouseTracking(true);
  connect(ListBox1x, &QListWidget::itemEntered, this,
          [this](QListWidgetItem* item) { ListBox1x->setToolTip(item->text()); });
  tvMainResults->installEventFilter(this);
  edTreeviewFilter->installEventFilter(this);
  return panelFolders;
}

QWidget* TFormMain::BuildBottomPages() {
  pagecontrol_Bottom = Named(new QTabWidget, "pagecontrol_Bottom");
  auto* log = Named(new QWidget, "tsLog");
  auto* h = new QHBoxLayout(log);
  h->setContentsMargins(2, 2, 2, 2);
  lbLog = Named(new QListWidget(log), "lbLog");
  h->addWidget(lbLog, 3);
  auto* iv = new QVBoxLayout;
  iv->addWidget(new QLabel("Inactive volumes", log));
  lbInactiveVolumes = Named(new QListWidget(log), "lbInactiveVolumes");
  iv->addWidget(lbInactiveVolumes, 1);
  h->addLayout(iv, 1);
  pagecontrol_Bottom->addTab(log, "Log");
  return pagecontrol_Bottom;
}

void TFormMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("statusbar1");
  bar->setSizeGripEnabled(true);
  const int widths[4] = {100, 460, 350, 50};
  for (int i = 0; i < 4; ++i) {
    statusPanels_[i] = new QLabel(bar);
    statusPanels_[i]->setObjectName(QString("statusPanel%1").arg(i));
    statusPanels_[i]->setMinimumWidth(widths[i]);
    statusPanels_[i]->setFrameShape(QFrame::StyledPanel);
    statusPanels_[i]->setFrameShadow(QFrame::Sunken);
    bar->addWidget(statusPanels_[i], i == 3 ? 1 : 0);
  }
  // The selection panel takes room only while it has text.
  statusPanels_[2]->setMinimumWidth(0);
  statusPanels_[2]->hide();
}

void TFormMain::SetStatus(int panel, const QString& text) {
  statusPanels_[panel]->setText(text);
  if (panel == 2) {
    statusPanels_[2]->setVisible(!text.isEmpty());
    statusPanels_[2]->setMinimumWidth(text.isEmpty() ? 0 : 350);
  }
}

QString TFormMain::StatusText(int panel) const { return statusPanels_[panel]->text(); }

void TFormMain::BuildOverlays() {
  panelMessages = Named(new TCaptionedPanel("Messages", this), "panelMessages");
  lbMessages = Named(new QListWidget(panelMessages), "lbMessages");
  lbMessages->setMinimumSize(420, 160);
  auto* clear = Named(new QPushButton("clear", panelMessages), "bClearMessages");
  panelMessages->Body()->addWidget(lbMessages, 1);
  panelMessages->Body()->addWidget(clear, 0, Qt::AlignRight);
  connect(clear, &QPushButton::clicked, lbMessages, &QListWidget::clear);
  connect(panelMessages, &TCaptionedPanel::Closed, lbMessages, &QListWidget::clear);

  progressPanel_ = new TProgressPanel(this);
  connect(progressPanel_, &TProgressPanel::CancelRequested, this, [this] {
    state_.ActionCancelRequested = true;
    state_.RequestCancel();
  });

  panelFileOperation = Named(new TCaptionedPanel("", this), "panelFileOperation");
  pcFileOperation = Named(new QStackedWidget(panelFileOperation), "pcFileOperation");
  panelFileOperation->Body()->addWidget(pcFileOperation, 1);
  panelFileOperation->hide();
  connect(panelFileOperation, &TCaptionedPanel::Closed, this, [this] {
    // Closing returns the focus to the results list (or the control that opened the panel).
    QWidget* back = focusBeforeFileOperation_ ? focusBeforeFileOperation_ : lvMainResults;
    focusBeforeFileOperation_ = nullptr;
    if (back) back->setFocus();
  });

  finishedNotice_ = Named(new QFrame(this), "FinishedNotice");
  finishedNotice_->setFrameShape(QFrame::StyledPanel);
  finishedNotice_->setAutoFillBackground(true);
  finishedNotice_->setCursor(Qt::PointingHandCursor);
  auto* nh = new QHBoxLayout(finishedNotice_);
  auto* icon = new QLabel(finishedNotice_);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  nh->addWidget(icon);
  auto* texts = new QLabel("<b>Lodexa search</b><br>Your search has finished", finishedNotice_);
  nh->addWidget(texts);
  finishedNotice_->installEventFilter(this);
  finishedNotice_->hide();

  dragHint_ =
      Named(new QLabel(" Press CTRL to copy files, SHIFT to move files,\n ESC to cancel", this), "DragHint");
  dragHint_->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid #808080; padding: 4px; }");
  dragHint_->hide();

  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    tray_ =
        new QSystemTrayIcon(windowIcon().isNull() ? QIcon::fromTheme("system-search") : windowIcon(), this);
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
      HideFinishedNotice();
      raise();
      activateWindow();
    });
  }
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
    // The notice goes when the application is activated a little after it was shown.
    if (st == Qt::ApplicationActive && noticeShown_ && noticeTime_.isValid() && noticeTime_.elapsed() > 500)
      HideFinishedNotice();
  });
}

void TFormMain::ShowFileOperationPage(QWidget* page, const QString& caption) {
  if (pcFileOperation->indexOf(page) < 0) pcFileOperation->addWidget(page);
  pcFileOperation->setCurrentWidget(page);
  panelFileOperation->SetCaption(caption);
  if (!panelFileOperation->isVisible()) focusBeforeFileOperation_ = QApplication::focusWidget();
  panelFileOperation->adjustSize();
  panelFileOperation->ShowCentered();
}

void TFormMain::CloseFileOperationPanel() {
  if (!panelFileOperation->isVisible()) return;
  panelFileOperation->hide();
  emit panelFileOperation->Closed();
}

void TFormMain::BuildShortcuts() {
  auto key = [this](const char* seq, std::function<void()> f) {
    auto* s = new QShortcut(QKeySequence(seq), this);
    connect(s, &QShortcut::activated, this, f);
  };
  auto refineFields = [this] { return pcMain->currentWidget() == tsRefineSearch; };
  key("Ctrl+1", [this, refineFields] {
    if (DiskSearchRunning()) return;
    (refineFields() ? edtFilenameSubstring_x : edtFilenameSubstring)->setFocus();
  });
  key("Ctrl+2", [this, refineFields] {
    if (DiskSearchRunning()) return;
    (refineFields() ? edtDirectoryEdit_x : edtDirectoryEdit)->setFocus();
  });
  key("Ctrl+3", [this, refineFields] {
    if (DiskSearchRunning()) return;
    (refineFields() ? edtSizeFrom_x : edtSizeFrom)->setFocus();
  });
  for (const char* k : {"Ctrl+5", "Ctrl+R", "Ctrl+Shift+F"}) key(k, [this] { edListViewFilter->setFocus(); });
  key("Ctrl+Tab", [this] { lvMainResults->setFocus(); });
  key("Ctrl+T", [this] { edTreeviewFilter->setFocus(); });
  key("Ctrl+Shift+Up", [this] {
    auto* s = static_cast<QSplitter*>(pagecontrol_Bottom->parentWidget());
    QList<int> sizes = s->sizes();
    sizes[0] -= 20;
    sizes[1] += 20;
    s->setSizes(sizes);
  });
  key("Ctrl+Shift+Down", [this] {
    auto* s = static_cast<QSplitter*>(pagecontrol_Bottom->parentWidget());
    QList<int> sizes = s->sizes();
    sizes[0] += 20;
    sizes[1] = std::max(0, sizes[1] - 20);
    s->setSizes(sizes);
  });
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (finishedNotice_ && finishedNotice_->isVisible()) {
    finishedNotice_->adjustSize();
    finishedNotice_->move(width() - finishedNotice_->width() - 12,
                          height() - finishedNotice_->height() - statusBar()->height() - 12);
  }
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == finishedNotice_ && event->type() == QEvent::MouseButtonPress) {
    HideFinishedNotice();
    raise();
    activateWindow();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;

  if (watched == lvMainResults) {
    // Shift+1..4 sort as a column click; the keys arrive as the shifted characters.
    if (mods & Qt::ShiftModifier) {
      int column = -1;
      switch (k->key()) {
        case Qt::Key_1:
        case Qt::Key_Exclam:
          column = kSortFilename;
          break;
        case Qt::Key_2:
        case Qt::Key_At:
          column = kSortSize;
          break;
        case Qt::Key_3:
        case Qt::Key_NumberSign:
          column = kSortPath;
          break;
        case Qt::Key_4:
        case Qt::Key_Dollar:
          column = kSortModified;
          break;
      }
      if (column >= 0) {
        SortByColumn(column);
        return true;
      }
    }
    return false;
  }
  if ((watched == tvMainResults || watched == edTreeviewFilter) && k->key() == Qt::Key_F3) {
    FindNextFolder();
    return true;
  }
  if (watched == edTreeviewFilter && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) &&
      folderStack_->currentWidget() == ListBox1x && ListBox1x->count() > 0) {
    int row = ListBox1x->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1);
    ListBox1x->setCurrentRow(std::clamp(row, 0, ListBox1x->count() - 1));
    return true;
  }
  const bool diskField = watched == edtFilenameSubstring || watched == edtDirectoryEdit ||
                         watched == edtSizeFrom || watched == edtSizeTo;
  const bool refineField = watched == edtFilenameSubstring_x || watched == edtDirectoryEdit_x ||
                           watched == edtSizeFrom_x || watched == edtSizeTo_x;
  if (enter && mods == Qt::NoModifier && watched == edFileContents) {
    // The contents field belongs to both pages: the run of the page shown.
    if (pcMain->currentWidget() == tsRefineSearch)
      RefineRun(TRefineSender::RunButton);
    else
      DiskSearch();
    return true;
  }
  if (enter && mods == Qt::NoModifier && (diskField || refineField)) {
    previewTimer_.start();
    if (refineField)
      RefineRun(TRefineSender::RunButton);
    else
      DiskSearch();  // on the refine page it turns into a refine run itself
    return true;
  }
  if ((watched == edtDirectoryEdit || watched == edtDirectoryEdit_x) && k->key() == Qt::Key_Backspace &&
      mods == Qt::ShiftModifier) {
    // The parent folder, with a trailing separator and the caret at the end.
    auto* e = static_cast<QLineEdit*>(watched);
    QString t = e->text();
    if (t.size() > 1 && t.endsWith('/')) t.chop(1);
    int slash = t.lastIndexOf('/');
    if (slash >= 0) t = t.left(slash);
    if (!t.endsWith('/')) t += '/';
    e->setText(t);
    e->setCursorPosition(int(t.size()));
    return true;
  }
  if (watched == edtSizeFrom || watched == edtSizeTo || watched == edtSizeFrom_x || watched == edtSizeTo_x) {
    const QString units[4] = {"bytes", "kb", "MB", "GB"};
    int unit = -1;
    switch (k->key()) {
      case Qt::Key_B:
        unit = 0;
        break;
      case Qt::Key_K:
        unit = 1;
        break;
      case Qt::Key_M:
        unit = 2;
        break;
      case Qt::Key_G:
        unit = 3;
        break;
    }
    if (unit >= 0) {
      bool refine = watched == edtSizeFrom_x || watched == edtSizeTo_x;
      (refine ? cbbByteUnit_x : cbbByteUnit)->setCurrentText(units[unit]);
      return true;
    }
  }
  if (diskField || refineField) previewTimer_.start();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace lodexa
