// Acting on the results: the results list's pop-up menu and keys, the file items of the Edit menu,
// double click, and the file-operation pages they open. Which items the pop-up shows depends on the
// selection (ResultsMenuEntries); the commands are the core's TFileCommands over the desktop's
// file operations.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace lodexa {

class TFileCommands;
class TFileOperationHost;
class TFilePages;
class TResultsPanel;
struct TFileEntryX;
struct TWindowContext;

// One item of the results pop-up: its action's objectName ("-" for a separator) and its state.
struct TMenuEntry {
  std::string Name;
  bool Visible = true;
  bool Enabled = true;
};

struct TResultsMenuState {
  size_t Selected = 0;
  bool DatabaseOpen = false;
  bool Busy = false;  // a run or another long operation: nothing that changes files
};

class TFileActions : public QObject {
  Q_OBJECT
 public:
  // `fileOps` null: the desktop's file operations.
  TFileActions(TWindowContext& ctx, TResultsPanel& results, TFileOperationHost& host, QWidget* window,
               std::unique_ptr<IFileOps> fileOps = nullptr);
  ~TFileActions() override;

  // The pop-up's items in order, with what the selection allows.
  static std::vector<TMenuEntry> ResultsMenuEntries(const TResultsMenuState& state);

  // The file items of the Edit menu (after `after`); the window's actions that the pop-up shows
  // too ("Copy filenames", "Delete From Catalog").
  void AddMenuItems(QMenu* edit, QAction* after);
  void SetSharedActions(QAction* copyFilenames, QAction* deleteFromCatalog);
  TFileCommands& Commands() { return *commands_; }
  TFilePages& Pages() { return *pages_; }

  // Commands (menu items and keys).
  void Open();
  void OpenInEditor();
  void Locate();
  // "Open File Location (Lodexa)": a new window on the selected file's folder (the window starts it).
  void LocateInLodexa();
  void TerminalHere();
  void Properties();
  void Rename();
  void CopyFiles();
  void MoveFiles();
  void DeleteFiles();
  void DeletePermanently();
  void ClipboardCopy(bool cut);
  void Compare();
  void SendToFolder();
  // The pop-up at `pos` of the list's viewport; the row there becomes the selection when it was not
  // selected.
  void ShowResultsMenu(const QPoint& pos);

 signals:
  // Entries changed or left the view; the window refreshes what shows them.
  void EntriesChanged();
  // The path as BytesToQString gives it.
  void LocateInLodexaRequested(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(const QString& text, const char* name, void (TFileActions::*slot)(),
                      const char* keys = nullptr);
  std::vector<TFileEntryX*> Selected() const;
  std::vector<std::string> SelectedPaths() const;
  QMenu* BuildSendToMenu(QMenu* parent);
  TResultsMenuState MenuState() const;

  TWindowContext& ctx_;
  TResultsPanel& results_;
  QWidget* window_;
  std::unique_ptr<IFileOps> fileOps_;
  std::unique_ptr<TFileCommands> commands_;
  TFilePages* pages_ = nullptr;
  std::vector<std::pair<std::string, QAction*>> actions_;
};

}  // namespace lodexa
