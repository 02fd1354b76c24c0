/*
 * Ties the list widget, the filter row and the status bar to the run state in the window context.
 * Rows the user picks go from the view's selection model into ctx_.Selection, and after each
 * change made here the set is copied to State.SelectedEntries. Filter edits only start a short
 * timer; its signal asks for a rebuild, and the new list comes back through ReplaceView or
 * ResetRows. Sorting and grouping run as jobs on a copy of the entry pointers and finish on the
 * window thread. Several methods that tick boxes or mark rows themselves suppress the notices, so
 * that these are not taken for user input.
 */
#include "gui/results/results_panel.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPushButton>

#include "byte_text.h"
#include "gui/results/results_model.h"
#include "gui/run/job_runner.h"
#include "gui/status/status_bar.h"
#include "gui/window_context.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "results/duplicates.h"
#include "results/export.h"
#include "results/sort.h"
#include "results/statistics.h"
#include "base/text.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {
const int kColumns = 8;
// Pixels per model column, in column order. A column added to kColumns without a width here would
// get 0.
const int kDefaultWidths[kColumns] = {60, 220, 320, 90, 130, 130, 70, 40};
}  // namespace

TResultsPanel::TResultsPanel(TWindowContext& ctx, QWidget* window) : QObject(window), ctx_(ctx) {
  lvMainResults = Named(new TResultsView, "lvMainResults");
  lvMainResults->setAccessibleName("Results");
  model_ = new TResultsModel(ctx_.State, this);
  // Catalog entries are expected to be offline: no row of an open database turns red.
  model_->StatusChecksEnabled = [this] { return !ctx_.Db.DatabaseOpen; };
  // The model goes in before the widths, the hidden columns and the selection connection below:
  // the columns exist only with a model, and setModel gives the view a new selection model, so an
  // earlier connection would listen to the old one.
  lvMainResults->setModel(model_);
  for (int i = 0; i < kColumns; ++i) lvMainResults->setColumnWidth(i, kDefaultWidths[i]);
  // "rowid" and "Aux" are there for sorting and marks, not shown at start.
  lvMainResults->setColumnHidden(kSortRowId, true);
  lvMainResults->setColumnHidden(kSortAux, true);
  lvMainResults->horizontalHeader()->setSortIndicatorShown(false);
  lvMainResults->OnDrag = [this](bool starting) { OnDrag(starting); };
  lvMainResults->installEventFilter(this);
  // Key presses arrive at the view itself but mouse events at its viewport, so eventFilter has to
  // watch both.
  lvMainResults->viewport()->installEventFilter(this);
  connect(lvMainResults->horizontalHeader(), &QHeaderView::sectionClicked, this, &TResultsPanel::SortByColumn);
  connect(lvMainResults->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TResultsPanel::OnSelectionChanged);

  // A child of the window, not of the list, so OnDrag has to map the list's position into the
  // window's coordinates.
  dragHint_ = Named(new QLabel(" Press CTRL to copy files, SHIFT to move files,\n ESC to cancel", window), "DragHint");
  dragHint_->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid #808080; padding: 4px; }");
  dragHint_->hide();

  filterRow_ = BuildFilterRow();
  filterTimer_.setSingleShot(true);
  // Each start() begins the 100 ms again, so quick typing gives one rebuild: edits at 0, 60 and
  // 120 ms lead to a single request at about 220 ms.
  filterTimer_.setInterval(100);
  connect(&filterTimer_, &QTimer::timeout, this, &TResultsPanel::FilterRebuildRequested);
}

QWidget* TResultsPanel::BuildFilterRow() {
  auto* row = Named(new QWidget, "resultsFilterRow");
  auto* g = new QGridLayout(row);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(4);
  edListViewFilter = Named(new QLineEdit(row), "edListViewFilter");
  edListViewFilter->setPlaceholderText("keywords, -exclusion, \"a phrase\"");
  bClearFilter = Named(new QPushButton(QString::fromUtf8("\xC3\x97"), row), "bClearFilter");
  bClearFilter->setFixedWidth(28);
  bClearFilter->setToolTip("Clear filter");
  bClearFilter->setAccessibleName("Clear filter");
  cbHideFolders = Named(new QCheckBox("hide folders", row), "cbHideFolders");
  cbFilterContents = Named(new QCheckBox("filter: files matching content search", row), "cbFilterContents");
  cbFilterDuplicates = Named(new QCheckBox("filter: possible duplicates", row), "cbFilterDuplicates");
  cbFilterContents->hide();
  cbFilterDuplicates->hide();
  g->addWidget(FieldLabel("Results filter:", edListViewFilter, row), 0, 0);
  auto* filter = new QHBoxLayout;
  filter->setSpacing(2);
  filter->addWidget(edListViewFilter, 1);
  filter->addWidget(bClearFilter);
  g->addLayout(filter, 0, 1);
  // The toggles start under the caption: a long one does not widen the row.
  g->addWidget(cbHideFolders, 1, 0, 1, 2);
  g->addWidget(cbFilterContents, 2, 0, 1, 2);
  g->addWidget(cbFilterDuplicates, 3, 0, 1, 2);
  g->setColumnStretch(1, 1);

  connect(edListViewFilter, &QLineEdit::textChanged, this, [this] { filterTimer_.start(); });
  connect(bClearFilter, &QPushButton::clicked, this, &TResultsPanel::ClearResultsFilter);
  for (QCheckBox* c : {cbHideFolders, cbFilterContents, cbFilterDuplicates})
    connect(c, &QCheckBox::toggled, this, [this] { filterTimer_.start(); });
  return row;
}

void TResultsPanel::ResetRows(size_t count) { model_->ResetRows(count); }

void TResultsPanel::SetRowCount(size_t count) { model_->SetRowCount(count); }

void TResultsPanel::RepaintAll() { model_->RepaintAll(); }

// Order matters: the model reads ViewEntries, so the list is replaced before the rows are reset.
// The reset drops the view's own selection, and the marks can be set only once the model knows the
// new row count, since an index beyond it would be invalid.
void TResultsPanel::ReplaceView(std::vector<TFileEntryX*> view) {
  ctx_.State.ViewEntries.Assign(view);
  model_->ResetRows(ctx_.State.ViewEntries.Count());
  RestoreSelectionMarks();
}

void TResultsPanel::ClearResults() {
  model_->ResetRows(0);
  ctx_.Selection.Clear();
  ctx_.Selection.CopyTo(ctx_.State.SelectedEntries);
}

TViewOptions TResultsPanel::ViewOptions() const {
  TViewOptions o;
  o.ResultsFilter = QStringToBytes(edListViewFilter->text());
  o.HideFolders = cbHideFolders->isChecked();
  o.ContentsMatchesOnly = cbFilterContents->isChecked();
  o.PossibleDuplicates = cbFilterDuplicates->isChecked();
  return o;
}

// Counts only the text and "hide folders"; the contents and duplicates filters do not make this
// true.
bool TResultsPanel::FilterActive() const { return !edListViewFilter->text().isEmpty() || cbHideFolders->isChecked(); }

void TResultsPanel::DiskRunStarted(bool contentsActive) {
  {
    // Blocked because toggled would start the filter timer and ask for a rebuild just as the run
    // begins.
    QSignalBlocker block(cbFilterContents);
    cbFilterContents->setChecked(contentsActive);
  }
  cbFilterContents->setVisible(contentsActive);
  // Locked for the length of the run; DiskRunEnded unlocks it.
  cbFilterContents->setEnabled(false);
  {
    QSignalBlocker block(cbFilterDuplicates);
    cbFilterDuplicates->setChecked(false);
  }
  cbFilterDuplicates->hide();
}

void TResultsPanel::DiskRunEnded() { cbFilterContents->setEnabled(true); }

void TResultsPanel::ResetViewFilters() {
  for (QCheckBox* c : {cbFilterContents, cbFilterDuplicates}) {
    QSignalBlocker block(c);
    c->setChecked(false);
    c->hide();
  }
}

// Draws the marks from ctx_.Selection, which outlives a rebuild. Neighbouring selected rows come
// as one range, and each range spans from column 0 to the last column, so whole rows are marked.
void TResultsPanel::RestoreSelectionMarks() {
  QItemSelection sel;
  for (auto [first, last] : ctx_.Selection.RowRanges(ctx_.State.ViewEntries))
    sel.select(model_->index(int(first), 0), model_->index(int(last), kColumns - 1));
  // The selection model reports the change while select() is still running. Without the flag
  // OnSelectionChanged would write the set again from the very rows being drawn out of it.
  suppressSelectionNotices_ = true;
  lvMainResults->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  suppressSelectionNotices_ = false;
}

// Applies only the difference the view reports. Selected entries that the present view does not
// list are in neither range and so stay in the set, unless nothing is selected in the view any
// more: that clears the whole set, unlisted entries included.
void TResultsPanel::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (suppressSelectionNotices_) return;
  TSelectionSet& selection = ctx_.Selection;
  if (!lvMainResults->selectionModel()->hasSelection()) {
    // Deselect all.
    selection.Clear();
    selection.CopyTo(ctx_.State.SelectedEntries);
    ctx_.Status->SetText(TStatusBar::kSelection, "");
    emit SelectionChanged();
    return;
  }
  std::vector<TFileEntryX*> gone;
  // Both ends of a range belong to it: top 3 and bottom 5 take out the entries of rows 3, 4 and 5.
  // A row without an entry is passed over.
  for (const QItemSelectionRange& r : deselected)
    for (int row = r.top(); row <= r.bottom(); ++row)
      if (TFileEntryX* e = model_->EntryAt(row)) gone.push_back(e);
  selection.Remove(gone);
  // Ranges are taken in one batch each, not row by row.
  for (const QItemSelectionRange& r : selected)
    selection.AddRows(ctx_.State.ViewEntries, size_t(r.top()), size_t(r.bottom()));
  selection.CopyTo(ctx_.State.SelectedEntries);
  emit SelectionChanged();
}

void TResultsPanel::SelectAll() {
  ctx_.Status->SetText(TStatusBar::kState, "Working..");
  // The set is filled straight from the view below, so the notice selectAll() causes would only do
  // the same work again. SelectionChanged is therefore emitted by hand at the end.
  suppressSelectionNotices_ = true;
  lvMainResults->selectAll();
  suppressSelectionNotices_ = false;
  ctx_.Selection.SelectAll(ctx_.State.ViewEntries);
  ctx_.Selection.CopyTo(ctx_.State.SelectedEntries);
  ctx_.Status->SetText(TStatusBar::kState, "Ready");
  emit SelectionChanged();
}

bool TResultsPanel::SelectRowNamed(const std::string& name) {
  const TEntryRefList& view = ctx_.State.ViewEntries;
  const std::string lower = LowerAscii(name);
  int found = -1;
  // The test on found ends the loop at the first hit and also skips the second pass. Looking for
  // "readme.txt" thus takes the row with exactly that name even if "README.TXT" stands above it.
  for (size_t i = 0; i < view.Count() && found < 0; ++i)
    if (view[i]->Filename() == name) found = static_cast<int>(i);
  for (size_t i = 0; i < view.Count() && found < 0; ++i)
    if (LowerAscii(view[i]->Filename()) == lower) found = static_cast<int>(i);
  if (found < 0) return false;
  const QModelIndex index = lvMainResults->model()->index(found, 0);
  // The current index is set as well as the selection, so that the arrow keys go on from this row.
  // The select() after it widens the choice to the full row and drops earlier ones.
  lvMainResults->setCurrentIndex(index);
  lvMainResults->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  lvMainResults->scrollTo(index);
  lvMainResults->setFocus();
  return true;
}

void TResultsPanel::RefreshViewStatistics() {
  ctx_.Status->SetText(TStatusBar::kView, QString::fromStdString(StatisticsText(CountStats(ctx_.State.ViewEntries))));
}

void TResultsPanel::RefreshSelectionStatistics(bool diskSearchRunning) {
  // With nothing selected the selection panel is emptied. The view statistics are then refreshed
  // too, but not during a disk search.
  if (ctx_.Selection.Empty()) {
    ctx_.Status->SetText(TStatusBar::kSelection, "");
    if (!diskSearchRunning) RefreshViewStatistics();
    return;
  }
  // Sized by all entries rather than by the view, because the selection may hold entries the view
  // does not list.
  std::vector<bool> inView = ViewMembership(ctx_.State.ViewEntries, ctx_.State.AllEntries.Count());
  ctx_.Status->SetText(TStatusBar::kSelection,
                       QString::fromStdString(SelectionStatisticsText(ctx_.Selection.Items(), inView)));
}

void TResultsPanel::UpdateSortIndicator() {
  QHeaderView* h = lvMainResults->horizontalHeader();
  const TSortState& sort = ctx_.Sort;
  if (sort.Column == kSortNone) {
    h->setSortIndicatorShown(false);
    return;
  }
  h->setSortIndicatorShown(true);
  // An ArrowImage of 0 stands for ascending, any other value for descending.
  h->setSortIndicator(sort.Column, sort.ArrowImage == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TResultsPanel::ClearSort() {
  ctx_.Sort.Clear();
  UpdateSortIndicator();
}

void TResultsPanel::SortByColumn(int column) {
  // The job runner takes one job at a time, so a click while the window is busy is dropped before
  // the sort state changes.
  if (ctx_.Busy()) return;
  std::string message;
  if (column < 0 || column >= kColumns) {
    // Called only for its message; the column it returns is not used.
    SortColumnFromCaption("", &message);
    ctx_.Prompter.ShowMessage(message);
    return;
  }
  ctx_.Sort.Click(column);
  UpdateSortIndicator();
  TSortSpec spec = ctx_.Sort.Spec(ctx_.DirOptions);
  // The worker orders this copy of the pointers while the list goes on painting from ViewEntries.
  // Work and finishing step share the vector through the shared_ptr, which keeps it alive until
  // both are done.
  auto entries = std::make_shared<std::vector<TFileEntryX*>>(ctx_.State.ViewEntries.ToVector());
  ctx_.Status->SetText(TStatusBar::kState, "Working..");
  ctx_.Jobs->Start([entries, spec](TJobRunner::TJob&) { SortEntries(*entries, spec); },
                   [this, entries] {
                     // Runs on the window thread, the only place where the view and the model may
                     // be touched.
                     ReplaceView(std::move(*entries));
                     ctx_.Status->SetText(TStatusBar::kState, "Ready");
                     emit SortFinished();
                   });
}

void TResultsPanel::GroupBySize() {
  if (ctx_.Busy()) return;
  lvMainResults->clearSelection();
  ctx_.Selection.Clear();
  ctx_.Selection.CopyTo(ctx_.State.SelectedEntries);
  {
    QSignalBlocker block(cbFilterContents);
    cbFilterContents->setChecked(false);
  }
  cbFilterContents->hide();
  // The column is addressed by its number; the caption check makes sure that this number still is
  // the size column before anything is sorted by it.
  if (model_->headerData(kSortSize, Qt::Horizontal, Qt::DisplayRole).toString() != "Size") {
    ctx_.Prompter.ShowMessage("Could not find size column");
    return;
  }
  // Cleared first so that the click starts from no sort instead of building on an earlier one.
  ctx_.Sort.Clear();
  ctx_.Sort.Click(kSortSize);
  UpdateSortIndicator();
  TSortSpec spec = ctx_.Sort.Spec(ctx_.DirOptions);
  auto entries = std::make_shared<std::vector<TFileEntryX*>>(ctx_.State.ViewEntries.ToVector());
  ctx_.Status->SetText(TStatusBar::kState, "Working..");
  ctx_.Jobs->Start(
      [entries, spec](TJobRunner::TJob& job) {
        // Set before the sort because the poll shows no counts while Total is 0. With 5000 entries
        // the status reads "comparing record 0 of 5000" until the grouping reports its first
        // position.
        job.Total = entries->size();
        SortEntries(*entries, spec);
        // The qualifier is needed: inside this class the plain name means the method itself.
        // Relaxed order is enough, since the position is only displayed and guards no other data.
        lodexa::GroupBySize(*entries, [&job](size_t i, size_t) { job.Position.store(i, std::memory_order_relaxed); });
      },
      [this] {
        ctx_.Status->SetText(TStatusBar::kActivity, "Preparing results...");
        {
          // Ticked without a notice, as DuplicatesGrouped below already asks for the rebuild and
          // the filter timer would ask for a second one. The sorted copy is not put into the view.
          QSignalBlocker block(cbFilterDuplicates);
          cbFilterDuplicates->setChecked(true);
        }
        cbFilterDuplicates->show();
        model_->RepaintAll();
        emit DuplicatesGrouped();
        ctx_.Status->SetText(TStatusBar::kState, "Ready");
      },
      [](size_t i, size_t n) { return "comparing record " + std::to_string(i) + " of " + std::to_string(n); });
}

void TResultsPanel::CopyFilenames() {
  std::vector<TFileEntryX*> entries = ctx_.Selection.InViewOrder(ctx_.State.ViewEntries);
  ctx_.Desktop.SetClipboardText(CopyFilenamesText(entries));
  ctx_.Status->SetText(TStatusBar::kActivity, QString("Copied %1 lines to clipboard").arg(entries.size()));
}

void TResultsPanel::SaveResultsToCsv() {
  if (ctx_.Busy()) return;
  std::vector<TFileEntryX*> view = ctx_.State.ViewEntries.ToVector();
  if (view.empty()) {
    ctx_.Prompter.ShowMessage("No results to export");
    return;
  }
  std::string path = DTFilename(InTemp("export.csv"), NowLocal());
  std::string error;
  if (SaveListToTSV(view, path, false, LocaleShortDate, error) != TExportResult::Saved) {
    ctx_.Prompter.ShowMessage(error);
    return;
  }
  // Set only after a successful save, so a failed export leaves the path of the previous one in
  // place.
  lastExportFile_ = path;
  ctx_.Desktop.OpenWithAssociatedProgram(path);
}

void TResultsPanel::FocusFilter() { edListViewFilter->setFocus(); }

void TResultsPanel::ForgetFilterText() {
  if (!edListViewFilter->text().isEmpty()) edListViewFilter->clear();
}

void TResultsPanel::ClearResultsFilter() {
  // An empty box sends no textChanged when cleared, so the timer is started by hand. Either way
  // the button leads to a rebuild.
  if (edListViewFilter->text().isEmpty())
    filterTimer_.start();
  else
    edListViewFilter->clear();  // restarts the timer
}

void TResultsPanel::OnDrag(bool starting) {
  if (starting) {
    dragHint_->adjustSize();
    dragHint_->move(lvMainResults->mapTo(dragHint_->parentWidget(), QPoint(20, 20)));
    dragHint_->show();
    // Raised because sibling widgets of the window could otherwise cover it.
    dragHint_->raise();
    emit DragStarted();
    return;
  }
  dragHint_->hide();
  // Files moved away by the drop are marked missing.
  for (TFileEntryX* e : ctx_.Selection.Items()) {
    struct stat st;
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // present. The whole selection is checked, not just the rows in sight.
    if (::lstat(FullPath(*e).c_str(), &st) != 0) e->SetAux(kAuxMissing);
  }
  model_->RepaintAll();
  emit DragEnded();
}

bool TResultsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvMainResults->viewport()) {
    // Queued so that the signal goes out after the view has handled the release itself; false lets
    // the event through to it.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      QMetaObject::invokeMethod(this, &TResultsPanel::MouseReleased, Qt::QueuedConnection);
    return false;
  }
  if (watched != lvMainResults || event->type() != QEvent::KeyPress) return false;
  // Shift+1..4 sort as a column click; the keys arrive as the shifted characters.
  auto* k = static_cast<QKeyEvent*>(event);
  if (!(k->modifiers() & Qt::ShiftModifier)) return false;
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
  if (column < 0) return false;
  SortByColumn(column);
  // Taken here, so the table does not also use the key for its search by typed letters.
  return true;
}

void TResultsPanel::SetSizeInKb(bool on) {
  if (model_->SizeInKb == on) return;
  model_->SizeInKb = on;
  model_->RepaintAll();
}

void TResultsPanel::SetOptionalColumns(bool showCreated, bool showAttributes) {
  const bool wasCreated = showCreated_, wasAttributes = showAttributes_;
  showCreated_ = showCreated;
  showAttributes_ = showAttributes;
  // Hidden when off; shown again when an option is turned back on.
  if (!showCreated || !wasCreated) lvMainResults->setColumnHidden(kSortCreated, !showCreated);
  if (!showAttributes || !wasAttributes) lvMainResults->setColumnHidden(kSortAttributes, !showAttributes);
}

std::string TResultsPanel::ColumnWidthsText() const {
  std::string text;
  // A column captioned "Size" and 90 pixels wide gives "Size=90::". A hidden column reports 0,
  // which ApplyColumnWidthsText passes over.
  for (int i = 0; i < kColumns; ++i)
    text += QStringToBytes(model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString()) + "=" +
            std::to_string(lvMainResults->columnWidth(i)) + "::";
  return text;
}

void TResultsPanel::ApplyColumnWidthsText(const std::string& text) {
  for (const std::string& pair : SplitX(text, "::")) {
    // Split at the last "=", so a caption may contain one itself.
    const size_t eq = pair.rfind('=');
    if (eq == std::string::npos) continue;
    int64_t width = 0;
    // Skips widths that are no number, not positive or above 100000; the upper limit also keeps
    // the cast to int below in range.
    if (!TryParseInt64(pair.substr(eq + 1), width) || width <= 0 || width > 100000) continue;
    const QString caption = BytesToQString(Trim(pair.substr(0, eq)));
    for (int i = 0; i < kColumns; ++i)
      if (model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == caption)
        lvMainResults->setColumnWidth(i, int(width));
  }
}

void TResultsPanel::SaveState(TStateStore& store) const {
  std::vector<int> widths, hidden;
  for (int i = 0; i < kColumns; ++i) {
    // 0 marks a hidden column's width as unknown; RestoreState then keeps the width the column
    // has.
    widths.push_back(lvMainResults->isColumnHidden(i) ? 0 : lvMainResults->columnWidth(i));
    hidden.push_back(lvMainResults->isColumnHidden(i) ? 1 : 0);
  }
  store.SetInts("Results.ColumnWidths", widths);
  store.SetInts("Results.HiddenColumns", hidden);
  store.Set("Results.Filter", QStringToBytes(edListViewFilter->text()));
  store.SetBool("Results.HideFolders", cbHideFolders->isChecked());
}

void TResultsPanel::RestoreState(const TStateStore& store) {
  const std::vector<int> widths = store.Ints("Results.ColumnWidths");
  const std::vector<int> hidden = store.Ints("Results.HiddenColumns");
  for (int i = 0; i < kColumns; ++i) {
    // Lists of another length come from a different set of columns and are ignored as a whole.
    if (hidden.size() == size_t(kColumns)) lvMainResults->setColumnHidden(i, hidden[size_t(i)] != 0);
    if (widths.size() == size_t(kColumns) && widths[size_t(i)] > 0) lvMainResults->setColumnWidth(i, widths[size_t(i)]);
  }
  // Hides the columns whose option is off again, in case the stored state has just shown them.
  SetOptionalColumns(showCreated_, showAttributes_);
  // Notices are not blocked here: a text or toggle that differs from the present one starts the
  // filter timer.
  if (auto v = store.Get("Results.Filter")) edListViewFilter->setText(BytesToQString(*v));
  if (auto v = store.Bool("Results.HideFolders")) cbHideFolders->setChecked(*v);
}

}  // namespace lodexa
