// The results list: a table model that reads ViewEntries on demand (no item per row), the row
// drawing, and the view with file drag-out.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "search/run_state.h"

namespace lodexa {

class TResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TResultsModel(TRunState& state, QObject* parent = nullptr);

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

  // The icon of an entry: the folder icon, else the icon of the file type (by name), cached.
  QIcon IconFor(const TFileEntryX& e) const;

 private:
  TRunState& state_;
  size_t rows_ = 0;
  QIcon folderIcon_, fileIcon_;
  mutable QHash<QString, QIcon> iconByExtension_, iconByName_;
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
};

}  // namespace lodexa
