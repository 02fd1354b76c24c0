// The folder tree and the folder filter list, and the switch between the two pages.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

#include "base/text.h"
#include "byte_text.h"
#include "folder_tree_model.h"
#include "form_main.h"
#include "widget_helpers.h"
#include "platform/folders.h"
#include "results/folder_tree_ops.h"
#include "results_model.h"

namespace lodexa {

namespace {
void SetLinkText(QLabel* l, const QString& text) {
  l->setText(LinkText(text));
}
}  // namespace

void TFormMain::ShowTreeInFront() { folderStack_->setCurrentWidget(tvMainResults); }

void TFormMain::ShowFolderListInFront() { folderStack_->setCurrentWidget(ListBox1x); }

void TFormMain::OnTreeNodeClicked(const QModelIndex& index) {
  TTreeNode* node = TFolderTreeModel::NodeOf(index);
  // A click on the node that is already selected stops here and starts no second refine run.
  if (!node || node == db_.Tree.Selected()) return;
  if (Busy()) {
    // Ignored: the tree goes back to the node it had.
    treeSync_ = true;
    // The highlight is put back by hand: db_.Tree still holds the old node, since Select was not
    // called. treeSync_ is raised around the change to mark it as the program's own.
    tvMainResults->selectionModel()->setCurrentIndex(treeModel_->IndexOf(db_.Tree.Selected()),
                                                     QItemSelectionModel::ClearAndSelect);
    treeSync_ = false;
    return;
  }
  SelectTreeNode(node, true);
}

// Selects the node, then puts its path into treeFolderPath_ and the directory field. RefineRun
// comes last because it reads db_.Tree.Selected() to find the catalog range.
void TFormMain::SelectTreeNode(TTreeNode* node, bool refine) {
  db_.Tree.Select(node);
  HTLabelx_ShowAll->show();
  treeFolderPath_ = FolderPathOfNode(node);
  edtDirectoryEdit_x->setText(BytesToQString(treeFolderPath_));
  if (refine) RefineRun(TRefineSender::FolderTree);
}

void TFormMain::ShowAllFolders() {
  if (Busy() || state_.AllEntries.Count() == 0) return;
  // RefineRun finds no selected node after this, so its catalog range stays at -1, -1.
  db_.Tree.Select(nullptr);
  treeSync_ = true;
  tvMainResults->selectionModel()->clear();
  treeSync_ = false;
  HTLabelx_ShowAll->hide();
  // The filter is emptied before ApplyFolderFilter runs, which then only brings the tree in front.
  // With text left in it, that call would show the link again and put the list in front.
  edTreeviewFilter->clear();
  ApplyFolderFilter();
  ShowTreeInFront();
  edtDirectoryEdit_x->clear();
  treeFolderPath_.clear();
  RefineRun(TRefineSender::FolderTree);
}

void TFormMain::ApplyFolderFilter() {
  QString text = edTreeviewFilter->text();
  if (text.isEmpty()) {
    ShowTreeInFront();
    return;
  }
  HTLabelx_ShowAll->show();
  ListBox1x->clear();
  for (const std::string& path : FilterFolderPaths(db_, QStringToBytes(text))) {
    auto* item = new QListWidgetItem(BytesToQString(path), ListBox1x);
    // Keeps the path's bytes with the row; OnFolderListTimer reads them from here, not from the
    // displayed text.
    item->setData(Qt::UserRole, QByteArray::fromStdString(path));
  }
  ShowFolderListInFront();
}

void TFormMain::OnFolderListTimer() {
  if (Busy()) return;
  QListWidgetItem* item = ListBox1x->currentItem();
  if (!item) return;
  std::string path = RemoveTrailingDelim(item->data(Qt::UserRole).toByteArray().toStdString());
  edtDirectoryEdit_x->setText(BytesToQString(path));
  EnterRefineMode();
  // EndRefineRun brings the tree back in front for this sender, so the list gives way once the run
  // is over.
  RefineRun(TRefineSender::RunButton);
}

void TFormMain::FindNextFolder() {
  QString text = edTreeviewFilter->text();
  if (text.isEmpty()) return;
  ShowTreeInFront();
  int64_t position = -1;
  TTreeNode* node = FindNextNode(db_.Tree, lastFoundNode_, QStringToBytes(text), &position);
  if (!node) return;
  // Opens every ancestor but not the node itself: for c in a/b/c, b is expanded first and then a.
  for (TTreeNode* p = node->Parent(); p; p = p->Parent()) db_.Tree.SetExpanded(p, true);
  db_.Tree.MakeVisible(node);
  lastFoundNode_ = position;
  // While a job is running the match is only revealed, not selected. lastFoundNode_ has moved on
  // all the same, so the next call starts from this match.
  if (!Busy()) SelectTreeNode(node, true);
}

void TFormMain::ShowTreeMenu(const QPoint& pos) {
  QModelIndex index = tvMainResults->indexAt(pos);
  TTreeNode* node = TFolderTreeModel::NodeOf(index);
  // The menu actions work on treeFolderPath_, not on the clicked row, so another node is selected
  // first to set that path.
  if (node && node != db_.Tree.Selected() && !Busy()) SelectTreeNode(node, true);
  // Not modal: the menu goes away by itself once an item is chosen or it is dismissed.
  auto* menu = new QMenu(this);
  menu->setObjectName("TreePopupMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* open = menu->addAction("Open folder", this, &TFormMain::OpenTreeFolder);
  QAction* copy = menu->addAction("Copy path", this, &TFormMain::CopyTreePath);
  QAction* terminal = menu->addAction("Command prompt here", this, &TFormMain::TerminalInTreeFolder);
  for (QAction* a : {open, copy, terminal}) a->setEnabled(node != nullptr);
  AddCatalogTreeItems(menu, node);
  menu->popup(tvMainResults->viewport()->mapToGlobal(pos));
}

void TFormMain::OpenTreeFolder() {
  if (!treeFolderPath_.empty()) Desktop().OpenWithAssociatedProgram(treeFolderPath_);
}

void TFormMain::CopyTreePath() {
  if (!treeFolderPath_.empty()) Desktop().SetClipboardText(treeFolderPath_);
}

void TFormMain::TerminalInTreeFolder() {
  if (treeFolderPath_.empty()) return;
  std::string folder = treeFolderPath_;
  // The node's path can name a file; the terminal then gets the folder that holds it. For
  // "/a/b.zip/" the trailing delimiter goes, rfind finds the slash at 2, and substr(0, 3) gives
  // "/a/".
  if (FileExists(RemoveTrailingDelim(folder))) {
    std::string file = RemoveTrailingDelim(folder);
    folder = file.substr(0, file.rfind('/') + 1);
  }
  Desktop().OpenTerminal(folder);
}

void TFormMain::EnterRefineMode() {
  pcMain->setCurrentWidget(tsRefineSearch);
  if (db_.DatabaseOpen) {
    SetLinkText(HTLabelx_NewDiskSearch, "Close database");
    bSearchDatabase->setText("Search database");
  } else {
    SetLinkText(HTLabelx_NewDiskSearch, "New disk search");
    bSearchDatabase->setText("Refine results");
  }
  ShowDatabaseModeLinks();
  if (edtFilenameSubstring_x->isEnabled()) {
    edtFilenameSubstring_x->setFocus();
    edtFilenameSubstring_x->selectAll();
  }
}

void TFormMain::LeaveRefineMode() {
  if (Busy()) return;
  if (db_.DatabaseOpen) {
    CloseDatabaseCommand();  // asks about unsaved changes; shows the disk-search page when closed
    return;
  }
  pcMain->setCurrentWidget(tsSearch);
}

}  // namespace lodexa
