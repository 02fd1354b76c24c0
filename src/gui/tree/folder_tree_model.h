// The folder tree (tvMainResults) as a Qt item model over the catalog model's tree: the tree tells
// every change through its observer, and the model passes it on as row inserts, removals, moves
// and resets, so the view follows without being rebuilt. A batch of changes (thousands of folder
// nodes made during a run) becomes one reset instead of a signal per node; the window then gives
// the view back the expanded nodes, the selection and the scroll position.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include "catalog/catalog_tree.h"

namespace lodexa {

class TFolderTreeModel : public QAbstractItemModel, public ITreeObserver {
  Q_OBJECT
 public:
  TFolderTreeModel(TCatalogTree& tree, QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  QModelIndex IndexOf(const TTreeNode* node) const;
  static TTreeNode* NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
  }

  // ITreeObserver
  void BeginInsert(TTreeNode* parent, size_t first, size_t last) override;
  void EndInsert() override;
  void BeginRemove(TTreeNode* parent, size_t first, size_t last) override;
  void EndRemove() override;
  void BeginMove(TTreeNode* fromParent, size_t row, TTreeNode* toParent, size_t toRow) override;
  void EndMove() override;
  void BeginReset() override;
  void EndReset() override;
  void TextChanged(TTreeNode* node) override;
  void ExpandedChanged(TTreeNode* node) override;
  void SelectionChanged(TTreeNode* node) override;
  void ScrollTo(TTreeNode* node) override;
  void BeginUpdate() override;
  void EndUpdate() override;

 signals:
  void NodeExpandedChanged(const QModelIndex& index, bool expanded);
  void NodeSelected(const QModelIndex& index);
  void NodeScrolledTo(const QModelIndex& index);
  void UpdatesSuspended(bool suspended);
  // A batch ended with a reset: expanded states and the selection are to be applied again.
  void BatchReset();

 private:
  TCatalogTree& tree_;
  QIcon folderIcon_, catalogIcon_;
  bool moveAsReset_ = false;
  bool batching_ = false;
};

}  // namespace lodexa
