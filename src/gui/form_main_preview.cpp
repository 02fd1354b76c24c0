// The content preview pane and the replace bar.
//
// The preview page is built by the core builder on a worker thread: the window thread only
// collects the selection, starts the build and polls its progress every 50 ms, so a big file
// never freezes the window. The build reads nothing of the window: it gets a copy of the settings
// and the paths, and the window passes the cancel request, a selection change and new preview
// options through the job.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <mutex>

#include "byte_text.h"
#include "contents/extract_text.h"
#include "contents/replace.h"
#include "contents/text_lines.h"
#include "form_main.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "progress_panel.h"
#include "results/export.h"
#include "results_model.h"
#include "search/regex.h"

namespace lodexa {

// One run of the preview build, shared by the window thread and its worker. The window sets
// Cancel, SelectionMoved and Options; the worker sets Position, Total, Messages, Result and
// finally Done. The atomics are read without a lock, while Options, Aliases, Messages and Result
// are touched under Mutex once the thread runs.
struct TFormMain::TPreviewJob {
  std::thread Thread;
  std::atomic<bool> Cancel{false};
  // Raised by the selection handler and not lowered again in the same job; the next job starts
  // with its own false flag.
  std::atomic<bool> SelectionMoved{false};
  // Set as the worker's last step, after Result is stored, so a true value means the result is
  // ready and a join returns almost at once.
  std::atomic<bool> Done{false};
  std::atomic<size_t> Position{0}, Total{0};
  // Path of the page to write, filled in before the thread starts and left unchanged while it
  // runs, so it needs no lock.
  std::string Output;
  // Shared with the build: the options are read again before each file.
  std::mutex Mutex;
  TPreviewOptions Options;
  std::string Aliases;
  std::vector<std::string> Messages;
  TPreviewResult Result;

  // Joining here is what lets the worker hold a plain pointer to the job: the members are
  // destroyed only after this body, when the thread has ended. Cancel comes first, otherwise the
  // join would wait for the whole build.
  ~TPreviewJob() {
    Cancel = true;
    if (Thread.joinable()) Thread.join();
  }
};

// Removes the last preview page from disk when its owner goes away. An empty path means there is
// no page, and a failed unlink is ignored because nobody is left to tell.
TFormMain::TPreviewFile::~TPreviewFile() {
  if (!Path.empty()) ::unlink(Path.c_str());
}

namespace {

// Decides by the extension alone, without opening the file. A slash after the last dot means the
// dot belongs to a folder: in "/a.b/readme" the dot is at index 2 and a slash follows, so the
// answer is no. Case does not matter, so "X.JPG" counts as a picture.
bool IsImageFile(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  QString ext = BytesToQString(path.substr(dot)).toLower();
  return ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".ico";
}

// stat follows symbolic links, so a link whose target is gone counts as missing, while a folder
// counts as existing.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Starts a preview step at once when the mouse button is released after a drag selection.
class TReleaseWatcher : public QObject {
 public:
  TReleaseWatcher(QObject* parent, std::function<void()> onRelease)
      : QObject(parent), onRelease_(std::move(onRelease)) {}

 protected:
  // A filter sees the release before the viewport does. The callback is therefore queued, so it
  // runs after the list has handled the release and updated its selection.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      QMetaObject::invokeMethod(
          this, [this] { onRelease_(); }, Qt::QueuedConnection);
    // False passes the event on; returning true would keep the release from the list and break its
    // selection handling.
    return false;
  }

 private:
  std::function<void()> onRelease_;
};

}  // namespace

// Builds the widgets first and connects them afterwards, so setting initial values here starts no
// preview. The last step brings the replace bar in line with the current entries and selection.
void TFormMain::SetupPreviewFeatures() {
  QWidget* p = panelSearchReplace;
  // The cast is unchecked: the panel must already have a grid layout, and rows 1, 7, 8 and 9 of it
  // are used below.
  auto* grid = static_cast<QGridLayout*>(panelSearchReplace->layout());

  // "Content Results": the first bottom page.
  tsContentResults = new QWidget;
  tsContentResults->setObjectName("tsContentResults");
  auto* cl = new QVBoxLayout(tsContentResults);
  cl->setContentsMargins(0, 0, 0, 0);
  wbContentResults = new QTextBrowser(tsContentResults);
  wbContentResults->setObjectName("wbContentResults");
  // A click on a link in the page must not make the browser replace the preview with the link's
  // target.
  wbContentResults->setOpenLinks(false);
  cl->addWidget(wbContentResults);
  // Inserting at index 0 moves the existing pages one place to the right, so code that addresses
  // them by number would be off by one after this.
  pagecontrol_Bottom->insertTab(0, tsContentResults, "Content Results");
  pagecontrol_Bottom->setCurrentIndex(0);

  // The replace link under the contents field, the replace bar and its template panel.
  HTLabelx_ReplaceWith = new QLabel("<a href=\"#\"><u>Replace with...</u></a>", p);
  HTLabelx_ReplaceWith->setObjectName("HTLabelx_ReplaceWith");
  HTLabelx_ReplaceWith->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  HTLabelx_ReplaceWith->hide();
  grid->addWidget(HTLabelx_ReplaceWith, 1, 1);

  panelReplace = new QFrame(p);
  panelReplace->setObjectName("panelReplace");
  auto* rv = new QVBoxLayout(panelReplace);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->setSpacing(2);
  auto* rh = new QHBoxLayout;
  rh->setSpacing(2);
  edReplaceWith = new QLineEdit(panelReplace);
  edReplaceWith->setObjectName("edReplaceWith");
  edReplaceWith->setPlaceholderText("replacement");
  labelReplaceCount = new QLabel(panelReplace);
  labelReplaceCount->setObjectName("labelReplaceCount");
  // The count texts are written in angle brackets, such as "<in 3 files>". With automatic format
  // detection the label could take them for markup and show nothing.
  labelReplaceCount->setTextFormat(Qt::PlainText);
  bReplace = new QPushButton("Replace", panelReplace);
  bReplace->setObjectName("bReplace");
  bCloseReplace = new QPushButton("X", panelReplace);
  bCloseReplace->setObjectName("bCloseReplace");
  bCloseReplace->setFixedWidth(28);
  rh->addWidget(edReplaceWith, 1);
  rh->addWidget(labelReplaceCount);
  rh->addWidget(bReplace);
  rh->addWidget(bCloseReplace);
  rv->addLayout(rh);

  panelReplaceTemplate = new QFrame(panelReplace);
  panelReplaceTemplate->setObjectName("panelReplaceTemplate");
  auto* tg = new QGridLayout(panelReplaceTemplate);
  tg->setContentsMargins(0, 0, 0, 0);
  // Each caption and field pair takes two grid columns. For row 1, col 1 the caption goes to
  // column 2 and the field to column 3.
  auto templateField = [this, tg](const char* caption, const char* name, int row, int col) {
    auto* e = new QLineEdit(panelReplaceTemplate);
    e->setObjectName(name);
    tg->addWidget(new QLabel(caption, panelReplaceTemplate), row, col * 2);
    tg->addWidget(e, row, col * 2 + 1);
    return e;
  };
  edTemplateFind = templateField("F:", "edTemplateFind", 0, 0);
  edTemplateReplace = templateField("R:", "edTemplateReplace", 0, 1);
  edTemplateValue = templateField("%1:", "edTemplateValue", 1, 0);
  edTemplateSubValue = templateField("%1^:", "edTemplateSubValue", 1, 1);
  panelReplaceTemplate->hide();
  rv->addWidget(panelReplaceTemplate);
  panelReplace->hide();
  grid->addWidget(panelReplace, 8, 0, 1, 3);

  // "enable preview" and the preview options.
  cbPreview = new QCheckBox("enable preview", p);
  cbPreview->setObjectName("cbPreview");
  cbPreview->setChecked(true);
  bPreviewOptions = new QPushButton("Preview options", p);
  bPreviewOptions->setObjectName("bPreviewOptions");
  auto* menu = new QMenu(bPreviewOptions);
  menu->setObjectName("PreviewOptionsMenu");
  // Adds one checkable entry bound to a flag of PreviewOptions through a member pointer. The check
  // mark is set before the signal is connected, so filling the menu does not start the timer.
  auto option = [this, menu](const char* caption, const char* name, bool TPreviewOptions::*member) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(PreviewOptions.*member);
    connect(a, &QAction::toggled, this, [this, member](bool on) {
      PreviewOptions.*member = on;
      // A build in progress gets the new options through the job, under its lock. The timer
      // started below leads to a fresh build as well, so files already written with the old
      // options are redone.
      if (previewJob_) {
        std::lock_guard<std::mutex> lock(previewJob_->Mutex);
        previewJob_->Options = PreviewOptions;
      }
      previewTimer_.start();
    });
  };
  option("Show header", "ActionPreviewShowHeader", &TPreviewOptions::ShowHeader);
  option("Show all lines (matching + non matching)", "ActionPreviewShowAllLines",
         &TPreviewOptions::ShowAllLines);
  option("Show previous / next line", "ActionPreviewPrevNextLine", &TPreviewOptions::ShowPrevNextLine);
  option("Show filename", "ActionPreviewShowFilename", &TPreviewOptions::ShowFilename);
  option("Show line number", "ActionPreviewShowLineNumber", &TPreviewOptions::ShowLineNumber);
  bPreviewOptions->setMenu(menu);
  auto* ph = new QHBoxLayout;
  ph->addWidget(cbPreview);
  ph->addWidget(bPreviewOptions);
  ph->addStretch(1);
  // The spare height moves from row 7 to the empty row 9, because row 7 now holds the preview
  // controls and would otherwise stretch.
  grid->setRowStretch(7, 0);
  grid->addLayout(ph, 7, 1, 1, 2);
  grid->setRowStretch(9, 1);

  auto* templateAction = new QAction("Replace template", this);
  templateAction->setObjectName("ActionReplaceTemplate");
  templateAction->setShortcut(QKeySequence("Ctrl+Shift+D"));
  addAction(templateAction);
  connect(templateAction, &QAction::triggered, this, &TFormMain::ToggleReplaceTemplatePanel);

  // When the preview is rebuilt.
  connect(&previewTimer_, &QTimer::timeout, this, &TFormMain::PreviewStep);
  // This timer runs only while a build exists: StartPreviewBuild starts it and PollPreviewBuild
  // stops it.
  previewPollTimer_.setInterval(50);
  connect(&previewPollTimer_, &QTimer::timeout, this, &TFormMain::PollPreviewBuild);
  // Restarting a running timer begins its wait anew, so a burst of typing leads to one build after
  // the last key instead of one for each letter.
  connect(edFileContents, &QLineEdit::textChanged, this, [this](const QString& text) {
    previewTimer_.start();
    // Emptying the text closes the bar (not while the template panel fills the fields).
    if (text.isEmpty() && panelReplaceTemplate->isHidden()) panelReplace->hide();
    UpdateReplaceBar();
  });
  for (QCheckBox* c : {cbFileContents_regexpr, cbCaseSensitive, cbWholeWords})
    connect(c, &QCheckBox::toggled, this, [this] { previewTimer_.start(); });
  // Switching off only asks the build to stop. PollPreviewBuild still collects it, and because the
  // box is then unchecked it leaves the pane hidden. The timer start matters for switching on;
  // when off, PreviewStep returns early.
  connect(cbPreview, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) {
      if (previewJob_) previewJob_->Cancel = true;
      previewAfterDrag_ = false;
      HidePreviewPane();
    }
    previewTimer_.start();
  });
  connect(lvMainResults->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (previewJob_) previewJob_->SelectionMoved = true;
    // The window's own handler runs after this one: count the selection once it is done.
    QMetaObject::invokeMethod(
        this, [this] { UpdateReplaceBar(); }, Qt::QueuedConnection);
  });
  connect(this, &TFormMain::DiskSearchFinished, this, &TFormMain::UpdateReplaceBar);
  connect(this, &TFormMain::RebuildFinished, this, &TFormMain::UpdateReplaceBar);
  // Cancel goes straight to the job here, without waiting for the next poll to notice the window's
  // cancel flag.
  connect(progressPanel_, &TProgressPanel::CancelRequested, this, [this] {
    if (previewJob_) previewJob_->Cancel = true;
  });

  // Drags: a file drag or a drag selection holds the build back until it ends.
  auto previousDrag = lvMainResults->OnDrag;
  // The earlier handler is kept and still called, so whoever set OnDrag before does not lose its
  // notifications. A step held back by the drag runs as soon as the drag ends.
  lvMainResults->OnDrag = [this, previousDrag](bool starting) {
    previewDragging_ = starting;
    if (previousDrag) previousDrag(starting);
    if (!starting && previewAfterDrag_) PreviewStep();
  };
  // Item views receive mouse events on their viewport, so a filter on the list itself would miss
  // the releases. While a file drag is still on, the step is left to OnDrag.
  lvMainResults->viewport()->installEventFilter(new TReleaseWatcher(this, [this] {
    if (previewAfterDrag_ && !previewDragging_) PreviewStep();
  }));

  // The replace bar.
  connect(HTLabelx_ReplaceWith, &QLabel::linkActivated, this, [this] {
    panelReplace->show();
    UpdateReplaceBar();
    edReplaceWith->setFocus();
  });
  connect(bCloseReplace, &QPushButton::clicked, this, [this] {
    panelReplace->hide();
    UpdateReplaceBar();
  });
  connect(bReplace, &QPushButton::clicked, this, &TFormMain::ReplaceInSelectedFiles);
  connect(edTemplateValue, &QLineEdit::textChanged, this, &TFormMain::ApplyReplaceTemplateFields);
  connect(edTemplateSubValue, &QLineEdit::textChanged, this, &TFormMain::ApplyReplaceTemplateFields);
  UpdateReplaceBar();
}

// Folders are included here, unlike in ReplaceInSelectedFiles, which skips them. The order is that
// of the view, not the order in which the rows were selected.
std::vector<std::string> TFormMain::SelectedPathsInListOrder() const {
  std::vector<std::string> paths;
  for (TFileEntryX* e : selection_.InViewOrder(state_.ViewEntries)) paths.push_back(FullPath(*e));
  return paths;
}

// Decides whether a build can start now. It waits for a drag, for a job that owns the progress
// panel and for an older build. After that it checks the selection and the pattern, and only then
// removes the old page and starts the new one, so a step that gives up leaves the old file alone.
void TFormMain::PreviewStep() {
  UpdateReplaceBar();
  if (!cbPreview->isChecked()) return;
  if (previewDragging_ || (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    // Started by the end of the drag, or by the timer when the button went up elsewhere.
    previewAfterDrag_ = true;
    previewTimer_.start();
    return;
  }
  previewAfterDrag_ = false;
  // The progress panel belongs to a running job (refine, sort) or to a replacement: try again
  // after it.
  if (job_ || replaceRunning_) {
    previewTimer_.start();
    return;
  }
  // A build still going is stopped; the new one starts when it has ended.
  if (previewJob_) {
    previewJob_->Cancel = true;
    previewAgain_ = true;
    return;
  }
  std::vector<std::string> paths = SelectedPathsInListOrder();
  // One picture is enough to hide the pane, even when the other selected files are text.
  for (const std::string& path : paths)
    if (IsImageFile(path)) {
      // A selection with pictures gets no text page (the thumbnail page is for pictures).
      HidePreviewPane();
      return;
    }
  const std::string text = QStringToBytes(edFileContents->text());
  // While a pattern is being typed it is often invalid for a moment, such as "(ab" before its
  // closing bracket. The pane is hidden without a message, so typing is not interrupted.
  if (cbFileContents_regexpr->isChecked() && !IsRegularExpressionValid(DecodeUtf8Lossy(text))) {
    HidePreviewPane();
    return;
  }
  // One existing path is enough for a build. An empty selection leaves the flag false too, so it
  // also ends with a hidden pane.
  bool anyExists = false;
  for (const std::string& path : paths)
    if (PathExists(path)) {
      anyExists = true;
      break;
    }
  if (!anyExists) {
    HidePreviewPane();
    return;
  }
  DeletePreviewFile();
  previewFile_.Path = DTFilename(InSettings("results.html"), NowLocal());
  // PollPreviewBuild copies this flag into the job's Cancel. Left over from an earlier action, it
  // would stop the new build at the first poll.
  state_.ActionCancelRequested = false;
  progressPanel_->Start("Preparing results", 2.0);
  StartPreviewBuild(std::move(paths));
}

// A page that is already gone is no error. The path is forgotten even when the delete fails, so
// the user gets one message and not one for every later preview.
void TFormMain::DeletePreviewFile() {
  if (previewFile_.Path.empty()) return;
  if (::unlink(previewFile_.Path.c_str()) != 0 && errno != ENOENT)
    Prompter().ShowMessage("Could not delete old results");
  previewFile_.Path.clear();
}

// Takes everything the worker needs from the widgets here, on the window thread, since widgets may
// not be used from another thread. The caller must have set previewFile_.Path and made sure that
// no job is left.
void TFormMain::StartPreviewBuild(std::vector<std::string> paths) {
  auto job = std::make_shared<TPreviewJob>();
  // The worker gets a plain pointer on purpose-free ownership terms: the window alone owns the
  // job. If the thread held a share and dropped the last one, the destructor would run on that
  // thread and try to join itself.
  TPreviewJob* j = job.get();
  j->Output = previewFile_.Path;
  j->Options = PreviewOptions;
  j->Aliases = SearchContentsAliases;

  TPreviewSettings settings;
  settings.Text = QStringToBytes(edFileContents->text());
  settings.RegularExpression = cbFileContents_regexpr->isChecked();
  settings.CaseSensitive = cbCaseSensitive->isChecked();
  settings.WholeWords = cbWholeWords->isChecked();
  settings.SearchBinary = searchBinary_;
  settings.SearchPdf = extract_.PdfText;
  settings.Options = PreviewOptions;
  settings.AliasesSetting = SearchContentsAliases;

  // Documents are previewed from the same text the contents search reads.
  TExtractOptions extract = extract_;
  // The extractor gets the same cancel flag as the build, so a request can also reach the reading
  // of a single document.
  extract.Cancelled = [j] { return j->Cancel.load(); };
  TPreviewHost host;
  host.ExtractText = PreviewTextOf ? PreviewTextOf : MakeTextExtractor(extract);
  host.Progress = [j](size_t k, size_t n) {
    // Total is stored before Position, and the poll reads them in the opposite order. With a first
    // call of (1, 12), a poll that sees Position 1 therefore also sees Total 12 and not 0.
    j->Total = n;
    j->Position = k;
  };
  host.Cancelled = [j] { return j->Cancel.load(); };
  host.SelectionChanged = [j] { return j->SelectionMoved.load(); };
  // Only the display options and aliases are renewed. The search text and its match flags stay as
  // copied at the start; a change to those goes through the timer and a new build.
  host.Refresh = [j](TPreviewSettings& s) {
    std::lock_guard<std::mutex> lock(j->Mutex);
    s.Options = j->Options;
    s.AliasesSetting = j->Aliases;
  };
  host.Message = [j](const std::string& m) {
    std::lock_guard<std::mutex> lock(j->Mutex);
    j->Messages.push_back(m);
  };
  j->Thread =
      std::thread([j, paths = std::move(paths), settings = std::move(settings), host = std::move(host)] {
        TPreviewResult result;
        // An exception that left the thread function would end the whole program, so a standard
        // exception is turned into an error text in the result.
        try {
          result = BuildContentsPreview(paths, settings, host, j->Output);
        } catch (const std::exception& e) {
          result.Error = e.what();
        }
        {
          std::lock_guard<std::mutex> lock(j->Mutex);
          j->Result = std::move(result);
        }
        j->Done = true;
      });
  // PreviewStep lets this line be reached only when no job is held. Replacing a live one would run
  // its destructor here and block the window until that thread ended.
  previewJob_ = std::move(job);
  previewPollTimer_.start();
}

// Runs on the window thread at each timer tick: passes on a cancel request, shows the progress
// and, once the worker is done, collects its result and decides what the pane shows.
void TFormMain::PollPreviewBuild() {
  if (!previewJob_) {
    previewPollTimer_.stop();
    return;
  }
  TPreviewJob& j = *previewJob_;
  if (state_.ActionCancelRequested) j.Cancel = true;
  // A refine run or a replacement started meanwhile owns the progress panel.
  const bool ownsPanel = !job_ && !replaceRunning_;
  // Position stays 0 until the first report, so the panel keeps its start text until a file has
  // been begun.
  const size_t k = j.Position, n = j.Total;
  if (k > 0 && ownsPanel)
    progressPanel_->Report("Preparing file " + BytesToQString(FormatThousands(int64_t(k))) + " of " +
                               BytesToQString(FormatThousands(int64_t(n))),
                           qint64(k), qint64(n));
  if (!j.Done) return;
  j.Thread.join();
  TPreviewResult result;
  std::vector<std::string> messages;
  {
    // Result and messages are taken out before the job is reset below, because the reference j is
    // dead from then on.
    std::lock_guard<std::mutex> lock(j.Mutex);
    result = j.Result;
    messages.swap(j.Messages);
  }
  previewJob_.reset();
  previewPollTimer_.stop();
  if (ownsPanel) {
    progressPanel_->Finish();
    // "Cancel" on the panel raised the run's cancel request too; no run is there to take it.
    if (state_.ActionCancelRequested && !DiskSearchRunning()) state_.CancelRequested = false;
  }
  for (const std::string& m : messages) {
    // Lines for the Messages panel; without it they are kept in the log page.
    if (displayMessagesInPanel_)
      ShowMessageLine(BytesToQString(m));
    else
      lbLog->addItem(BytesToQString(m));
  }
  // An outdated result is not shown when a newer step is waiting. PreviewFinished is still emitted
  // for the stopped build, so a listener can hear it while the next one is already running.
  if (previewAgain_) {
    previewAgain_ = false;
    PreviewStep();
  } else if (cbPreview->isChecked()) {
    if (result.Hidden)
      HidePreviewPane();
    else
      ShowPreviewPane(result.Written ? previewFile_.Path : std::string());
  }
  emit PreviewFinished();
}

// An empty or missing file gives a blank page but still opens the pane; only HidePreviewPane
// closes it.
void TFormMain::ShowPreviewPane(const std::string& file) {
  if (!file.empty() && PathExists(file)) {
    QUrl url = QUrl::fromLocalFile(BytesToQString(file));
    // Setting the source to the address it already has would not read the file again, so an
    // unchanged path needs a reload.
    if (wbContentResults->source() == url)
      wbContentResults->reload();
    else
      wbContentResults->setSource(url, QTextDocument::HtmlResource);
  } else {
    // about:blank
    wbContentResults->setSource(QUrl());
    wbContentResults->clear();
  }
  pagecontrol_Bottom->setCurrentWidget(tsContentResults);
  pagecontrol_Bottom->show();
  if (auto* split = qobject_cast<QSplitter*>(pagecontrol_Bottom->parentWidget())) {
    QList<int> sizes = split->sizes();
    // value() gives 0 for a missing index, so this is harmless before the size check. Sizes of 500
    // and 0 become 420 and 80; with a total of only 50, the lower part gets all 50.
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.size() == 2 && total > 0 && sizes[1] < 80) {
      sizes[1] = std::min(80, total);
      sizes[0] = total - sizes[1];
      split->setSizes(sizes);
    }
  }
}

void TFormMain::HidePreviewPane() { pagecontrol_Bottom->hide(); }

// Called after each change to the text, selection, entries or bar, and it works everything out
// afresh, so extra calls do no harm.
void TFormMain::UpdateReplaceBar() {
  const bool hasText = !edFileContents->text().isEmpty();
  // The link and the bar are never both shown. isHidden looks at the widget's own state, so the
  // result is right even while the parent panel is not on screen.
  HTLabelx_ReplaceWith->setVisible(hasText && panelReplace->isHidden());
  if (state_.AllEntries.Count() == 0) {
    labelReplaceCount->setText("<no files selected>");
    labelReplaceCount->setStyleSheet("color: gray;");
    bReplace->setEnabled(false);
    return;
  }
  const size_t count = selection_.Empty() ? state_.ViewEntries.Count() : selection_.Count();
  labelReplaceCount->setText("<in " + BytesToQString(FormatThousands(int64_t(count))) + " files>");
  labelReplaceCount->setStyleSheet("");
  bReplace->setEnabled(!replaceRunning_);
}

// Runs the replacement on the window thread and returns when it is over. Events are handled
// between progress reports, so other handlers can run in the middle of it, and replaceRunning_
// keeps them from starting a second replacement or a preview.
void TFormMain::ReplaceInSelectedFiles() {
  if (replaceRunning_ || job_) return;
  TReplaceRequest request;
  request.Text = QStringToBytes(edFileContents->text());
  request.Replacement = QStringToBytes(edReplaceWith->text());
  request.RegularExpression = cbFileContents_regexpr->isChecked();
  request.CaseSensitive = cbCaseSensitive->isChecked();
  request.WholeWords = cbWholeWords->isChecked();
  // Folders in the selection have no text to change.
  std::vector<std::string> paths;
  for (TFileEntryX* e : selection_.InViewOrder(state_.ViewEntries))
    if (!e->IsDirectory()) paths.push_back(FullPath(*e));

  // Set before the bar is updated, because UpdateReplaceBar reads it to disable the button.
  replaceRunning_ = true;
  UpdateReplaceBar();
  state_.ActionCancelRequested = false;
  progressPanel_->Start("Search and replace", 2.0);
  TReplaceHooks hooks;
  hooks.Note = [this](const std::string& m) { Prompter().ShowMessage(m); };
  hooks.Progress = [this](size_t k, size_t n) {
    progressPanel_->Report("Processing file " + BytesToQString(FormatThousands(int64_t(k))) + " of " +
                               BytesToQString(FormatThousands(int64_t(n))),
                           qint64(k), qint64(n));
    // Without this the window would not repaint and a click on Cancel would not arrive, so the
    // Stop hook would have nothing to see.
    QCoreApplication::processEvents();
  };
  // Checked between files only: no file is left half-done.
  hooks.Stop = [this] { return state_.ActionCancelRequested.load(); };
  ReplaceInFiles(paths, request, Prompter(), hooks);
  progressPanel_->Finish();
  replaceRunning_ = false;
  UpdateReplaceBar();
  resultsModel_->RepaintAll();
  // The files on disk may have changed, so the page shown no longer matches them and is built
  // again.
  previewTimer_.start();
}

// The template fields sit inside the replace bar, so opening them opens the bar too. Closing them
// leaves the bar open.
void TFormMain::ToggleReplaceTemplatePanel() {
  const bool show = panelReplaceTemplate->isHidden();
  if (show) panelReplace->show();
  panelReplaceTemplate->setVisible(show);
  UpdateReplaceBar();
  if (show) edTemplateFind->setFocus();
}

// Connected to the two value fields only; the find and replace patterns are read when a value
// changes. Filling the contents field fires its own handler, which starts the preview timer and,
// since the template panel is open, keeps the bar even if the text comes out empty.
void TFormMain::ApplyReplaceTemplateFields() {
  TReplaceTemplate t;
  t.Find = edTemplateFind->text().toStdString();
  t.Replace = edTemplateReplace->text().toStdString();
  t.Value = edTemplateValue->text().toStdString();
  t.SubValue = edTemplateSubValue->text().toStdString();
  std::string contents, replacement;
  ApplyReplaceTemplate(t, contents, replacement);
  edFileContents->setText(QString::fromStdString(contents));
  edReplaceWith->setText(QString::fromStdString(replacement));
}

}  // namespace lodexa
