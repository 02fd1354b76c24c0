#include "gui/bottom/log_model.h"

#include <QScrollBar>
#include <algorithm>
#include <memory>

#include "byte_text.h"

namespace lodexa {

TLogModel::TLogModel(size_t maxLines, TOrder order, QObject* parent)
    : QAbstractListModel(parent), maxLines_(std::max<size_t>(1, maxLines)), order_(order) {}

void TLogModel::Append(const QString& line) { Append(std::vector<std::string>{QStringToBytes(line)}); }

void TLogModel::Append(const std::vector<std::string>& lines) {
  // Lines beyond the bound would be dropped at once: they are not copied.
  const size_t skip = lines.size() > maxLines_ ? lines.size() - maxLines_ : 0;
  queueDropped_ += skip;
  Append(std::vector<std::string>(lines.begin() + std::ptrdiff_t(skip), lines.end()));
}

void TLogModel::Append(std::vector<std::string>&& lines) {
  // Only the lines that can stay in the queue are kept.
  size_t first = 0;
  if (lines.size() >= maxLines_) {
    first = lines.size() - maxLines_;
    queueDropped_ += queue_.size() + first;
    queue_.clear();
  } else {
    const size_t over =
        queue_.size() + lines.size() > maxLines_ ? queue_.size() + lines.size() - maxLines_ : 0;
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(over));
    queueDropped_ += over;
  }
  std::move(lines.begin() + std::ptrdiff_t(first), lines.end(), std::back_inserter(queue_));
}

bool TLogModel::Flush() {
  if (queue_.empty() && queueDropped_ == 0) return false;
  emit AboutToFlush();
  const size_t held = lines_.size();
  const size_t added = queue_.size();
  // The queue holds at most maxLines_ lines, so only held lines go.
  const size_t excess = held + added > maxLines_ ? held + added - maxLines_ : 0;
  const int note = HasNote() ? 1 : 0;

  // The oldest lines: the rows right after the note row (OldestFirst) or right before it.
  if (excess > 0) {
    const int first = order_ == TOrder::OldestFirst ? note : int(held - excess);
    beginRemoveRows(QModelIndex(), first, first + int(excess) - 1);
    lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(excess));
    endRemoveRows();
  }
  // The new lines: below the held ones (OldestFirst) or above them, the newest on row 0.
  if (added > 0) {
    const int first = order_ == TOrder::OldestFirst ? note + int(lines_.size()) : 0;
    beginInsertRows(QModelIndex(), first, first + int(added) - 1);
    std::move(queue_.begin(), queue_.end(), std::back_inserter(lines_));
    queue_.clear();
    endInsertRows();
  }
  // The note row: inserted with the first drop, changed in place afterwards.
  const size_t dropped = dropped_ + excess + queueDropped_;
  queueDropped_ = 0;
  if (dropped != dropped_) {
    if (!HasNote()) {
      const int row = order_ == TOrder::OldestFirst ? 0 : int(lines_.size());
      beginInsertRows(QModelIndex(), row, row);
      dropped_ = dropped;
      endInsertRows();
    } else {
      dropped_ = dropped;
      const QModelIndex i = index(NoteRow());
      emit dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
    }
  }
  emit Flushed();
  return true;
}

void TLogModel::Clear() {
  beginResetModel();
  lines_.clear();
  queue_.clear();
  queueDropped_ = 0;
  dropped_ = 0;
  endResetModel();
}

QString TLogModel::Line(int i) const {
  if (i < 0 || i >= LineCount()) return QString();
  return BytesToQString(order_ == TOrder::OldestFirst ? lines_[size_t(i)] : lines_[lines_.size() - 1 - size_t(i)]);
}

QStringList TLogModel::Lines() const {
  QStringList out;
  const int n = rowCount();
  out.reserve(n);
  for (int r = 0; r < n; ++r) out << RowText(r);
  return out;
}

QString TLogModel::DroppedNote(size_t dropped) {
  std::string digits = std::to_string(dropped);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return "(" + QString::fromStdString(grouped) + " older lines dropped)";
}

int TLogModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(lines_.size()) + (HasNote() ? 1 : 0);
}

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
  return RowText(index.row());
}

Qt::ItemFlags TLogModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int TLogModel::NoteRow() const { return order_ == TOrder::OldestFirst ? 0 : int(lines_.size()); }

QString TLogModel::RowText(int row) const {
  if (HasNote()) {
    if (row == NoteRow()) return DroppedNote(dropped_);
    if (order_ == TOrder::OldestFirst) --row;
  }
  return Line(row);
}

bool LogViewAtEnd(const QListView* view, const TLogModel* model) {
  const QScrollBar* bar = view->verticalScrollBar();
  return model->Order() == TLogModel::TOrder::OldestFirst ? bar->value() >= bar->maximum()
                                                          : bar->value() <= bar->minimum();
}

QListView* MakeLogView(TLogModel* model, const char* objectName, QWidget* parent) {
  auto* view = new QListView(parent);
  view->setObjectName(objectName);
  view->setUniformItemSizes(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setModel(model);
  // Whether the view showed the end before the flush; only then it follows the new lines. After a
  // reset the scroll bar tells the old rows until the next layout, and the view starts at the end.
  struct TFollow {
    bool atEnd = true;
    bool reset = false;
  };
  auto follow = std::make_shared<TFollow>();
  QObject::connect(model, &QAbstractItemModel::modelReset, view, [follow] { follow->reset = true; });
  QObject::connect(model, &TLogModel::AboutToFlush, view, [view, model, follow] {
    follow->atEnd = follow->reset || LogViewAtEnd(view, model);
    follow->reset = false;
  });
  QObject::connect(model, &TLogModel::Flushed, view, [view, model, follow] {
    if (!follow->atEnd) return;
    if (model->Order() == TLogModel::TOrder::OldestFirst)
      view->scrollToBottom();
    else
      view->scrollToTop();
  });
  return view;
}

}  // namespace lodexa
