/*
 * Presents the catalog tree to Qt's views and turns the tree's observer calls into model signals.
 * An index carries a pointer to its node, so NodeOf and IndexOf convert without a lookup table.
 * Qt's rules need a Begin method called before the change and its End after it. BeginUpdate sets
 * batching_, which silences the single calls until EndUpdate closes the reset.
 */
#include "gui/tree/folder_tree_model.h"

#include "byte_text.h"

namespace lodexa {

TFolderTreeModel::TFolderTreeModel(TCatalogTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  folderIcon_ = QIcon::fromTheme("folder");
  catalogIcon_ = QIcon::fromTheme("drive-multidisk", QIcon::fromTheme("drive-harddisk", folderIcon_));
  tree_.SetObserver(this);
}

// The tree is still called here, so it has to outlive the model.
TFolderTreeModel::~TFolderTreeModel() { tree_.SetObserver(nullptr); }

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  TTreeNode* p = NodeOf(parent);
  size_t count = p ? p->ChildCount() : tree_.TopLevelCount();
  if (size_t(row) >= count) return {};
  return createIndex(row, 0, p ? p->Child(size_t(row)) : tree_.TopLevel(size_t(row)));
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  TTreeNode* n = NodeOf(child);
  if (!n) return {};
  // A top-level node has a null parent, which IndexOf turns into the invalid index that Qt takes
  // for the root.
  return IndexOf(n->Parent());
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  TTreeNode* p = NodeOf(parent);
  return int(p ? p->ChildCount() : tree_.TopLevelCount());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  TTreeNode* n = NodeOf(index);
  if (!n) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return BytesToQString(n->Text());
  if (role == Qt::DecorationRole) return n->ImageIndex() == kCatalogImage ? catalogIcon_ : folderIcon_;
  return {};
}

QModelIndex TFolderTreeModel::IndexOf(const TTreeNode* node) const {
  if (!node) return {};
  return createIndex(int(node->Row()), 0, const_cast<TTreeNode*>(node));
}

// Inside a batch the model is between beginResetModel and endResetModel: single changes are not
// passed on, the reset at the end covers them.
void TFolderTreeModel::BeginInsert(TTreeNode* parent, size_t first, size_t last) {
  if (!batching_) beginInsertRows(IndexOf(parent), int(first), int(last));
}
void TFolderTreeModel::EndInsert() {
  if (!batching_) endInsertRows();
}
void TFolderTreeModel::BeginRemove(TTreeNode* parent, size_t first, size_t last) {
  if (!batching_) beginRemoveRows(IndexOf(parent), int(first), int(last));
}
void TFolderTreeModel::EndRemove() {
  if (!batching_) endRemoveRows();
}

void TFolderTreeModel::BeginMove(TTreeNode* fromParent, size_t row, TTreeNode* toParent, size_t toRow) {
  if (batching_) return;
  // Qt refuses some moves, such as one to the place the row already has: under one parent, row 2
  // to 2 or 3. The change is then announced as a reset, and moveAsReset_ tells EndMove which of
  // the two to finish.
  moveAsReset_ = !beginMoveRows(IndexOf(fromParent), int(row), int(row), IndexOf(toParent), int(toRow));
  if (moveAsReset_) beginResetModel();
}
void TFolderTreeModel::EndMove() {
  if (batching_) return;
  if (moveAsReset_)
    endResetModel();
  else
    endMoveRows();
  moveAsReset_ = false;
}

void TFolderTreeModel::BeginReset() {
  if (!batching_) beginResetModel();
}
void TFolderTreeModel::EndReset() {
  if (!batching_) endResetModel();
}

void TFolderTreeModel::TextChanged(TTreeNode* node) {
  if (batching_) return;
  QModelIndex i = IndexOf(node);
  emit dataChanged(i, i);
}
// Expansion, selection and scroll target set during a batch aren't carried by the reset; the
// BatchReset listener reads them from the tree.
void TFolderTreeModel::ExpandedChanged(TTreeNode* node) {
  if (!batching_) emit NodeExpandedChanged(IndexOf(node), node->Expanded());
}
void TFolderTreeModel::SelectionChanged(TTreeNode* node) {
  if (!batching_) emit NodeSelected(IndexOf(node));
}
void TFolderTreeModel::ScrollTo(TTreeNode* node) {
  if (!batching_) emit NodeScrolledTo(IndexOf(node));
}
void TFolderTreeModel::BeginUpdate() {
  // Sent before the reset begins, while a listener can still read the view's scroll position.
  // batching_ is a flag, not a counter, so batches must not be nested.
  emit UpdatesSuspended(true);
  beginResetModel();
  batching_ = true;
}
void TFolderTreeModel::EndUpdate() {
  // The order matters: indexes can be used again only after endResetModel, and updates resume
  // last, when the BatchReset listener has restored the view.
  batching_ = false;
  endResetModel();
  emit BatchReset();
  emit UpdatesSuspended(false);
}

}  // namespace lodexa
