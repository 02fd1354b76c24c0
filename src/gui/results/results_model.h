// The results list: a table model that reads ViewEntries on demand (no item per row), the row
// drawing, and the view with file drag-out. The model keeps two workers for the rows it paints:
// the icons of the file types and the check that each file still exists (a missing one gets the
// mark kAuxMissing and is drawn red); both answer from their caches at once and repaint the list
// when they learned something. The workers end with the model.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>

#include "search/run_state.h"

namespace lodexa {

class TFileStatusService;
class TIconService;

class TResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TResultsModel(TRunState& state, QObject* parent = nullptr);
  // Stops the icon and file-status workers and waits for them.
  ~TResultsModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The rows the view knows. Growing inserts the new rows in one step; a smaller count resets.
  void SetRowCount(size_t count);
  // The list was replaced (rebuild, sort): the view starts over with `count` rows.
  void ResetRows(size_t count);
  // Every visible cell again (marks changed).
  void RepaintAll();
  size_t Rows() const { return rows_; }
  TFileEntryX* EntryAt(int row) const;

  // The text of the Path column; unset: the entry's path.
  std::function<QString(const TFileEntryX&)> PathText;

  // "Show size in KB instead of KB/MB/GB".
  bool SizeInKb = false;

  // Whether painted rows are checked on disk (set by the window: not while a catalog database is
  // open, whose entries are expected to be offline); unset: checked.
  std::function<bool()> StatusChecksEnabled;

  // The icon key of an entry: "folder" for a folder, else its lower-case extension with the dot
  // ("" for a name without one).
  static std::string IconKey(const TFileEntryX& e);
  // The list scrolled: the questions queued for rows no longer shown are dropped.
  void ClearPendingRequests();

  // The workers, for the tests and the benchmark to look into.
  TIconService& Icons() const { return *icons_; }
  TFileStatusService& FileStatus() const { return *status_; }

 private:
  // The entry's mark, after the file-status check of a painted row.
  int32_t PaintedAux(TFileEntryX& e) const;

  TRunState& state_;
  size_t rows_ = 0;
  std::unique_ptr<TIconService> icons_;
  std::unique_ptr<TFileStatusService> status_;
};

// Draws a row in the colours of its mark and state; the Filename cell draws the icon 3 pixels and
// the name 25 pixels from the left.
class TResultsDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TResultsView : public QTableView {
  Q_OBJECT
 public:
  explicit TResultsView(QWidget* parent = nullptr);
  // Called before a drag starts (hint on) and after it ended (hint off, missing files marked).
  std::function<void(bool)> OnDrag;
  // The full paths offered for a drag: the selected entries that exist as a file or a folder.
  QByteArray DragUriList() const;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  // A scroll drops the icon and status questions of the rows that went out of sight.
  void scrollContentsBy(int dx, int dy) override;
};

}  // namespace lodexa
