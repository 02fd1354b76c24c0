// The file-operation pages of the file-operation panel: "Rename file" (path, old and new name),
// "Copy files" / "Move files" (the sources, "Retain structure", the destination with its history,
// "Open" and "Browse..."), and "Delete" (the files, "Delete Files", "Close", "Export"). A page
// collects the user's choice; the file commands of the core carry it out, and the pages announce
// what changed so that the results list repaints or drops rows.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace lodexa {

class TFileCommands;
class TFileOperationHost;
struct TFileEntryX;
struct TTransferReport;
struct TWindowContext;

class TFilePages : public QObject {
  Q_OBJECT
 public:
  TFilePages(TWindowContext& ctx, TFileOperationHost& host, TFileCommands& commands, QWidget* window);

  // The pages open for the selection (entries in list order).
  void OpenRename(TFileEntryX* entry);
  enum class TTransfer { Copy, Move };
  // `browse`: the destination's folder browser opens at once ("Any folder..." of "Send to").
  void OpenTransfer(TTransfer kind, const std::vector<TFileEntryX*>& entries, bool browse = false);
  void OpenDelete(const std::vector<TFileEntryX*>& entries, bool permanently);

  // The buttons of the pages (Enter in their fields).
  void RenameNow();
  void TransferNow();
  void DeleteNow();

 signals:
  // Names, paths or marks of entries changed: the list repaints.
  void EntriesChanged();
  // Entries left the view (deleted): the list is rebuilt from ViewEntries and the selection marks.
  void ViewShrank();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildRenamePage();
  QWidget* BuildTransferPage();
  QWidget* BuildDeletePage();
  // Copies and moves run on the window thread with the progress panel and its Cancel.
  TTransferReport RunWithProgress(const std::string& caption, const std::function<TTransferReport()>& work);
  void FillHistory();

  TWindowContext& ctx_;
  TFileOperationHost& host_;
  TFileCommands& commands_;
  QWidget* window_;
  std::vector<TFileEntryX*> entries_;
  TTransfer transfer_ = TTransfer::Copy;
  bool permanently_ = false;

  QWidget* tsRename = nullptr;
  QLineEdit* edRenamePath = nullptr;
  QLabel* labelOldName = nullptr;
  QLineEdit* edOldName = nullptr;
  QLabel* labelNewName = nullptr;
  QLineEdit* edNewName = nullptr;
  QPushButton* bRename = nullptr;

  QWidget* tsCopyMove = nullptr;
  QLabel* labelCopyMove = nullptr;
  QListWidget* lbCopyMoveFiles = nullptr;
  QCheckBox* cbRetainStructure = nullptr;
  QLabel* labelDestination = nullptr;
  QLineEdit* edDestination = nullptr;
  QListWidget* lbDestinationHistory = nullptr;
  QPushButton* bCopyFiles = nullptr;
  QPushButton* bMoveFiles = nullptr;

  QWidget* tsDelete = nullptr;
  QLabel* labelDelete = nullptr;
  QListWidget* lbDeleteFiles = nullptr;
  QPushButton* bDeleteFiles = nullptr;
};

}  // namespace lodexa
