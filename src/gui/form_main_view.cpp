// The results view: refine runs and filter rebuilds, sorting, selection, duplicates, statistics,
// copy and export.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeView>

#include "base/text.h"
#include "byte_text.h"
#include "folder_tree_model.h"
#include "form_main.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "progress_panel.h"
#include "results/duplicates.h"
#include "results/export.h"
#include "results/statistics.h"
#include "results_model.h"

namespace lodexa {

TViewOptions TFormMain::ViewOptionsNow() const {
  TViewOptions o;
  o.ResultsFilter = QStringToBytes(edListViewFilter->text());
  o.HideFolders = cbHideFolders->isChecked();
  o.ContentsMatchesOnly = cbFilterContents->isChecked();
  o.PossibleDuplicates = cbFilterDuplicates->isChecked();
  return o;
}

// Runs `work` on its own thread and `finish` later on the window thread, through JobFinished. The
// thread uses a plain pointer to the job, which stays valid because job_ is reset only after the
// join. The commands here test Busy() first, since a new job takes the place of job_.
void TFormMain::StartJob(std::function<void(TJob&)> work, std::function<void()> finish,
                         std::function<std::string(size_t, size_t)> progressText) {
  job_ = std::make_unique<TJob>();
  job_->Finish = std::move(finish);
  job_->ProgressText = std::move(progressText);
  TJob* job = job_.get();
  job->Thread = std::thread([this, job, work = std::move(work)] {
    work(*job);
    // Back on the window thread, without waiting for it.
    QMetaObject::invokeMethod(
        this, [this] { JobFinished(); }, Qt::QueuedConnection);
  });
  jobTimer_.start();
}

void TFormMain::JobFinished() {
  if (!job_) return;
  jobTimer_.stop();
  job_->Thread.join();
  // `finish` may start the next job, as GroupBySizeCommand's does through RefineRun. It is
  // therefore moved out and job_ reset before it runs; a reset afterwards would destroy the new
  // job.
  std::function<void()> finish = std::move(job_->Finish);
  job_.reset();
  if (finish) finish();
}

void TFormMain::JobProgressTick() {
  if (!job_) return;
  {
    std::lock_guard<std::mutex> lock(job_->TextLock);
    if (job_->TextChanged) {
      job_->TextChanged = false;
      const QString text = BytesToQString(job_->Text);
      if (progressPanel_->Active()) progressPanel_->Report(text, 0, 0);
      SetStatus(3, text);
    }
  }
  if (!job_->ProgressText) return;
  // Relaxed loads are enough, as the numbers only feed the progress text. The join in JobFinished
  // is what makes the job's results visible to this thread.
  size_t i = job_->Position.load(std::memory_order_relaxed), n = job_->Total.load(std::memory_order_relaxed);
  if (n == 0) return;
  QString text = QString::fromStdString(job_->ProgressText(i, n));
  SetStatus(3, text);
  if (progressPanel_->Active()) progressPanel_->Report(text, qint64(i), qint64(n));
}

// A run that may read contents swaps the start button for Cancel and Pause; a filter-only run just
// disables it. Hiding matters beyond looks: RefineRun refuses to start while bSearchDatabase is
// hidden. `contentsAllowed` has no effect when `running` is false.
void TFormMain::SetRefineRunning(bool running, bool contentsAllowed) {
  if (running) {
    if (contentsAllowed) {
      bSearchDatabase->hide();
      bCancel_x->show();
      bPause_x->show();
      bPause_x->setText("Pause");
      panel_content_stats_x->show();
      Label_c1_x->setText("-");
      Label_c3_x->setText("-");
    } else {
      bSearchDatabase->setEnabled(false);
    }
  } else {
    bSearchDatabase->setEnabled(true);
    bSearchDatabase->show();
    bCancel_x->hide();
    bPause_x->hide();
    panel_content_stats_x->hide();
  }
  panel_catalog_search->setEnabled(!running);
  panelFolders->setEnabled(!running);
  HTLabelx_NewDiskSearch->setEnabled(!running);
}

// Checks and plans on the window thread, then computes on a job thread. A filter-only plan yields
// the finished view; otherwise the candidates go into ContentsQueue and StartRefineContents takes
// over. Both ways end in EndRefineRun with the same sender.
void TFormMain::RefineRun(TRefineSender sender) {
  if (bSearchDatabase->isHidden() || Busy()) return;
  // Both stay -1 unless the selected node belongs to a catalog, whose First() and Last() are then
  // handed to PrepareRefine.
  int64_t first = -1, last = -1;
  if (TTreeNode* node = db_.Tree.Selected()) {
    if (TCatalogRecord* c = db_.GetCatalogFromTreeNode(node)) {
      first = c->First();
      last = c->Last();
    }
  }
  auto plan = std::make_shared<TRefinePlan>();
  std::string error;
  const TSearchFormState fields = RefineFields();
  // This check and the next return before the view is touched, so after a bad pattern the old
  // results are still there.
  if (fields.ContentsRegex && !IsRegularExpressionValid(fields.Contents, &error)) {
    Prompter().ShowMessage(error);
    return;
  }
  if (!PrepareRefine(fields, ViewOptionsNow(), fields.Contents, sender, 0, first, last, *plan, error)) {
    Prompter().ShowMessage(error);
    return;
  }
  state_.CancelRequested = false;
  state_.ActionCancelRequested = false;
  state_.SetPauseRequested(false);
  SetRefineRunning(true, !plan->FilterOnly);
  // The model gives up its rows before the entries behind them are cleared.
  resultsModel_->ResetRows(0);
  state_.ViewEntries.Clear();
  state_.ContentsQueue.Clear();
  progressPanel_->Start(plan->FilterOnly ? "Searching in catalog" : "Preparing files", 0.9);
  // Taken by value here, so the job does not read sort_ from its own thread.
  TSortSpec sortSpec = sort_.Spec(dirOptions_);
  // Shared because both callbacks hold it: the job fills it and the finish callback empties it.
  auto result = std::make_shared<TRefineResult>();
  StartJob(
      [this, plan, sortSpec, result](TJob& job) {
        job.Total = state_.AllEntries.Count();
        *result = ComputeRefine(*plan, state_.AllEntries, sortSpec, &state_.CancelRequested,
                                [&job](size_t i, size_t n) {
                                  job.Position.store(i, std::memory_order_relaxed);
                                  job.Total.store(n, std::memory_order_relaxed);
                                });
      },
      [this, plan, result, sender] {
        if (plan->FilterOnly) {
          ReplaceView(std::move(result->View));
        } else {
          state_.ContentsQueue.AppendLocked(result->Candidates);
          ReplaceView({});
        }
        previewTimer_.start();
        SetStatus(3, "");
        // A cancel can show in the result or only in state_; either one skips the contents search.
        if (!plan->FilterOnly && !result->Cancelled && !state_.Cancelled()) {
          StartRefineContents(sender);
          return;
        }
        EndRefineRun(sender);
      },
      ProcessingRecordText);
}

void TFormMain::StartRefineContents(TRefineSender sender) {
  // The queue is complete and no search run is going: the worker ends once it has emptied it.
  state_.SearchRunning = false;
  contentsUsed_ = true;
  contents_ = NewContentsWorker();
  // Kept because this phase ends in a timer tick, which has no callback to carry the sender to
  // EndRefineRun.
  refineSender_ = sender;
  refinePausedShown_ = false;
  progressPanel_->SetCaption("Searching in files");
  contents_->Start();
  contentsTimer_.start();
}

// Polls the contents worker from the window thread: it updates the file name, row count and
// counters, and returns while the worker runs. On the first tick that finds the worker ended it
// stops the timer, joins, sorts and finishes the run.
void TFormMain::RefineContentsTick() {
  if (!contents_) {
    contentsTimer_.stop();
    return;
  }
  const std::string file = contents_->CurrentFile();
  if (!file.empty()) {
    SetStatus(3, "Searching contents in " + BytesToQString(file));
    progressPanel_->Report(BytesToQString(file), 0, 0);
  }
  resultsModel_->SetRowCount(state_.ViewEntries.Count());
  const bool paused = state_.PauseRequested();
  if (paused && state_.Cancelled()) {
    // The worker holds while paused: release it so that it sees the cancel.
    state_.SetPauseRequested(false);
    bPause_x->setText("Pause");
    bPause->setText("Pause");
  } else if (paused != refinePausedShown_) {
    SetStatus(0, paused ? "[Paused]" : "Seaching...");
  }
  refinePausedShown_ = state_.PauseRequested();
  Label_c1_x->setText(QString::fromStdString(BytesToMBText(int64_t(contents_->BytesExamined.load()))));
  Label_c3_x->setText(QString::number(qulonglong(state_.ContentsQueue.Count())));
  FlushRunMessages();
  if (contents_->Running()) return;
  contentsTimer_.stop();
  JoinContentsWorker();
  // Picks up messages the worker added between the flush above and its end.
  FlushRunMessages();
  // The matches arrived in queue order; the view follows the chosen sort order.
  std::vector<TFileEntryX*> view = state_.ViewEntries.ToVector();
  // Without a chosen column the entries keep the order in which they arrived.
  if (sort_.Column != kSortNone) SortEntries(view, sort_.Spec(dirOptions_));
  ReplaceView(std::move(view));
  EndRefineRun(refineSender_);
}

// Ends a refine run, cancelled or not. The controls come back before RebuildFinished is emitted,
// so its listeners find the start button shown again, which RefineRun requires.
void TFormMain::EndRefineRun(TRefineSender sender) {
  SetStatus(0, "Ready");
  SetStatus(3, "");
  progressPanel_->Finish();
  RefreshViewStatistics();
  SetRefineRunning(false, false);
  state_.CancelRequested = false;
  if (sender == TRefineSender::RunButton) ShowTreeInFront();
  ShowFinishedNotice();
  emit RebuildFinished();
}

void TFormMain::ReplaceView(std::vector<TFileEntryX*> view) {
  state_.ViewEntries.Assign(view);
  resultsModel_->ResetRows(state_.ViewEntries.Count());
  RestoreSelectionMarks();
}

// Puts selection_ back onto the new rows, columns 0 to 7. Notices are suppressed because
// OnResultsSelectionChanged would otherwise take rows dropped by ClearAndSelect as deselected and
// remove their entries from selection_.
void TFormMain::RestoreSelectionMarks() {
  QItemSelection sel;
  for (auto [first, last] : selection_.RowRanges(state_.ViewEntries))
    sel.select(resultsModel_->index(int(first), 0), resultsModel_->index(int(last), 7));
  suppressSelectionNotices_ = true;
  lvMainResults->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  suppressSelectionNotices_ = false;
}

// Carries a change of marks in the view over to selection_ and SelectedEntries. With nothing
// marked, selection_ is cleared whole, including entries a filter has taken out of the view.
// Otherwise deselected rows are removed before newly selected ones are added.
void TFormMain::OnResultsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (suppressSelectionNotices_) return;
  if (!lvMainResults->selectionModel()->hasSelection()) {
    // Deselect all.
    selection_.Clear();
    selection_.CopyTo(state_.SelectedEntries);
    SetStatus(2, "");
    previewTimer_.start();
    return;
  }
  std::vector<TFileEntryX*> gone;
  for (const QItemSelectionRange& r : deselected)
    for (int row = r.top(); row <= r.bottom(); ++row)
      if (TFileEntryX* e = resultsModel_->EntryAt(row)) gone.push_back(e);
  selection_.Remove(gone);
  // Ranges are taken in one batch each, not row by row.
  for (const QItemSelectionRange& r : selected)
    selection_.AddRows(state_.ViewEntries, size_t(r.top()), size_t(r.bottom()));
  selection_.CopyTo(state_.SelectedEntries);
  previewTimer_.start();
}

void TFormMain::SelectAllResults() {
  SetStatus(0, "Working..");
  // selectAll would otherwise run the change handler; selection_ takes the whole view in one step
  // below.
  suppressSelectionNotices_ = true;
  lvMainResults->selectAll();
  suppressSelectionNotices_ = false;
  selection_.SelectAll(state_.ViewEntries);
  selection_.CopyTo(state_.SelectedEntries);
  SetStatus(0, "Ready");
  previewTimer_.start();
}

void TFormMain::RefreshViewStatistics() {
  SetStatus(1, QString::fromStdString(StatisticsText(CountStats(state_.ViewEntries))));
}

void TFormMain::RefreshSelectionStatistics() {
  if (selection_.Empty()) {
    SetStatus(2, "");
    if (!DiskSearchRunning()) RefreshViewStatistics();
    return;
  }
  // The selection can hold entries that are not in the view; `inView` lets the text tell them
  // apart.
  std::vector<bool> inView = ViewMembership(state_.ViewEntries, state_.AllEntries.Count());
  SetStatus(2, QString::fromStdString(SelectionStatisticsText(selection_.Items(), inView)));
}

void TFormMain::UpdateSortIndicator() {
  QHeaderView* h = lvMainResults->horizontalHeader();
  if (sort_.Column == kSortNone) {
    h->setSortIndicatorShown(false);
    return;
  }
  h->setSortIndicatorShown(true);
  h->setSortIndicator(sort_.Column, sort_.ArrowImage == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFormMain::OnHeaderClicked(int section) { SortByColumn(section); }

void TFormMain::SortByColumn(int column) {
  if (Busy()) return;
  std::string message;
  if (column < 0 || column > 7) {
    SortColumnFromCaption("", &message);
    Prompter().ShowMessage(message);
    return;
  }
  sort_.Click(column);
  UpdateSortIndicator();
  TSortSpec spec = sort_.Spec(dirOptions_);
  // The job sorts a copy, so the rows on screen stay as they are until ReplaceView swaps in the
  // new order.
  auto entries = std::make_shared<std::vector<TFileEntryX*>>(state_.ViewEntries.ToVector());
  SetStatus(0, "Working..");
  StartJob([entries, spec](TJob&) { SortEntries(*entries, spec); },
           [this, entries] {
             ReplaceView(std::move(*entries));
             SetStatus(0, "Ready");
             emit RebuildFinished();
           });
}

// Sorts a copy by size and groups it on a job thread, then turns on the duplicates filter and
// rebuilds the view through RefineRun. The finish callback does not take the sorted copy: it
// serves the grouping alone.
void TFormMain::GroupBySizeCommand() {
  if (Busy()) return;
  lvMainResults->clearSelection();
  selection_.Clear();
  selection_.CopyTo(state_.SelectedEntries);
  {
    QSignalBlocker block(cbFilterContents);
    cbFilterContents->setChecked(false);
  }
  cbFilterContents->hide();
  if (resultsModel_->headerData(kSortSize, Qt::Horizontal, Qt::DisplayRole).toString() != "Size") {
    Prompter().ShowMessage("Could not find size column");
    return;
  }
  // Cleared first, so the direction Click sets does not depend on an earlier sort.
  sort_.Clear();
  sort_.Click(kSortSize);
  UpdateSortIndicator();
  TSortSpec spec = sort_.Spec(dirOptions_);
  auto entries = std::make_shared<std::vector<TFileEntryX*>>(state_.ViewEntries.ToVector());
  SetStatus(0, "Working..");
  StartJob(
      [entries, spec](TJob& job) {
        job.Total = entries->size();
        SortEntries(*entries, spec);
        GroupBySize(*entries, [&job](size_t i, size_t) { job.Position.store(i, std::memory_order_relaxed); });
      },
      [this] {
        SetStatus(3, "Preparing results...");
        {
          QSignalBlocker block(cbFilterDuplicates);
          cbFilterDuplicates->setChecked(true);
        }
        cbFilterDuplicates->show();
        resultsModel_->RepaintAll();
        // The box must be checked by now, since RefineRun reads it through ViewOptionsNow.
        RefineRun(TRefineSender::Duplicates);
        SetStatus(0, "Ready");
      },
      [](size_t i, size_t n) {
        return "comparing record " + std::to_string(i) + " of " + std::to_string(n);
      });
}

void TFormMain::CopyFilenames() {
  std::vector<TFileEntryX*> entries = selection_.InViewOrder(state_.ViewEntries);
  Desktop().SetClipboardText(CopyFilenamesText(entries));
  SetStatus(3, QString("Copied %1 lines to clipboard").arg(entries.size()));
}

void TFormMain::SaveResultsToCsv() {
  if (Busy()) return;
  std::vector<TFileEntryX*> view = state_.ViewEntries.ToVector();
  if (view.empty()) {
    Prompter().ShowMessage("No results to export");
    return;
  }
  std::string path = DTFilename(InTemp("export.csv"), NowLocal());
  std::string error;
  if (SaveListToTSV(view, path, false, LocaleShortDate, error) != TExportResult::Saved) {
    Prompter().ShowMessage(error);
    return;
  }
  // Reached only after a successful save, so a failed one keeps the earlier file name.
  lastExportFile_ = path;
  Desktop().OpenWithAssociatedProgram(path);
}

void TFormMain::ClearResultsFilter() {
  // Clearing an empty field emits no textChanged, so the timer has to be started by hand.
  if (edListViewFilter->text().isEmpty())
    filterTimer_.start();
  else
    edListViewFilter->clear();  // restarts the timer
}

void TFormMain::ClearAllFilters() {
  for (QSpinBox* s : {edtSizeFrom, edtSizeTo, edtSizeFrom_x, edtSizeTo_x}) s->setValue(0);
  for (QCheckBox* c : {chkDateAfter, chkDateBefore, chkDateAfter_x, chkDateBefore_x, cbFilename_regexpr,
                       cbFilename_regexpr_x, cbFileContents_regexpr, cbCaseSensitive})
    c->setChecked(false);
  // Text in a field the user is typing in is kept.
  if (!edFileContents->hasFocus()) edFileContents->clear();
}

void TFormMain::OnDrag(bool starting) {
  if (starting) {
    dragHint_->adjustSize();
    QPoint p = lvMainResults->mapTo(this, QPoint(20, 20));
    dragHint_->move(p);
    dragHint_->show();
    dragHint_->raise();
    return;
  }
  dragHint_->hide();
  // Files moved away by the drop are marked missing.
  for (TFileEntryX* e : selection_.Items()) {
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // present.
    struct stat st;
    if (::lstat(FullPath(*e).c_str(), &st) != 0) e->SetAux(kAuxMissing);
  }
  resultsModel_->RepaintAll();
}

}  // namespace lodexa
