// The results list: lvMainResults over ViewEntries (a virtual table: rows are read on demand), its
// sort order and header, the selection (kept in the context's selection set across rebuilds), the
// view and selection statistics of the status bar, the results filter row (edListViewFilter, "hide
// folders", "filter: files matching content search", "filter: possible duplicates" and their
// 100 ms timer), duplicates, copy and export of the listed files, and file drags out of the list.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "app/refine_run.h"
#include "gui/state_store.h"

class QCheckBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lodexa {

class TResultsModel;
class TResultsView;
struct TFileEntryX;
struct TWindowContext;

class TResultsPanel : public QObject {
  Q_OBJECT
 public:
  TResultsPanel(TWindowContext& ctx, QWidget* window);

  TResultsView* View() const { return lvMainResults; }
  TResultsModel* Model() const { return model_; }
  // The results filter row, placed by the window beside the contents criteria.
  QWidget* FilterRow() const { return filterRow_; }

  // The view's rows.
  void ResetRows(size_t count);
  void SetRowCount(size_t count);
  void RepaintAll();
  // The view becomes `view` (a rebuild or a sort); the selection marks are drawn again.
  void ReplaceView(std::vector<TFileEntryX*> view);
  // The view and the selection are emptied (a new run, a closed database, removed entries).
  void ClearResults();

  TViewOptions ViewOptions() const;
  void RestartFilterTimer() { filterTimer_.start(); }
  bool FilterActive() const;
  // Filter toggles through a run: "files matching content search" follows the contents field and
  // "possible duplicates" goes; after a run the toggles can be used again.
  void DiskRunStarted(bool contentsActive);
  void DiskRunEnded();
  // The contents and duplicates filters unchecked and hidden (a database loaded or closed).
  void ResetViewFilters();

  // Status panels 1 and 2.
  void RefreshViewStatistics();
  void RefreshSelectionStatistics(bool diskSearchRunning);

  // Commands.
  void SortByColumn(int column);
  void ClearSort();
  void GroupBySize();
  void SelectAll();
  // Selects the first row whose file name is `name` (the same letters in any case when no row has it
  // exactly), scrolls to it and focuses the list; false when there is none.
  bool SelectRowNamed(const std::string& name);
  void CopyFilenames();
  void SaveResultsToCsv();
  void ClearResultsFilter();
  // The filter box emptied when it holds text (at start, unless "Remember results filter").
  void ForgetFilterText();
  // Ctrl+5, Ctrl+R, Ctrl+Shift+F.
  void FocusFilter();
  const std::string& LastExportFile() const { return lastExportFile_; }

  // Options of the list: sizes in KB; the "Created" and "Attributes" columns hidden when their
  // options are off (kept so through a restored session); the widths as "caption=width::" pairs.
  void SetSizeInKb(bool on);
  void SetOptionalColumns(bool showCreated, bool showAttributes);
  std::string ColumnWidthsText() const;
  // Each pair whose width is a whole number above 0 sets the width of the column of that caption.
  void ApplyColumnWidthsText(const std::string& text);

  // Column widths and which columns are shown; the sort column and direction; the filter row.
  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);

 signals:
  // The results filter timer ran out: a filter rebuild is due.
  void FilterRebuildRequested();
  // The selection changed (the preview timer starts again).
  void SelectionChanged();
  // A sort ended; the view holds the new order.
  void SortFinished();
  // Duplicates were grouped by size: a rebuild with "possible duplicates" is due.
  void DuplicatesGrouped();
  // A file drag out of the list starts or ended; the left button went up over the rows.
  void DragStarted();
  void DragEnded();
  void MouseReleased();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildFilterRow();
  void RestoreSelectionMarks();
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void UpdateSortIndicator();
  void OnDrag(bool starting);

  TWindowContext& ctx_;
  TResultsView* lvMainResults = nullptr;
  TResultsModel* model_ = nullptr;
  QWidget* filterRow_ = nullptr;
  QLineEdit* edListViewFilter = nullptr;
  QPushButton* bClearFilter = nullptr;
  QCheckBox* cbHideFolders = nullptr;
  QCheckBox* cbFilterContents = nullptr;
  QCheckBox* cbFilterDuplicates = nullptr;
  QLabel* dragHint_ = nullptr;
  QTimer filterTimer_;
  bool suppressSelectionNotices_ = false;
  std::string lastExportFile_;
  bool showCreated_ = true, showAttributes_ = true;
};

}  // namespace lodexa
