// The build reads nothing of the window: it gets a copy of the settings and the paths, and the
// window passes the cancel request, a selection change and new preview options through the job.
#include "gui/bottom/preview_panel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
#include <thread>

#include "byte_text.h"
#include "contents/extract_text.h"
#include "contents/replace.h"
#include "contents/text_lines.h"
#include "gui/bottom/bottom_pages.h"
#include "gui/bottom/thumbnails_page.h"
#include "gui/criteria/contents_panel.h"
#include "gui/run/job_runner.h"
#include "gui/window_context.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "progress_panel.h"
#include "results/export.h"
#include "search/regex.h"
#include "widget_helpers.h"

namespace lodexa {

// One build's shared state between the window thread and its worker. The atomics cross without a
// lock; once the thread runs, Options, Messages and Result are touched only under Mutex.
struct TPreviewPanel::TJob {
  std::thread Thread;
  std::atomic<bool> Cancel{false};
  std::atomic<bool> SelectionMoved{false};
  std::atomic<bool> Done{false};
  std::atomic<size_t> Position{0}, Total{0};
  std::string Output;
  // Shared with the build: the options are read again before each file.
  std::mutex Mutex;
  TPreviewOptions Options;
  // Set once in StartBuild, so a changed SearchContentsAliases reaches the next build, not the
  // running one.
  std::string Aliases;
  std::vector<std::string> Messages;
  TPreviewResult Result;

  // Destroying a joinable std::thread ends the program, so the worker is joined here. It works
  // through a raw pointer to this job, and the members outlive it because they go only after this
  // body. Raising Cancel first shortens the wait.
  ~TJob() {
    Cancel = true;
    if (Thread.joinable()) Thread.join();
  }
};

TPreviewPanel::TFile::~TFile() {
  if (!Path.empty()) ::unlink(Path.c_str());
}

namespace {

// Follows links: a dangling link counts as missing, while a folder counts as existing.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TPreviewPanel::TPreviewPanel(TWindowContext& ctx, TBottomPages& pages, TContentsPanel& contents, QWidget* window)
    : QObject(window), ctx_(ctx), pages_(pages), contents_(contents) {
  tsContentResults = Named(new QWidget, "tsContentResults");
  auto* cl = new QVBoxLayout(tsContentResults);
  cl->setContentsMargins(0, 0, 0, 0);
  wbContentResults = Named(new QTextBrowser(tsContentResults), "wbContentResults");
  // Otherwise a click on a link would load its target in place of the results.
  wbContentResults->setOpenLinks(false);
  wbContentResults->setAccessibleName("Content Results");
  cl->addWidget(wbContentResults);
  tsPreviewImages = new TThumbnailsPage(ctx_.Prompter);
  // In front of the Log page, behind "Content Results".
  pages_.InsertFirstPage(tsPreviewImages, "Preview Images");
  pages_.InsertFirstPage(tsContentResults, "Content Results");
  toggleRow_ = BuildToggleRow();

  // Each start() begins the interval anew, so a burst makes one step: starts at 0, 100 and 250 ms
  // fire once, at 550 ms.
  timer_.setSingleShot(true);
  timer_.setInterval(300);
  connect(&timer_, &QTimer::timeout, this, [this] {
    emit TimerFired();
    Step();
  });
  pollTimer_.setInterval(50);
  connect(&pollTimer_, &QTimer::timeout, this, &TPreviewPanel::Poll);
}

// Members go in reverse order of declaration: job_ stops and joins its worker before file_ unlinks
// the page that worker was given as output.
TPreviewPanel::~TPreviewPanel() = default;

QWidget* TPreviewPanel::BuildToggleRow() {
  auto* row = Named(new QWidget, "previewToggles");
  cbPreview = Named(new QCheckBox("enable preview", row), "cbPreview");
  cbPreview->setChecked(true);
  bPreviewOptions = Named(new QPushButton("Preview options", row), "bPreviewOptions");
  auto* menu = Named(new QMenu(bPreviewOptions), "PreviewOptionsMenu");
  // The pointer to member lets one lambda serve every option. The check mark is set before the
  // connection is made, so building the menu does not start the timer.
  auto option = [this, menu](const char* caption, const char* name, bool TPreviewOptions::*member) {
    QAction* a = Named(menu->addAction(caption), name);
    a->setCheckable(true);
    a->setChecked(Options.*member);
    connect(a, &QAction::toggled, this, [this, member](bool on) {
      Options.*member = on;
      // A running build gets the new options at its next Refresh; the timer then leads to Step,
      // which replaces that build with a complete one.
      if (job_) {
        std::lock_guard<std::mutex> lock(job_->Mutex);
        job_->Options = Options;
      }
      timer_.start();
    });
  };
  // RestoreState finds the actions by these object names, so a name has to change in both places.
  option("Show header", "ActionPreviewShowHeader", &TPreviewOptions::ShowHeader);
  option("Show all lines (matching + non matching)", "ActionPreviewShowAllLines", &TPreviewOptions::ShowAllLines);
  option("Show previous / next line", "ActionPreviewPrevNextLine", &TPreviewOptions::ShowPrevNextLine);
  option("Show filename", "ActionPreviewShowFilename", &TPreviewOptions::ShowFilename);
  option("Show line number", "ActionPreviewShowLineNumber", &TPreviewOptions::ShowLineNumber);
  bPreviewOptions->setMenu(menu);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(cbPreview);
  h->addWidget(bPreviewOptions);
  h->addStretch(1);

  // Switching off also drops a step waiting for a drag. The timer starts in both cases: with the
  // box unchecked, Step still updates the replace bar and then returns.
  connect(cbPreview, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) {
      if (job_) job_->Cancel = true;
      afterDrag_ = false;
      tsPreviewImages->Clear();
      pages_.HidePages();
    }
    timer_.start();
  });
  return row;
}

std::vector<std::string> TPreviewPanel::SelectedPathsInListOrder() const {
  std::vector<std::string> paths;
  for (TFileEntryX* e : ctx_.Selection.InViewOrder(ctx_.State.ViewEntries)) paths.push_back(FullPath(*e));
  return paths;
}

void TPreviewPanel::TogglePreview() { cbPreview->toggle(); }
void TPreviewPanel::SetPreviewEnabled(bool on) { cbPreview->setChecked(on); }

// The flag stays raised for the rest of this job; the next build starts with a fresh one.
void TPreviewPanel::SelectionMoved() {
  if (job_) job_->SelectionMoved = true;
}

void TPreviewPanel::DragStarted() { dragging_ = true; }

// Steps at once instead of waiting for the timer, but only if Step was held back during the drag.
void TPreviewPanel::DragEnded() {
  dragging_ = false;
  if (afterDrag_) Step();
}

// A release in the middle of a file drag is left to DragEnded.
void TPreviewPanel::MouseReleased() {
  if (afterDrag_ && !dragging_) Step();
}

void TPreviewPanel::Cancel() {
  if (job_) job_->Cancel = true;
}

// Never waits for the worker. When a build can't start yet, the timer or again_ brings Step back
// later, and the selection and criteria are read afresh then.
void TPreviewPanel::Step() {
  contents_.UpdateReplaceBar();
  if (!cbPreview->isChecked()) return;
  if (dragging_ || (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    // Started by the end of the drag, or by the timer when the button went up elsewhere.
    afterDrag_ = true;
    timer_.start();
    return;
  }
  afterDrag_ = false;
  // The progress panel belongs to a running job (refine, sort) or to a replacement: try again
  // after it.
  if (ctx_.Jobs->Running() || contents_.ReplaceRunning()) {
    timer_.start();
    return;
  }
  // A build still going is stopped; the new one starts when it has ended.
  if (job_) {
    // However many steps arrive while the build is stopping, again_ makes them one: Poll calls
    // Step once when the worker has ended.
    job_->Cancel = true;
    again_ = true;
    return;
  }
  std::vector<std::string> paths = SelectedPathsInListOrder();
  for (const std::string& path : paths)
    if (IsThumbnailFile(path)) {
      // A selection with pictures shows them, not their text.
      ShowThumbnails(paths);
      return;
    }
  // The thumbnails of an earlier selection are not kept behind the text page.
  tsPreviewImages->Clear();
  const TContentsCriteria criteria = contents_.Criteria();
  if (criteria.Regex && !IsRegularExpressionValid(DecodeUtf8Lossy(criteria.Text))) {
    pages_.HidePages();
    return;
  }
  // One existing file is enough for a build, and the missing ones stay in the list it gets. An
  // empty selection also ends here, with the pages hidden.
  bool anyExists = false;
  for (const std::string& path : paths)
    if (PathExists(path)) {
      anyExists = true;
      break;
    }
  if (!anyExists) {
    pages_.HidePages();
    return;
  }
  // Must come before the new name is assigned, or the old page's path would be lost and its file
  // left behind.
  DeleteFile();
  file_.Path = DTFilename(InSettings("results.html"), NowLocal());
  // A request left from earlier would make Poll cancel the new build at its first tick.
  ctx_.State.ActionCancelRequested = false;
  ctx_.Progress->Start("Preparing results", 2.0);
  StartBuild(std::move(paths));
}

void TPreviewPanel::ShowThumbnails(const std::vector<std::string>& paths) {
  std::vector<std::string> pictures;
  for (const std::string& path : paths)
    if (IsThumbnailFile(path) && PathExists(path)) pictures.push_back(path);
  // The same pictures again (a key in a criteria field restarted the timer): the tiles stay.
  if (pictures.empty() || pictures != tsPreviewImages->Paths() || tsPreviewImages->TileCount() == 0)
    tsPreviewImages->ShowImages(pictures);
  if (tsPreviewImages->TileCount() == 0) {
    pages_.HidePages();
    return;
  }
  // Whole tiles: the page's height, the tabs and the frame around the page.
  const QTabWidget* tabs = pages_.Widget();
  // The frame counts twice, above and below: a tab bar of 30 pixels and a frame of 2 make 34.
  const int chrome = tabs->tabBar()->sizeHint().height() +
                     2 * tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
  pages_.ShowPage(tsPreviewImages, tsPreviewImages->PreferredHeight() + chrome);
}

// A file that is already gone counts as deleted. The path is cleared even after a failure, so
// ~TFile does not try again.
void TPreviewPanel::DeleteFile() {
  if (file_.Path.empty()) return;
  if (::unlink(file_.Path.c_str()) != 0 && errno != ENOENT) ctx_.Prompter.ShowMessage("Could not delete old results");
  file_.Path.clear();
}

void TPreviewPanel::StartBuild(std::vector<std::string> paths) {
  auto job = std::make_shared<TJob>();
  // The callbacks hold a raw pointer on purpose: a worker owning a shared_ptr could become the
  // last owner, run ~TJob and try to join itself.
  TJob* j = job.get();
  j->Output = file_.Path;
  j->Options = Options;
  j->Aliases = SearchContentsAliases;

  const TContentsCriteria criteria = contents_.Criteria();
  TPreviewSettings settings;
  settings.Text = criteria.Text;
  settings.RegularExpression = criteria.Regex;
  settings.CaseSensitive = criteria.CaseSensitive;
  settings.WholeWords = criteria.WholeWords;
  settings.SearchBinary = ctx_.SearchBinary;
  settings.SearchPdf = ctx_.Extract.PdfText;
  settings.Options = Options;
  settings.AliasesSetting = SearchContentsAliases;

  // Documents are previewed from the same text the contents search reads.
  TExtractOptions extract = ctx_.Extract;
  // The extractor sees the same flag as the build, so a cancel can also take effect inside a
  // document.
  extract.Cancelled = [j] { return j->Cancel.load(); };
  TPreviewHost host;
  host.ExtractText = TextOf ? TextOf : MakeTextExtractor(extract);
  // Total is stored before Position, and Poll reads them the other way round. Once Poll sees a
  // position above 0, the total is there too, and "1 of 0" can't appear.
  host.Progress = [j](size_t k, size_t n) {
    j->Total = n;
    j->Position = k;
  };
  host.Cancelled = [j] { return j->Cancel.load(); };
  host.SelectionChanged = [j] { return j->SelectionMoved.load(); };
  host.Refresh = [j](TPreviewSettings& s) {
    std::lock_guard<std::mutex> lock(j->Mutex);
    s.Options = j->Options;
    s.AliasesSetting = j->Aliases;
  };
  host.Message = [j](const std::string& m) {
    std::lock_guard<std::mutex> lock(j->Mutex);
    j->Messages.push_back(m);
  };
  j->Thread = std::thread([j, paths = std::move(paths), settings = std::move(settings), host = std::move(host)] {
    TPreviewResult result;
    // An exception leaving the thread function would end the program.
    try {
      result = BuildContentsPreview(paths, settings, host, j->Output);
    } catch (const std::exception& e) {
      result.Error = e.what();
    }
    {
      std::lock_guard<std::mutex> lock(j->Mutex);
      j->Result = std::move(result);
    }
    // Set last, because Poll takes Done to mean that Result is in place.
    j->Done = true;
  });
  // job_ is empty here, since Step returns while a build exists. Replacing a live job would run
  // ~TJob and block the window until its worker ended.
  job_ = std::move(job);
  pollTimer_.start();
}

// Runs on the window thread: passes on a cancel request, reports progress and, once Done is set,
// collects the result and decides what is shown.
void TPreviewPanel::Poll() {
  if (!job_) {
    pollTimer_.stop();
    return;
  }
  TJob& j = *job_;
  if (ctx_.State.ActionCancelRequested) j.Cancel = true;
  // A refine run or a replacement started meanwhile owns the progress panel.
  const bool ownsPanel = !ctx_.Jobs->Running() && !contents_.ReplaceRunning();
  const size_t k = j.Position, n = j.Total;
  if (k > 0 && ownsPanel)
    ctx_.Progress->Report("Preparing file " + BytesToQString(FormatThousands(int64_t(k))) + " of " +
                              BytesToQString(FormatThousands(int64_t(n))),
                          qint64(k), qint64(n));
  if (!j.Done) return;
  // Hardly waits: Done is the worker's last statement.
  j.Thread.join();
  TPreviewResult result;
  std::vector<std::string> messages;
  {
    std::lock_guard<std::mutex> lock(j.Mutex);
    result = j.Result;
    messages.swap(j.Messages);
  }
  // The result and messages were copied out because j dangles from here on. The job has to be gone
  // before Step below, which would otherwise only set again_ and return.
  job_.reset();
  pollTimer_.stop();
  if (ownsPanel) {
    ctx_.Progress->Finish();
    // "Cancel" on the panel raised the run's cancel request too; no run is there to take it.
    if (ctx_.State.ActionCancelRequested && !ctx_.DiskSearchRunning()) ctx_.State.CancelRequested = false;
  }
  // Lines for the Messages panel; without it they are kept in the log page.
  for (const std::string& m : messages) (ctx_.DisplayMessagesInPanel ? ctx_.ShowMessageLine : ctx_.Log)(m);
  // The result of a superseded build is dropped unseen.
  if (again_) {
    again_ = false;
    Step();
  } else if (cbPreview->isChecked()) {
    // file_.Path still names this build's page, since Step changes it only when no job exists.
    if (result.Hidden)
      pages_.HidePages();
    else
      ShowPane(result.Written ? file_.Path : std::string());
  }
  // Step may have started the next build already, so a receiver can find Building() true.
  emit Finished();
}

void TPreviewPanel::ShowPane(const std::string& file) {
  if (!file.empty() && PathExists(file)) {
    const QUrl url = QUrl::fromLocalFile(BytesToQString(file));
    // setSource does not load an unchanged URL again, so a page rewritten under the same name
    // needs reload().
    if (wbContentResults->source() == url)
      wbContentResults->reload();
    else
      wbContentResults->setSource(url, QTextDocument::HtmlResource);
  } else {
    // about:blank
    wbContentResults->setSource(QUrl());
    // An empty URL loads nothing, so the old text would stay without this.
    wbContentResults->clear();
  }
  pages_.ShowPage(tsContentResults, 80);
}

void TPreviewPanel::SaveState(TStateStore& store) const {
  store.SetBool("Preview.Enabled", cbPreview->isChecked());
  store.SetBool("Preview.ShowHeader", Options.ShowHeader);
  store.SetBool("Preview.ShowAllLines", Options.ShowAllLines);
  store.SetBool("Preview.ShowPrevNextLine", Options.ShowPrevNextLine);
  store.SetBool("Preview.ShowFilename", Options.ShowFilename);
  store.SetBool("Preview.ShowLineNumber", Options.ShowLineNumber);
}

// Goes through the actions and the check box, so their toggled handlers update Options and start
// the timer. A key that isn't stored leaves the current setting; a stored false is applied.
void TPreviewPanel::RestoreState(const TStateStore& store) {
  const std::pair<const char*, const char*> options[] = {{"Preview.ShowHeader", "ActionPreviewShowHeader"},
                                                         {"Preview.ShowAllLines", "ActionPreviewShowAllLines"},
                                                         {"Preview.ShowPrevNextLine", "ActionPreviewPrevNextLine"},
                                                         {"Preview.ShowFilename", "ActionPreviewShowFilename"},
                                                         {"Preview.ShowLineNumber", "ActionPreviewShowLineNumber"}};
  for (const auto& [key, action] : options)
    if (auto v = store.Bool(key))
      if (auto* a = bPreviewOptions->menu()->findChild<QAction*>(action)) a->setChecked(*v);
  if (auto v = store.Bool("Preview.Enabled")) cbPreview->setChecked(*v);
}

}  // namespace lodexa
