/*
 * Runs disk searches and refine searches on worker threads while timers on the window thread show
 * their progress. A disk search checks the form, starts the workers and is polled by MonitorTick
 * until the monitor reports the end; EndDiskSearch then joins the workers. A refine run scans the
 * entries in a job and, when file contents must be read, goes on with a contents worker polled by
 * RefineContentsTick; both ways end in EndRefineRun. The two kinds share contents_, the contents
 * queue and the cancel and pause flags in ctx_.State, so DiskSearch and RefineRun turn back while
 * ctx_.Busy().
 */
#include "gui/run/search_runs.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <thread>

#include "app/disk_search.h"
#include "app/search_params.h"
#include "base/text.h"
#include "byte_text.h"
#include "catalog/database_file.h"
#include "gui/bottom/bottom_pages.h"
#include "gui/catalog/catalog_mode.h"
#include "gui/criteria/contents_panel.h"
#include "gui/criteria/criteria_pages.h"
#include "gui/results/results_panel.h"
#include "gui/run/job_runner.h"
#include "gui/status/status_bar.h"
#include "gui/tree/folder_panel.h"
#include "gui/window_context.h"
#include "platform/local_time.h"
#include "progress_panel.h"
#include "results/statistics.h"
#include "search/catalog_query.h"
#include "search/regex.h"
#include "search/snapshot_query.h"

namespace lodexa {

namespace {
// One core stays with the window thread.
int WorkerThreads() {
  // hardware_concurrency() returns 0 when the count is unknown, so 0 and 1 both give one thread; 8
  // cores give 7.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? int(cores - 1) : 1;
}
}  // namespace

// Must be called from the search worker's thread: a blocking queued call to an object of the
// calling thread would deadlock. Capturing the worker by reference is sound because the call
// returns after the lambda has run.
void TWindowRunDispatcher::PrepareRunCatalog(TThreadSearch& worker) {
  // The worker waits here until the window thread has run the call.
  QMetaObject::invokeMethod(
      receiver_, [this, &worker] { PrepareOnWindowThread(worker); }, Qt::BlockingQueuedConnection);
}

TSearchRuns::TSearchRuns(TWindowContext& ctx, const TRunPanels& panels, QWidget* window)
    : QObject(window), ctx_(ctx), panels_(panels), window_(window) {
  // A separate object of the window thread that receives nothing but the dispatcher's calls, so
  // that Shutdown can deliver those without running the window's other events.
  dispatchReceiver_ = new QObject(this);
  dispatcher_ = std::make_unique<TWindowRunDispatcher>(ctx_.Db, ctx_.State, dispatchReceiver_);
  // The worker gets plain pointers to these queries and to the dispatcher. They are declared
  // before worker_, so they are destroyed after it.
  snapshotQuery_ = std::make_shared<TSSQuery>();
  catalogQuery_ = std::make_shared<TCCQuery>();
  monitorTimer_.setInterval(50);
  connect(&monitorTimer_, &QTimer::timeout, this, &TSearchRuns::MonitorTick);
  contentsTimer_.setInterval(200);
  connect(&contentsTimer_, &QTimer::timeout, this, &TSearchRuns::RefineContentsTick);
}

// Threads must be joined before the members they use are destroyed. After an earlier Shutdown this
// finds no workers and returns at once.
TSearchRuns::~TSearchRuns() { Shutdown(); }

void TSearchRuns::SetRunActions(QAction* cancel, QAction* saveResults) {
  cancelAction_ = cancel;
  saveResultsAction_ = saveResults;
}

// refineRunning_ covers the scan part of a refine run, when neither worker exists.
bool TSearchRuns::Running() const { return worker_ != nullptr || contents_ != nullptr || refineRunning_; }

// The flags are set before the waiting starts, so that the workers can see them and stop. With the
// timers stopped, no tick can touch a worker that is being joined.
void TSearchRuns::Shutdown() {
  ctx_.State.CloseRequested = true;
  ctx_.State.RequestCancel();
  ctx_.State.ActionCancelRequested = true;
  monitorTimer_.stop();
  contentsTimer_.stop();
  if (worker_) {
    // A plain Join could hang: the worker may be blocked in PrepareRunCatalog, waiting for a call
    // that this thread alone can run. Each round delivers such a call, and the 2 ms sleep keeps
    // the loop from spinning.
    while (!worker_->Finished()) {
      QCoreApplication::sendPostedEvents(dispatchReceiver_, QEvent::MetaCall);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker_->Join();
    worker_.reset();
  }
  JoinContentsWorker();
}

// The extractor's callbacks hold `this` and are used while the worker runs, so the worker must be
// joined before this object goes. A given request has to be still intact, that is, not yet moved
// into ConfigureWorker.
std::unique_ptr<TThreadSearchContents> TSearchRuns::NewContentsWorker(TDiskSearchRequest* request) {
  auto contents = std::make_unique<TThreadSearchContents>(ctx_.State);
  if (request) {
    ConfigureContentsWorker(*request, *contents);
  } else {
    const TContentsCriteria c = panels_.Contents.Criteria();
    contents->Text = c.Text;
    contents->CaseSensitive = c.CaseSensitive;
    contents->WholeWords = c.WholeWords;
    // Built after Text and CaseSensitive are set, since it reads both; the flag it takes is the
    // inverse of CaseSensitive. RefineRun has checked the pattern by then.
    if (c.Regex) contents->Regex = std::make_unique<TRegex>(contents->Text, !contents->CaseSensitive);
  }
  contents->SearchBinary = ctx_.SearchBinary;
  contents->Threads = WorkerThreads();
  TExtractOptions extract = ctx_.Extract;
  extract.Cancelled = [this] { return ctx_.State.Cancelled(); };
  // A converter that fails or is stopped at its time limit is a failure of the run, shown with
  // the others, not a file without the text.
  extract.Problem = [this](const std::string& m) { ctx_.State.AddError(m); };
  contents->ExtractText = MakeTextExtractor(extract);
  return contents;
}

// The probe's functions hold a plain pointer to the contents worker and must not be called after
// JoinContentsWorker. EndDiskSearch keeps to this by stopping the monitor timer first. Without a
// contents worker the probe is empty.
TContentsProbe TSearchRuns::ContentsProbe() const {
  TThreadSearchContents* c = contents_.get();
  if (!c) return {};
  return {[c] { return c->CurrentFile(); }, [c] { return int64_t(c->BytesExamined.load()); },
          [c] { return c->Running(); }};
}

void TSearchRuns::JoinContentsWorker() {
  if (!contents_) return;
  contents_->Join();
  contents_.reset();
}

// ---- Disk search ---------------------------------------------------------------------------------------

void TSearchRuns::DiskSearch() {
  TCriteriaPages& criteria = panels_.Criteria;
  // Up to the loop over the notices, every return leaves the results of the previous run as they
  // were; clearing starts after that.
  if (!criteria.DiskRunButtonShown() || ctx_.Busy()) return;
  TSearchFormState form = criteria.Disk().Read();
  // The contents fields live in a panel of their own. They are copied into the form so that both
  // PrepareDiskSearch and the search parameters text see them.
  const TContentsCriteria contents = panels_.Contents.Criteria();
  form.Contents = contents.Text;
  form.ContentsRegex = contents.Regex;
  form.ContentsCaseSensitive = contents.CaseSensitive;
  form.ContentsWholeWords = contents.WholeWords;
  std::string message;
  if (form.ContentsRegex && !IsRegularExpressionValid(form.Contents, &message)) {
    ctx_.Prompter.ShowMessage(message);
    return;
  }
  if (form.FilenameRegex && !IsRegularExpressionValid(form.Filename, &message)) {
    ctx_.Prompter.ShowMessage(message);
    return;
  }
  TCatalogMode& catalog = panels_.Catalog;
  // With the refine page in front, and no adding to a database, the same button starts a refine
  // run. RefineRun reads its criteria afresh, so nothing from `form` is handed over.
  if (criteria.RefineShown() && !catalog.AddingToDatabase()) {
    ctx_.Prompter.ShowMessage("Will use refine search instead");
    RefineRun(TRefineSender::RunButton);
    return;
  }
  if (Trim(form.Directory).empty()) return;
  TDiskSearchRequest request;
  std::string error;
  std::vector<std::string> notices;
  if (!PrepareDiskSearch(form, ctx_.DateAfterHour, ctx_.SnapshotsDirectory, request, error, notices)) {
    ctx_.Prompter.ShowMessage(error);
    return;
  }
  for (const std::string& n : notices) ctx_.Prompter.ShowMessage(n);

  panels_.Results.ClearSort();
  emit DiskSearchStarted();
  panels_.Results.ClearResults();
  panels_.Folders.ResetFoldersCount();
  ctx_.State.SearchTotalBytes = 0;
  ctx_.State.FolderCount = 0;
  // A text of blanks alone counts as no contents search, and no contents worker is made.
  contentsActive_ = !Trim(form.Contents).empty();

  // Taken before SetDiskRunning changes the controls. EndDiskSearch gives the focus back if the
  // widget still exists (a QPointer turns null when it is destroyed) and is enabled.
  focusBeforeRun_ = QApplication::focusWidget();
  SetDiskRunning(true, contentsActive_);
  treeBuildMs_ = 0;

  worker_ = std::make_unique<TThreadSearch>(ctx_.State, dispatcher_.get());
  // Has to come before ConfigureWorker, which takes the request over by move.
  if (contentsActive_) {
    ctx_.ContentsUsed = true;
    contents_ = NewContentsWorker(&request);
  }
  ConfigureWorker(std::move(request), *worker_);
  ctx_.State.SnapshotsDirectory = ctx_.SnapshotsDirectory;
  worker_->SnapshotQuery = snapshotQuery_.get();
  worker_->CatalogQuery = catalogQuery_.get();
  // One core less for reading folders ahead: the window thread keeps one to itself.
  worker_->Threads = WorkerThreads();
  dispatcher_->SearchParametersText = GetFormSearchParametersText(form);
  // Cleared before PrepareRun, so that whatever PrepareRun sets there is kept.
  ctx_.State.AddToDatabase = false;
  catalog.PrepareRun(form.Directory);  // adding to the open database when "Add to database" is open

  TStatusBar& status = *ctx_.Status;
  status.SetText(TStatusBar::kState, "Searching");
  status.SetText(TStatusBar::kView, "");
  status.SetText(TStatusBar::kSelection, "");
  // The queue and the flags are reset before the workers start; a cancel left from an earlier run
  // would otherwise end this one at once.
  ctx_.State.ContentsQueue.Clear();
  ctx_.State.CancelRequested = false;
  ctx_.State.ActionCancelRequested = false;
  ctx_.State.SetPauseRequested(false);
  ticks_ = 0;
  maxTickGapMs_ = 0;
  maxTickWorkMs_ = 0;
  lastTickMs_ = 0;
  tickClock_.start();
  worker_->Start();  // empties AllEntries, ViewEntries and SelectedEntries first
  // Started after the search worker: a contents worker ends once its queue is empty and no search
  // is running, and at this moment the queue may well be empty.
  if (contents_) contents_->Start();
  monitor_.Begin(ctx_.State, *worker_, contentsActive_, ContentsProbe());
  monitorTimer_.start();
}

// EndDiskSearch calls this with false on both of its ways out, so the actions and panels are set
// back on a closing window too.
void TSearchRuns::SetDiskRunning(bool running, bool contentsActive) {
  panels_.Criteria.SetDiskRunning(running, contentsActive);
  if (cancelAction_) cancelAction_->setEnabled(running);
  if (saveResultsAction_) saveResultsAction_->setEnabled(!running);
  if (running) {
    panels_.Folders.SetShowAllVisible(false);
    panels_.Folders.ShowTreeInFront();
    panels_.Results.DiskRunStarted(contentsActive);
  } else {
    panels_.Results.DiskRunEnded();
  }
}

// Flips the flag and the caption; the workers act on the flag themselves. During the contents part
// of a refine run, RefineContentsTick notices the change and updates the state text.
void TSearchRuns::TogglePause() {
  const bool paused = !ctx_.State.PauseRequested();
  ctx_.State.SetPauseRequested(paused);
  panels_.Criteria.SetPauseCaption(paused);
}

// Returns without waiting. The run ends later, when a tick or the job's completion finds the work
// stopped.
void TSearchRuns::CancelRun() { ctx_.State.RequestCancel(); }

void TSearchRuns::MonitorTick() {
  if (!worker_) return;
  const qint64 now = tickClock_.elapsed();
  // The first tick has no predecessor and is left out. With ticks at 50, 100 and 400 ms the
  // largest gap is 300 and maxTickGapAt_ is 2, the number of ticks counted before the late one.
  if (ticks_ > 0 && now - lastTickMs_ > maxTickGapMs_) {
    maxTickGapMs_ = now - lastTickMs_;
    maxTickGapAt_ = ticks_;
  }
  lastTickMs_ = now;
  ++ticks_;
  QElapsedTimer work;
  work.start();

  const TMonitorReport r = monitor_.Tick();
  TStatusBar& status = *ctx_.Status;
  if (r.ActivityChanged) status.SetText(TStatusBar::kActivity, BytesToQString(r.Activity));
  if (r.StateTextChanged) status.SetText(TStatusBar::kState, QString::fromStdString(r.StateText));
  if (r.PauseReleased) panels_.Criteria.SetPauseCaption(false);
  panels_.Criteria.ShowMonitorReport(r);
  if (r.ViewGrew) {
    panels_.Results.SetRowCount(r.ViewCount);
    status.SetText(TStatusBar::kView,
                   QString::fromStdString(RunStatisticsText(ctx_.State.FolderCount.load(), int64_t(r.ViewCount),
                                                            ctx_.State.SearchTotalBytes.load())));
  }
  if (r.AllGrew) {
    QElapsedTimer t;
    t.start();
    // The build is handed ActionCancelRequested to poll. EndDiskSearch calls it again without that
    // check, once the workers have been joined.
    ctx_.Db.CreateTreeViewNodes([this] { return ctx_.State.ActionCancelRequested.load(); });
    panels_.Folders.RefreshFoldersCount();
    treeBuildMs_ += t.elapsed();
  }
  FlushRunMessages();
  // Measured before EndDiskSearch, so the cost of ending the run does not count as tick work.
  maxTickWorkMs_ = std::max(maxTickWorkMs_, work.elapsed());
  // Must stay last: EndDiskSearch resets worker_ and may tell the window to close.
  if (r.Finished) EndDiskSearch();
}

// The timer stops first, then both workers are joined, so everything below reads entries that the
// run no longer changes.
void TSearchRuns::EndDiskSearch() {
  monitorTimer_.stop();
  worker_->Join();
  worker_.reset();
  JoinContentsWorker();
  // The window is going: set the controls back and report, but skip the totals and the tree.
  if (ctx_.State.CloseRequested) {
    SetDiskRunning(false, false);
    emit CloseWhenDone();
    return;
  }
  // Picks up the rows that arrived after the last report of growth.
  panels_.Results.SetRowCount(ctx_.State.ViewEntries.Count());
  ctx_.Db.CreateTreeViewNodes();
  panels_.Criteria.EndDiskCounters();
  TStatusBar& status = *ctx_.Status;
  status.SetText(TStatusBar::kActivity, "");
  SetDiskRunning(false, false);
  panels_.Catalog.FinishRun();

  if (ctx_.Db.CurrentCatalog) ctx_.Db.CurrentCatalog->Updated = NowLocal();
  ctx_.Db.ExpandLastCatalogNodes();
  if (ctx_.State.Cancelled()) {
    status.SetText(TStatusBar::kState, "[Canceled]");
    ctx_.State.CancelRequested = false;
  }
  status.SetText(TStatusBar::kState, "Ready");
  status.SetText(TStatusBar::kActivity, "");
  RefreshTotals();
  panels_.Results.RefreshViewStatistics();
  ctx_.Db.RefreshFolderTreeText();
  // The filter is not applied here; its timer leads to FilterRebuild, which runs over the finished
  // results.
  if (panels_.Results.FilterActive()) panels_.Results.RestartFilterTimer();
  if (focusBeforeRun_ && focusBeforeRun_->isEnabled()) focusBeforeRun_->setFocus();
  // Catches messages added after the last tick's flush.
  FlushRunMessages();
  emit DiskSearchFinished();
}

void TSearchRuns::RefreshTotals() {
  // A database counts the records it holds and would save (not the slots of removed entries).
  const int64_t count = ctx_.Db.DatabaseOpen ? StoredRecordCount(ctx_.Db) : int64_t(ctx_.State.AllEntries.Count());
  const QString files = QString::fromStdString(IntToStrN(count));
  const QString total = QString::fromStdString(BytesToMBText(ctx_.State.SearchTotalBytes.load()));
  // "Refine results" is there for disk results; a database is searched from its own page.
  const bool refineLink = ctx_.State.AllEntries.Count() > 0 && !ctx_.Db.DatabaseOpen;
  panels_.Criteria.ShowTotals(files, total, refineLink);
  panels_.Folders.RefreshFoldersCount();
}

// Counts the view, not AllEntries, so the figures follow the filter and the refine criteria.
void TSearchRuns::ShowViewTotals() {
  const TViewStats stats = CountStats(ctx_.State.ViewEntries);
  panels_.Criteria.ShowRefineTotals(QString::fromStdString(IntToStrN(int64_t(ctx_.State.ViewEntries.Count()))),
                                    QString::fromStdString(BytesToMBText(stats.Bytes)));
}

void TSearchRuns::FlushRunMessages() {
  // messagesShown_ is the index of the first line not yet logged: with 3 shown and 5 in the list,
  // 2 lines come back and it becomes 5. It is not reset between runs, so it relies on the list
  // only growing.
  std::vector<std::string> lines = ctx_.State.MessageList.From(messagesShown_);
  if (lines.empty()) return;
  // Must come before the move, which leaves the size of `lines` unspecified.
  messagesShown_ += lines.size();
  panels_.Bottom.AddLogLines(std::move(lines));
  // Once per tick, in one step.
  panels_.Bottom.FlushLog();
}

// ---- Refine run ----------------------------------------------------------------------------------------

void TSearchRuns::SetRefineRunning(bool running, bool contentsAllowed) {
  refineRunning_ = running;
  panels_.Criteria.SetRefineRunning(running, contentsAllowed);
  // The scan keeps to the catalog selected when it started; with the panel disabled the user
  // cannot select another one meanwhile.
  panels_.Folders.SetEnabled(!running);
}

// During a disk search the rebuild is not put off here: RefineRun's own Busy check decides, and
// EndDiskSearch restarts the timer if a filter is active.
void TSearchRuns::FilterRebuild() {
  // A rebuild asked for while another one runs is not lost: it follows that one.
  if (ctx_.Jobs->Running() && !DiskSearchRunning()) {
    panels_.Results.RestartFilterTimer();
    return;
  }
  RefineRun(TRefineSender::ResultsFilter);
}

void TSearchRuns::RefineRun(TRefineSender sender) {
  if (!panels_.Criteria.RefineRunButtonShown() || ctx_.Busy()) return;
  // Both stay -1 when no node is selected or the node belongs to no catalog; otherwise they hold
  // the range of that catalog's entries.
  int64_t first = -1, last = -1;
  if (TTreeNode* node = ctx_.Db.Tree.Selected()) {
    if (TCatalogRecord* c = ctx_.Db.GetCatalogFromTreeNode(node)) {
      first = c->First();
      last = c->Last();
    }
  }
  // Shared, because the job and its completion both use the plan after this method has returned;
  // the same goes for `result`. The sort spec is copied into the job, so a later change of sorting
  // does not reach the scan.
  auto plan = std::make_shared<TRefinePlan>();
  std::string error;
  TSearchFormState fields = panels_.Criteria.Refine().Read();
  const TContentsCriteria contents = panels_.Contents.Criteria();
  fields.Contents = contents.Text;
  fields.ContentsRegex = contents.Regex;
  fields.ContentsCaseSensitive = contents.CaseSensitive;
  fields.ContentsWholeWords = contents.WholeWords;
  if (fields.ContentsRegex && !IsRegularExpressionValid(fields.Contents, &error)) {
    ctx_.Prompter.ShowMessage(error);
    return;
  }
  // A failure returns before the view is cleared, so the old results stay on screen.
  if (!PrepareRefine(fields, panels_.Results.ViewOptions(), fields.Contents, sender, 0, first, last, *plan, error)) {
    ctx_.Prompter.ShowMessage(error);
    return;
  }
  TRunState& state = ctx_.State;
  state.CancelRequested = false;
  state.ActionCancelRequested = false;
  state.SetPauseRequested(false);
  SetRefineRunning(true, !plan->FilterOnly);
  // The row count drops to 0 before the entries are cleared, so that the list has no rows left
  // that refer to them.
  panels_.Results.ResetRows(0);
  state.ViewEntries.Clear();
  state.ContentsQueue.Clear();
  ctx_.Progress->Start(plan->FilterOnly ? "Searching in catalog" : "Preparing files", 0.9);
  const TSortSpec sortSpec = ctx_.Sort.Spec(ctx_.DirOptions);
  auto result = std::make_shared<TRefineResult>();
  ctx_.Jobs->Start(
      [this, plan, sortSpec, result](TJobRunner::TJob& job) {
        job.Total = ctx_.State.AllEntries.Count();
        *result = ComputeRefine(*plan, ctx_.State.AllEntries, sortSpec, &ctx_.State.CancelRequested,
                                [&job](size_t i, size_t n) {
                                  job.Position.store(i, std::memory_order_relaxed);
                                  job.Total.store(n, std::memory_order_relaxed);
                                });
      },
      [this, plan, result, sender] {
        // A filter-only scan delivers the finished view. Otherwise its result is a list of
        // candidates: they go into the contents queue and the view starts empty, to be filled with
        // the files that match.
        if (plan->FilterOnly) {
          panels_.Results.ReplaceView(std::move(result->View));
        } else {
          ctx_.State.ContentsQueue.AppendLocked(result->Candidates);
          panels_.Results.ReplaceView({});
        }
        emit RefineViewReady();
        ctx_.Status->SetText(TStatusBar::kActivity, "");
        // Both flags are tested, since a cancel may come after the scan has finished. A cancelled
        // contents run ends here with an empty view.
        if (!plan->FilterOnly && !result->Cancelled && !ctx_.State.Cancelled()) {
          StartRefineContents(sender);
          return;
        }
        EndRefineRun(sender);
      },
      ProcessingRecordText);
}

void TSearchRuns::StartRefineContents(TRefineSender sender) {
  // The queue is complete and no search run is going: the worker ends once it has emptied it.
  ctx_.State.SearchRunning = false;
  ctx_.ContentsUsed = true;
  contents_ = NewContentsWorker();
  // Kept in a member because the run ends in a timer tick, which has no access to the sender
  // passed here.
  refineSender_ = sender;
  refinePausedShown_ = false;
  ctx_.Progress->SetCaption("Searching in files");
  contents_->Start();
  contentsTimer_.start();
}

void TSearchRuns::RefineContentsTick() {
  if (!contents_) {
    contentsTimer_.stop();
    return;
  }
  TStatusBar& status = *ctx_.Status;
  const std::string file = contents_->CurrentFile();
  // An empty name leaves the last file on display.
  if (!file.empty()) {
    status.SetText(TStatusBar::kActivity, "Searching contents in " + BytesToQString(file));
    ctx_.Progress->Report(BytesToQString(file), 0, 0);
  }
  panels_.Results.SetRowCount(ctx_.State.ViewEntries.Count());
  const bool paused = ctx_.State.PauseRequested();
  if (paused && ctx_.State.Cancelled()) {
    // The worker holds while paused: release it so that it sees the cancel.
    ctx_.State.SetPauseRequested(false);
    panels_.Criteria.SetPauseCaption(false);
  } else if (paused != refinePausedShown_) {
    status.SetText(TStatusBar::kState, paused ? "[Paused]" : "Seaching...");
  }
  // Read again, since the branch above may have just released the pause; the next tick then sees
  // no change.
  refinePausedShown_ = ctx_.State.PauseRequested();
  panels_.Criteria.ShowRefineContents(
      QString::fromStdString(BytesToMBText(int64_t(contents_->BytesExamined.load()))),
      QString::number(qulonglong(ctx_.State.ContentsQueue.Count())));
  FlushRunMessages();
  // Everything below runs once, on the first tick that finds the worker stopped.
  if (contents_->Running()) return;
  contentsTimer_.stop();
  JoinContentsWorker();
  // A second flush: the worker may have added messages between the first one and its end.
  FlushRunMessages();
  // The matches arrived in queue order; the view follows the chosen sort order.
  std::vector<TFileEntryX*> view = ctx_.State.ViewEntries.ToVector();
  // Without a sort column the queue order stays. The sorting works on a copy, which then replaces
  // the view.
  if (ctx_.Sort.Column != kSortNone) SortEntries(view, ctx_.Sort.Spec(ctx_.DirOptions));
  panels_.Results.ReplaceView(std::move(view));
  EndRefineRun(refineSender_);
}

// The common end of filter-only, cancelled and contents runs. The contents worker, if there was
// one, must have been joined by now.
void TSearchRuns::EndRefineRun(TRefineSender sender) {
  TStatusBar& status = *ctx_.Status;
  status.SetText(TStatusBar::kState, "Ready");
  status.SetText(TStatusBar::kActivity, "");
  ctx_.Progress->Finish();
  panels_.Results.RefreshViewStatistics();
  SetRefineRunning(false, false);
  ctx_.State.CancelRequested = false;
  ShowViewTotals();
  // A filter rebuild leaves the front page of the folder panel as it is.
  if (sender == TRefineSender::RunButton) panels_.Folders.ShowTreeInFront();
  // Sent last, with refineRunning_ and the cancel flag already cleared, so a receiver finds the
  // run over.
  emit RefineFinished(sender);
}

}  // namespace lodexa
