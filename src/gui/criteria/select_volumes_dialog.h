// The dialog "Select volumes / directories": the machine's drives, the folders of the chosen drive,
// the snapshots of the snapshots directory and a path field that holds the choice (a folder, a
// drive root or a snapshot's bare file name).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "catalog/snapshot_select.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lodexa {

class TFormSelectVolumes : public QDialog {
  Q_OBJECT
 public:
  // The column captions of the "Disk snapshots" list after its hidden first column (the file name).
  static const std::vector<std::string>& SnapshotColumns();

  // `driveNames` are display names as GetDriveDisplayNames gives them ("label (/mount/point)").
  TFormSelectVolumes(const std::string& snapshotsDirectory, const std::vector<std::string>& driveNames,
                     QWidget* parent = nullptr);
  // The machine's drives.
  TFormSelectVolumes(const std::string& snapshotsDirectory, QWidget* parent = nullptr);

  // The path field's text as bytes: the dialog's result when it was accepted.
  std::string SelectedPath() const;
  // The rows the snapshot list shows, in display order.
  const std::vector<TSnapshotRow>& SnapshotRows() const { return rows_; }
  // The folder the folder list shows ("" before a drive is chosen).
  const std::string& ListedFolder() const { return listedFolder_; }

  // "show last snapshots": the newest snapshot of each drive, filter emptied.
  void ShowLastSnapshots();
  // "show all snapshots": the filter emptied, every snapshot listed.
  void ShowAllSnapshots();

 private:
  void Build();
  void FillSnapshotRows(std::vector<TSnapshotRow> rows);
  void OnFilterChanged();
  void OnDriveChosen(int row);
  void ListFolders(const std::string& folder);
  void OnFolderChosen(QListWidgetItem* item);
  void OnFolderEntered(QListWidgetItem* item);
  void OnSnapshotChosen(QTreeWidgetItem* item);
  // Sets the path field and the filter to `path` (the filter lists that path's snapshots).
  void SetPathAndFilter(const std::string& path);

  std::string snapshotsDirectory_;
  std::vector<std::string> driveNames_;
  std::vector<TSnapshotRow> rows_;
  std::string listedFolder_;
  std::string driveRoot_;

  QListWidget* lbDrives = nullptr;
  QListWidget* lbFolders = nullptr;
  QLineEdit* edPath = nullptr;
  QLineEdit* edSnapshotFilter = nullptr;
  QLabel* HTLabelx_ShowAllSnapshots = nullptr;
  QLabel* HTLabelx_ShowLastSnapshots = nullptr;
  QTreeWidget* lvSnapshots = nullptr;
  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;
};

}  // namespace lodexa
