/*
 * Lets the user choose a folder from a tree or from a filtered list and announces the choice by
 * signals. Node clicks, Locate and the pop-up menu end in SelectNode, which updates the catalog
 * tree, folderPath_ and the listeners; the list goes through a timer to FolderListChosen instead.
 * The catalog tree holds the selection and the expanded nodes: the view writes user actions into
 * it and the model's signals carry changes back, with treeSync_ set so that the panel's own
 * selection changes don't count as clicks. New choices are dropped while ctx_.Busy().
 */
#include "gui/tree/folder_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/text.h"
#include "byte_text.h"
#include "gui/tree/folder_tree_model.h"
#include "gui/window_context.h"
#include "platform/folders.h"
#include "results/folder_tree_ops.h"
#include "results/statistics.h"
#include "widget_helpers.h"

namespace lodexa {

TFolderPanel::TFolderPanel(TWindowContext& ctx, QWidget* window) : QObject(window), ctx_(ctx) {
  panelFolders = Named(new QWidget, "panelFolders");
  auto* v = new QVBoxLayout(panelFolders);
  v->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("<b>Folders</b>", panelFolders));
  labelFoldersCount = Named(new QLabel("(0)", panelFolders), "labelFoldersCount");
  head->addWidget(labelFoldersCount);
  head->addStretch(1);
  HTLabelx_ShowAll = LinkLabel("Show all", "HTLabelx_ShowAll", panelFolders);
  HTLabelx_ShowAll->hide();
  head->addWidget(HTLabelx_ShowAll);
  auto* hide = Named(new QToolButton(panelFolders), "bHideFolderPanel");
  hide->setText(QString::fromUtf8("\xC2\xAB"));
  hide->setToolTip("Hide the folder panel");
  hide->setAccessibleName("Hide the folder panel");
  hide->setAutoRaise(true);
  head->addWidget(hide);
  v->addLayout(head);
  connect(hide, &QToolButton::clicked, this, [this] {
    // The panel's width becomes 0; the splitter handle brings it back.
    auto* split = qobject_cast<QSplitter*>(panelFolders->parentWidget());
    if (!split) return;
    QList<int> sizes = split->sizes();
    // Takes the panel for the splitter's first widget with another after it: sizes {220, 780}
    // become {0, 1000}, so the sum stays the same.
    sizes[1] += sizes[0];
    sizes[0] = 0;
    split->setSizes(sizes);
  });

  auto* filter = new QHBoxLayout;
  edTreeviewFilter = Named(new QLineEdit(panelFolders), "edTreeviewFilter");
  edTreeviewFilter->setPlaceholderText("folder name");
  edTreeviewFilter->setAccessibleName("Folder name filter");
  edTreeviewFilter->setClearButtonEnabled(true);
  edTreeviewFilter->setMinimumWidth(60);
  bFilterFolders = Named(new QPushButton("Filter Folders", panelFolders), "bFilterFolders");
  bLocateFolder = Named(new QPushButton("Locate Folder", panelFolders), "bLocateFolder");
  filter->addWidget(edTreeviewFilter, 1);
  v->addLayout(filter);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bFilterFolders);
  buttons->addWidget(bLocateFolder);
  buttons->addStretch(1);
  v->addLayout(buttons);

  folderStack_ = Named(new QStackedWidget(panelFolders), "folderStack");
  tvMainResults = Named(new QTreeView(folderStack_), "tvMainResults");
  tvMainResults->setAccessibleName("Folder tree");
  tvMainResults->setHeaderHidden(true);
  tvMainResults->setUniformRowHeights(true);
  tvMainResults->setContextMenuPolicy(Qt::CustomContextMenu);
  treeModel_ = new TFolderTreeModel(ctx_.Db.Tree);
  tvMainResults->setModel(treeModel_);
  ListBox1x = Named(new QListWidget(folderStack_), "ListBox1x");
  ListBox1x->setAccessibleName("Matching folders");
  folderStack_->addWidget(tvMainResults);
  folderStack_->addWidget(ListBox1x);
  v->addWidget(folderStack_, 1);

  // Restarted by each row change, so stepping through the list announces only the row it rests on:
  // changes at 0, 200 and 400 ms give one timeout at 1000 ms.
  folderListTimer_.setSingleShot(true);
  folderListTimer_.setInterval(600);
  connect(&folderListTimer_, &QTimer::timeout, this, &TFolderPanel::OnFolderListTimer);
  connect(HTLabelx_ShowAll, &QLabel::linkActivated, this, [this] { ShowAllFolders(); });
  connect(edTreeviewFilter, &QLineEdit::returnPressed, this, &TFolderPanel::ApplyFolderFilter);
  connect(edTreeviewFilter, &QLineEdit::textEdited, this, [this] { lastFoundNode_ = -1; });
  // The position found belongs to the old text, so it goes back to -1, its value before any
  // search. An emptied field also ends the filter by bringing the tree back.
  connect(edTreeviewFilter, &QLineEdit::textChanged, this, [this](const QString& t) {
    lastFoundNode_ = -1;
    if (t.isEmpty()) ShowTreeInFront();
  });
  connect(bFilterFolders, &QPushButton::clicked, this, &TFolderPanel::ApplyFolderFilter);
  connect(bLocateFolder, &QPushButton::clicked, this, &TFolderPanel::FindNextFolder);
  // currentChanged comes from the selection model that setModel made above. Setting another model
  // replaces it and would lose this connection, so setModel has to come first.
  connect(tvMainResults->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!treeSync_) OnNodeClicked(current);
          });
  connect(tvMainResults, &QTreeView::customContextMenuRequested, this, &TFolderPanel::ShowTreeMenu);
  connect(tvMainResults, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { ctx_.Db.Tree.SetExpanded(TFolderTreeModel::NodeOf(i), true); });
  connect(tvMainResults, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { ctx_.Db.Tree.SetExpanded(TFolderTreeModel::NodeOf(i), false); });
  ConnectModel();
  connect(ListBox1x, &QListWidget::currentRowChanged, this, [this] { folderListTimer_.start(); });
  // currentRowChanged is silent when the current row is clicked again; this lets such a click
  // choose the folder once more.
  connect(ListBox1x, &QListWidget::itemClicked, this, [this] { folderListTimer_.start(); });
  ListBox1x->setMouseTracking(true);
  connect(ListBox1x, &QListWidget::itemEntered, this,
          [this](QListWidgetItem* item) { ListBox1x->setToolTip(item->text()); });
  // Keys arrive at the tree itself but mouse presses at its viewport, so both are watched.
  tvMainResults->installEventFilter(this);
  tvMainResults->viewport()->installEventFilter(this);
  edTreeviewFilter->installEventFilter(this);
}

TFolderPanel::~TFolderPanel() { Detach(); }

// Runs from the destructor and may be called earlier; the null check makes a second call do
// nothing. The view lets go of the model before the model is deleted, and the model's destructor
// still calls the catalog tree, so view and tree must both be alive on the call that does the
// work.
void TFolderPanel::Detach() {
  if (!treeModel_) return;
  tvMainResults->setModel(nullptr);
  delete treeModel_;
  treeModel_ = nullptr;
}

// The direction from tree to view. A user's expansion that comes back here by way of the tree ends
// here, because QTreeView emits nothing for a node already in the wanted state.
void TFolderPanel::ConnectModel() {
  connect(treeModel_, &TFolderTreeModel::NodeExpandedChanged, this,
          [this](const QModelIndex& i, bool on) { tvMainResults->setExpanded(i, on); });
  connect(treeModel_, &TFolderTreeModel::NodeScrolledTo, this,
          [this](const QModelIndex& i) { tvMainResults->scrollTo(i); });
  connect(treeModel_, &TFolderTreeModel::NodeSelected, this, [this](const QModelIndex& i) {
    treeSync_ = true;
    if (i.isValid())
      tvMainResults->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    else
      tvMainResults->selectionModel()->clear();
    treeSync_ = false;
  });
  connect(treeModel_, &TFolderTreeModel::UpdatesSuspended, this, [this](bool suspended) {
    // The model sends this before it begins its reset, so the value is still that of the old rows;
    // the BatchReset handler puts it back.
    if (suspended) treeScroll_ = tvMainResults->verticalScrollBar()->value();
    tvMainResults->setUpdatesEnabled(!suspended);
  });
  connect(treeModel_, &TFolderTreeModel::BatchReset, this, [this] {
    // The view forgot its state in the reset: expanded nodes, selection and scroll position back.
    treeSync_ = true;
    TCatalogTree& tree = ctx_.Db.Tree;
    tree.ForEach([this](TTreeNode* n, int) {
      if (n->Expanded()) tvMainResults->setExpanded(treeModel_->IndexOf(n), true);
    });
    if (TTreeNode* sel = tree.Selected())
      tvMainResults->selectionModel()->setCurrentIndex(treeModel_->IndexOf(sel), QItemSelectionModel::ClearAndSelect);
    if (TTreeNode* shown = tree.ScrolledTo()) tvMainResults->scrollTo(treeModel_->IndexOf(shown));
    tvMainResults->verticalScrollBar()->setValue(treeScroll_);
    treeSync_ = false;
  });
}

void TFolderPanel::ShowTreeInFront() { folderStack_->setCurrentWidget(tvMainResults); }

void TFolderPanel::RefreshFoldersCount() {
  labelFoldersCount->setText("(" + QString::fromStdString(IntToStrN(int64_t(ctx_.Db.Tree.Count()))) + ")");
}

void TFolderPanel::ResetFoldersCount() { labelFoldersCount->setText("(0)"); }

void TFolderPanel::SetShowAllVisible(bool visible) { HTLabelx_ShowAll->setVisible(visible); }

void TFolderPanel::SetEnabled(bool enabled) { panelFolders->setEnabled(enabled); }

void TFolderPanel::OnNodeClicked(const QModelIndex& index) {
  TTreeNode* node = TFolderTreeModel::NodeOf(index);
  // A null node means the selection was cleared; the selected node is a repeat that must not start
  // another rebuild.
  if (!node || node == ctx_.Db.Tree.Selected()) return;
  if (ctx_.Busy()) {
    // Ignored: the tree goes back to the node it had.
    treeSync_ = true;
    tvMainResults->selectionModel()->setCurrentIndex(treeModel_->IndexOf(ctx_.Db.Tree.Selected()),
                                                     QItemSelectionModel::ClearAndSelect);
    treeSync_ = false;
    return;
  }
  SelectNode(node, true);
}

// Callers check Busy() first. folderPath_ is set before the signal, so a listener asking
// SelectedFolder() gets the new folder.
void TFolderPanel::SelectNode(TTreeNode* node, bool refine) {
  ctx_.Db.Tree.Select(node);
  HTLabelx_ShowAll->show();
  folderPath_ = FolderPathOfNode(node);
  emit FolderChosen(BytesToQString(folderPath_), refine);
}

void TFolderPanel::ShowAllFolders() {
  if (ctx_.Busy() || ctx_.State.AllEntries.Count() == 0) return;
  ctx_.Db.Tree.Select(nullptr);
  treeSync_ = true;
  tvMainResults->selectionModel()->clear();
  treeSync_ = false;
  HTLabelx_ShowAll->hide();
  // Cleared before ApplyFolderFilter, which returns early for an empty field; with text left in
  // it, that call would fill the list and show the "Show all" link again.
  edTreeviewFilter->clear();
  ApplyFolderFilter();
  ShowTreeInFront();
  folderPath_.clear();
  emit AllFoldersChosen();
}

// Fills the list from the database's folders, or goes back to the tree for an empty field. If
// clear() starts folderListTimer_ through currentRowChanged, the timeout finds no current item and
// does nothing, unless a row was chosen meanwhile.
void TFolderPanel::ApplyFolderFilter() {
  const QString text = edTreeviewFilter->text();
  if (text.isEmpty()) {
    ShowTreeInFront();
    return;
  }
  HTLabelx_ShowAll->show();
  ListBox1x->clear();
  for (const std::string& path : FilterFolderPaths(ctx_.Db, QStringToBytes(text))) {
    auto* item = new QListWidgetItem(BytesToQString(path), ListBox1x);
    // The path's own bytes, read back by OnFolderListTimer, so the choice doesn't depend on the
    // text shown in the list.
    item->setData(Qt::UserRole, QByteArray::fromStdString(path));
  }
  folderStack_->setCurrentWidget(ListBox1x);
}

void TFolderPanel::OnFolderListTimer() {
  if (ctx_.Busy()) return;
  QListWidgetItem* item = ListBox1x->currentItem();
  if (!item) return;
  const std::string path = RemoveTrailingDelim(item->data(Qt::UserRole).toByteArray().toStdString());
  emit FolderListChosen(BytesToQString(path));
}

void TFolderPanel::FocusFilter() { edTreeviewFilter->setFocus(); }

// Each call passes on the last position found, so repeated presses of F3 walk through the matches.
// Without a match the position stays as it was; with one it is stored even when Busy() stops the
// selection.
void TFolderPanel::FindNextFolder() {
  const QString text = edTreeviewFilter->text();
  if (text.isEmpty()) return;
  ShowTreeInFront();
  int64_t position = -1;
  TCatalogTree& tree = ctx_.Db.Tree;
  TTreeNode* node = FindNextNode(tree, lastFoundNode_, QStringToBytes(text), &position);
  if (!node) return;
  for (TTreeNode* p = node->Parent(); p; p = p->Parent()) tree.SetExpanded(p, true);
  tree.MakeVisible(node);
  lastFoundNode_ = position;
  if (!ctx_.Busy()) SelectNode(node, true);
}

void TFolderPanel::ShowTreeMenu(const QPoint& pos) {
  TTreeNode* node = TFolderTreeModel::NodeOf(tvMainResults->indexAt(pos));
  // Not modal: the menu goes away by itself once an item is chosen or it is dismissed.
  // A child of the window, not of the tree: the rebuild the pop-up starts disables the tree.
  auto* menu = new QMenu(panelFolders->window());
  menu->setObjectName("TreePopupMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* open = menu->addAction("Open folder", this, &TFolderPanel::OpenFolder);
  QAction* copy = menu->addAction("Copy path", this, &TFolderPanel::CopyPath);
  QAction* terminal = menu->addAction("Command prompt here", this, &TFolderPanel::TerminalInFolder);
  for (QAction* a : {open, copy, terminal}) a->setEnabled(node != nullptr);
  emit TreeMenuAboutToShow(menu, node);
  menu->popup(tvMainResults->viewport()->mapToGlobal(pos));
  // The pop-up also selects the node under the mouse. The selection starts a filter rebuild that
  // disables the panel for its length, so it comes after the menu is up.
  if (node && node != ctx_.Db.Tree.Selected() && !ctx_.Busy()) SelectNode(node, true);
}

void TFolderPanel::OpenFolder() {
  if (!folderPath_.empty()) ctx_.Desktop.OpenWithAssociatedProgram(folderPath_);
}

void TFolderPanel::CopyPath() {
  if (!folderPath_.empty()) ctx_.Desktop.SetClipboardText(folderPath_);
}

void TFolderPanel::TerminalInFolder() {
  if (folderPath_.empty()) return;
  std::string folder = folderPath_;
  // For a node that stands for a file, the terminal opens in the folder around it: "/mnt/a/b.zip"
  // has its last slash at 6, so substr(0, 7) gives "/mnt/a/".
  if (FileExists(RemoveTrailingDelim(folder))) {
    std::string file = RemoveTrailingDelim(folder);
    folder = file.substr(0, file.rfind('/') + 1);
  }
  ctx_.Desktop.OpenTerminal(folder);
}

// Returning true swallows the event. The pop-up still opens after a swallowed right press, as Qt
// sends the context menu event separately.
bool TFolderPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvMainResults->viewport()) {
    // A right click opens the pop-up at once; the pop-up selects the node itself. Left to the view,
    // the press would select the node first and start a rebuild that disables the tree before the
    // pop-up is asked for.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
      return true;
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  if (k->key() == Qt::Key_F3) {
    FindNextFolder();
    return true;
  }
  if (watched == edTreeviewFilter && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) &&
      folderStack_->currentWidget() == ListBox1x && ListBox1x->count() > 0) {
    // The arrows move through the list while the focus stays in the field. With 5 rows, Down from
    // no row (-1) gives 0, Up from 0 gives -1 and is clamped to 0, Down from 4 gives 5 and is
    // clamped to 4. A changed row starts folderListTimer_.
    const int row = ListBox1x->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1);
    ListBox1x->setCurrentRow(std::clamp(row, 0, ListBox1x->count() - 1));
    return true;
  }
  // Shift+F10 and the menu key open the pop-up for the current node.
  if (watched == tvMainResults &&
      (k->key() == Qt::Key_Menu || (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier))) {
    // visualRect is in viewport coordinates, the same that customContextMenuRequested delivers, so
    // ShowTreeMenu can look up the node under the point.
    ShowTreeMenu(tvMainResults->visualRect(tvMainResults->currentIndex()).center());
    return true;
  }
  return false;
}

void TFolderPanel::SaveState(TStateStore& store) const {
  store.Set("Folders.Filter", QStringToBytes(edTreeviewFilter->text()));
}

void TFolderPanel::RestoreState(const TStateStore& store) {
  if (auto v = store.Get("Folders.Filter")) {
    // Keeps textChanged from running its handler for a restored text. The text only stands in the
    // field; the filter is applied on Enter or by the button.
    QSignalBlocker block(edTreeviewFilter);
    edTreeviewFilter->setText(BytesToQString(*v));
  }
}

}  // namespace lodexa
