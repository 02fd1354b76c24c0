// The folder panel (panelFolders): the folder tree tvMainResults over the catalog database's tree,
// the folder filter list ListBox1x shown in its place while a folder filter is applied, the
// "Folders (N)" caption, "Show all", the filter field with "Filter Folders" / "Locate Folder", and
// the tree's pop-up menu (other panels add their items through TreeMenuAboutToShow). A chosen
// folder is announced; the window decides what runs.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

#include "gui/state_store.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QTreeView;
class QWidget;

namespace lodexa {

class TFolderTreeModel;
class TTreeNode;
struct TWindowContext;

class TFolderPanel : public QObject {
  Q_OBJECT
 public:
  TFolderPanel(TWindowContext& ctx, QWidget* window);
  ~TFolderPanel() override;

  QWidget* Widget() const { return panelFolders; }
  TFolderTreeModel* Model() const { return treeModel_; }
  // The folder the selected tree node stands for ("" when none).
  const std::string& SelectedFolder() const { return folderPath_; }

  void ShowTreeInFront();
  void RefreshFoldersCount();
  // "(0)" at the start of a run.
  void ResetFoldersCount();
  void SetShowAllVisible(bool visible);
  // Disabled while a refine run goes.
  void SetEnabled(bool enabled);

  // Commands.
  void ShowAllFolders();
  void ApplyFolderFilter();
  void FindNextFolder();
  // Ctrl+T.
  void FocusFilter();
  void OpenFolder();
  void CopyPath();
  void TerminalInFolder();
  // Detaches the model before the tree goes (the window's end).
  void Detach();

  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);

 signals:
  // A tree node was chosen: the refine page's Directory field becomes `folder` and, with `refine`,
  // a filter rebuild follows.
  void FolderChosen(const QString& folder, bool refine);
  // "Show all": every folder again.
  void AllFoldersChosen();
  // A folder of the filter list was chosen: refine mode with that folder.
  void FolderListChosen(const QString& folder);
  // The tree's pop-up is being built for `node` (null: no node under the mouse).
  void TreeMenuAboutToShow(QMenu* menu, TTreeNode* node);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnNodeClicked(const QModelIndex& index);
  void SelectNode(TTreeNode* node, bool refine);
  void OnFolderListTimer();
  void ShowTreeMenu(const QPoint& pos);
  void ConnectModel();

  TWindowContext& ctx_;
  QWidget* panelFolders = nullptr;
  QLabel* labelFoldersCount = nullptr;
  QLabel* HTLabelx_ShowAll = nullptr;
  QLineEdit* edTreeviewFilter = nullptr;
  QPushButton* bFilterFolders = nullptr;
  QPushButton* bLocateFolder = nullptr;
  QStackedWidget* folderStack_ = nullptr;
  QTreeView* tvMainResults = nullptr;
  QListWidget* ListBox1x = nullptr;
  TFolderTreeModel* treeModel_ = nullptr;
  QTimer folderListTimer_;
  std::string folderPath_;
  int64_t lastFoundNode_ = -1;
  bool treeSync_ = false;  // the tree view follows the model's selection: no command runs
  int treeScroll_ = 0;
};

}  // namespace lodexa
