/*
 * Presents the run's view entries as an eight-column table, and paints, scrolls and drags them.
 * The model holds only a row count and reads each entry from TRunState when asked, so the count
 * set through SetRowCount or ResetRows must not exceed ViewEntries. Painting calls data(), which
 * queues icon and existence lookups; their signals later repaint the rows, and vertical scrolling
 * drops the lookups still waiting. A drag checks the selected files on disk itself and offers
 * those it finds as file URLs.
 */
#include "gui/results/results_model.h"

#include <sys/stat.h>

#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>

#include "byte_text.h"
#include "gui/results/file_status_service.h"
#include "gui/results/icon_service.h"
#include "results/row_colors.h"
#include "results/sort.h"

namespace lodexa {

namespace {

// Takes the colour as 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0.
QColor Rgb(uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// lstat looks at a link itself, so a symbolic link with a missing target still counts as existing,
// as it does in the status service.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TResultsModel::TResultsModel(TRunState& state, QObject* parent)
    : QAbstractTableModel(parent),
      state_(state),
      icons_(std::make_unique<TIconService>(16)),
      status_(std::make_unique<TFileStatusService>()) {
  // Only the file name column carries icons, so only that column is repainted. Without the row
  // check an empty list would ask for row -1.
  connect(icons_.get(), &TIconService::IconsArrived, this, [this] {
    if (rows_ > 0)
      emit dataChanged(index(0, kSortFilename), index(int(rows_ - 1), kSortFilename), {Qt::DecorationRole});
  });
  connect(status_.get(), &TFileStatusService::RoundFinished, this, [this](bool missingFound) {
    if (missingFound) RepaintAll();
  });
}

TResultsModel::~TResultsModel() = default;

int TResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_); }

int TResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

// Checks the row against the announced count, not against the size of ViewEntries. A row out of
// range gives null, which callers have to test.
TFileEntryX* TResultsModel::EntryAt(int row) const {
  if (row < 0 || size_t(row) >= rows_) return nullptr;
  return state_.ViewEntries[size_t(row)];
}

// "Photo.JPG" gives ".jpg" and "a.tar.gz" gives ".gz"; a name without a dot, or with only a
// leading one such as ".profile", gives an empty key. Only ASCII letters are lowered, so the bytes
// of multi-byte characters stay intact.
std::string TResultsModel::IconKey(const TFileEntryX& e) {
  if (e.IsDirectory()) return "folder";
  std::string_view name = e.Filename();
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string key(name.substr(dot));
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}

void TResultsModel::ClearPendingRequests() {
  icons_->ClearRequests();
  status_->ClearRequests();
}

// Called for painting, yet it can change the entry: a file reported missing is marked so for good.
// Entries already marked missing or as cleanup candidates return early, as do all entries while
// checks are switched off, and none of these queue a lookup.
int32_t TResultsModel::PaintedAux(TFileEntryX& e) const {
  const int32_t aux = e.GetAux();
  if (aux == kAuxMissing || aux == kAuxCleanupCandidate) return aux;
  if (StatusChecksEnabled && !StatusChecksEnabled()) return aux;
  if (status_->Exists(FullPath(e))) return aux;
  // A row once marked missing stays so.
  e.SetAux(kAuxMissing);
  return kAuxMissing;
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
  TFileEntryX* e = EntryAt(index.row());
  if (!e) return {};
  int col = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (col) {
        case kSortRowId:
          return QString::number(int64_t(e->Index) + 1);
        case kSortFilename:
          return BytesToQString(e->Filename());
        case kSortPath:
          return PathText ? PathText(*e) : BytesToQString(e->Path());
        case kSortAttributes:
          return QString::fromStdString(FileAttributesToText(e->Attributes));
        default:
          return QString::fromStdString(ColumnText(*e, kColumnCaptions[col], SizeInKb));
      }
    case Qt::DecorationRole: {
      QIcon icon;
      // Asking is what queues an unknown key; the cell stays without an icon until IconsArrived
      // repaints it.
      if (col == kSortFilename && icons_->Find(IconKey(*e), icon) && !icon.isNull()) return icon;
      return {};
    }
    case Qt::TextAlignmentRole:
      if (col == kSortSize || col == kSortRowId) return int(Qt::AlignRight | Qt::AlignVCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      // These are the colours of an unselected row. The delegate takes the row's state from
      // UserRole instead and adds selection and focus itself.
      return QBrush(Rgb(RowColors(PaintedAux(*e), false, false, false).Background));
    case Qt::ForegroundRole:
      return QBrush(Rgb(RowColors(PaintedAux(*e), false, false, false).Text));
    case Qt::UserRole:
      return PaintedAux(*e);
    default:
      return {};
  }
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 8)
    return QString(kColumnCaptions[section]);
  return {};
}

Qt::ItemFlags TResultsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// Growth is announced as inserted rows, which lets the view keep its selection and scroll
// position: going from 100 to 150 inserts rows 100 to 149. A smaller count resets the model, and
// the selection is lost.
void TResultsModel::SetRowCount(size_t count) {
  if (count == rows_) return;
  if (count < rows_) {
    ResetRows(count);
    return;
  }
  beginInsertRows(QModelIndex(), int(rows_), int(count - 1));
  rows_ = count;
  endInsertRows();
}

void TResultsModel::ResetRows(size_t count) {
  beginResetModel();
  rows_ = count;
  endResetModel();
}

void TResultsModel::RepaintAll() {
  if (rows_ == 0) return;
  emit dataChanged(index(0, 0), index(int(rows_ - 1), 7));
}

// Draws the whole cell without the base class, so that RowColors alone decides the colours. Focus
// is compared by row, not by cell, which marks the current row across all columns.
void TResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  painter->save();
  const QWidget* view = option.widget;
  bool selected = option.state & QStyle::State_Selected;
  bool listFocused = view && view->hasFocus();
  bool focusedRow = view && static_cast<const QAbstractItemView*>(view)->currentIndex().row() == index.row();
  TRowColors colors = RowColors(index.data(Qt::UserRole).toInt(), selected, listFocused, focusedRow);
  painter->fillRect(option.rect, Rgb(colors.Background));
  painter->setPen(Rgb(colors.Text));
  QRect r = option.rect;
  int textLeft = 3;
  if (index.column() == kSortFilename) {
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    int size = std::min(16, r.height() - 2);
    if (!icon.isNull())
      icon.paint(painter, QRect(r.left() + 3, r.top() + (r.height() - size) / 2, size, size));
    // The text starts here even while the icon is missing, so it does not shift when the icon
    // arrives.
    textLeft = 25;
  }
  QRect textRect = r.adjusted(textLeft, 0, -3, 0);
  int align = index.data(Qt::TextAlignmentRole).toInt();
  QString text =
      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
  painter->drawText(textRect, align, text);
  painter->restore();
}

TResultsView::TResultsView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(false);
  setWordWrap(false);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  setItemDelegate(new TResultsDelegate(this));
}

// The selection comes in no guaranteed order, so the rows are sorted to list the files as they are
// shown.
QByteArray TResultsView::DragUriList() const {
  auto* m = static_cast<TResultsModel*>(model());
  QByteArray list;
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : rows) {
    TFileEntryX* e = m->EntryAt(i.row());
    if (!e) continue;
    std::string path = FullPath(*e);
    // Asks the disk directly, because the status service may hold an old answer or merely assume
    // that the file exists.
    if (!PathExists(path)) continue;
    list += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
  }
  return list;
}

// A sideways move shows the same rows, so only a vertical one drops the queue. This happens before
// the base class scrolls, so that requests from the paint that follows are kept.
void TResultsView::scrollContentsBy(int dx, int dy) {
  if (dy != 0)
    if (auto* m = qobject_cast<TResultsModel*>(model())) m->ClearPendingRequests();
  QTableView::scrollContentsBy(dx, dy);
}

void TResultsView::startDrag(Qt::DropActions) {
  QByteArray uris = DragUriList();
  if (uris.isEmpty()) return;
  auto* mime = new QMimeData;
  mime->setData("text/uri-list", uris);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // exec returns only when the drag has ended, so the two calls bracket the whole drag.
  if (OnDrag) OnDrag(true);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  if (OnDrag) OnDrag(false);
}

}  // namespace lodexa
