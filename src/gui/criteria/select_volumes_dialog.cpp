/*
 * Lets the user pick a path from drives, folders or snapshots, or type one; the text of `edPath`
 * is the only result. Choosing a drive or folder puts its path into both the path field and the
 * snapshot filter, and the filter's change refills the snapshot list. Choosing a snapshot sets the
 * path field alone. `driveRoot_` marks how far up the folder list may go, and `rows_` mirrors the
 * snapshot list. Refills block the list's own signals, so that they do not count as choices of the
 * user.
 */
#include "gui/criteria/select_volumes_dialog.h"
#include "widget_helpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/text.h"
#include "byte_text.h"
#include "catalog/snapshot_file.h"
#include "platform/collation.h"
#include "platform/local_time.h"
#include "search/criteria.h"

namespace lodexa {

namespace {

// Item data role for a folder's full path as bytes; the item's text is only the bare name or "..".
constexpr int kPathRole = Qt::UserRole + 1;

// The names of the folders in `folder` (links to folders count), sorted without regard to case;
// empty when the folder cannot be listed.
std::vector<std::string> SubfolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  const std::string base = ForceTrailingDelim(folder);
  // Some file systems report DT_UNKNOWN, and DT_LNK says nothing about the target, so both need a
  // stat. It follows links: a link to a folder counts, and a broken link fails the call and is
  // left out.
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isDir = stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) names.push_back(std::move(name));
  }
  closedir(d);
  // Names that compare equal without regard to case, such as "Docs" and "docs", are ordered by
  // their bytes. Otherwise their order would depend on how readdir returned them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareStringCI_101(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// Cuts at the last slash once a trailing one is gone: "/home/ann/" gives "/home". For "/home" the
// slash is at 0 and the result is "/", which a name without a slash gives too.
std::string ParentFolder(const std::string& folder) {
  std::string t = RemoveTrailingDelim(folder);
  const size_t slash = t.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return t.substr(0, slash);
}

}  // namespace

// Each caption is also the key that SnapshotColumnText gets for the cell. The order is tied to the
// widths in Build and to the right-aligned column numbers in FillSnapshotRows, so a new or moved
// column changes all three.
const std::vector<std::string>& TFormSelectVolumes::SnapshotColumns() {
  static const std::vector<std::string> columns = {"Root path", "Date taken", "Age", "Description",
                                                   "Files",     "Folders",    "Size"};
  return columns;
}

TFormSelectVolumes::TFormSelectVolumes(const std::string& snapshotsDirectory,
                                       const std::vector<std::string>& driveNames, QWidget* parent)
    : QDialog(parent), snapshotsDirectory_(snapshotsDirectory), driveNames_(driveNames) {
  // Build comes first: ShowLastSnapshots already uses the filter, both links and the list.
  Build();
  ShowLastSnapshots();
}

TFormSelectVolumes::TFormSelectVolumes(const std::string& snapshotsDirectory, QWidget* parent)
    : TFormSelectVolumes(snapshotsDirectory, GetDriveDisplayNames(), parent) {}

void TFormSelectVolumes::Build() {
  setObjectName("FormSelectVolumes");
  setWindowTitle("Select volumes / directories");
  resize(1000, 560);
  auto* v = new QVBoxLayout(this);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(split);
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lbDrives = Named(new QListWidget(left), "lbDrives");
  lv->addWidget(FieldLabel("Volumes:", lbDrives, left));
  for (const std::string& name : driveNames_) {
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DriveHDIcon), BytesToQString(name));
    lbDrives->addItem(item);
  }
  lv->addWidget(lbDrives, 1);
  lbFolders = Named(new QListWidget(left), "lbFolders");
  lv->addWidget(FieldLabel("Folders:", lbFolders, left));
  lv->addWidget(lbFolders, 2);
  split->addWidget(left);

  auto* right = new QWidget(split);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Disk snapshots", right));
  head->addStretch(1);
  edSnapshotFilter = Named(new QLineEdit(right), "edSnapshotFilter");
  head->addWidget(FieldLabel("Filter:", edSnapshotFilter, right));
  edSnapshotFilter->setClearButtonEnabled(true);
  head->addWidget(edSnapshotFilter, 2);
  HTLabelx_ShowAllSnapshots = LinkLabel("show all snapshots", "HTLabelx_ShowAllSnapshots", right);
  HTLabelx_ShowLastSnapshots = LinkLabel("show last snapshots", "HTLabelx_ShowLastSnapshots", right);
  head->addWidget(HTLabelx_ShowAllSnapshots);
  head->addWidget(HTLabelx_ShowLastSnapshots);
  rv->addLayout(head);
  lvSnapshots = Named(new QTreeWidget(right), "lvSnapshots");
  lvSnapshots->setAccessibleName("Disk snapshots");
  QStringList captions{"Name"};
  for (const std::string& c : SnapshotColumns()) captions << QString::fromStdString(c);
  lvSnapshots->setHeaderLabels(captions);
  // Column 0 carries the snapshot's file name, which OnSnapshotChosen reads back as the path. The
  // captions of SnapshotColumns therefore start at column 1.
  lvSnapshots->setColumnHidden(0, true);
  lvSnapshots->setRootIsDecorated(false);
  lvSnapshots->setUniformRowHeights(true);
  lvSnapshots->setSelectionMode(QAbstractItemView::SingleSelection);
  // One width for each caption of SnapshotColumns, shifted by one past the hidden column.
  const int widths[7] = {170, 140, 120, 130, 70, 60, 70};
  for (int i = 0; i < 7; ++i) lvSnapshots->setColumnWidth(i + 1, widths[i]);
  rv->addWidget(lvSnapshots, 1);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  split->setSizes({250, 650});
  v->addWidget(split, 1);

  auto* bottom = new QHBoxLayout;
  edPath = Named(new QLineEdit(this), "edPath");
  bottom->addWidget(FieldLabel("Path:", edPath, this));
  bottom->addWidget(edPath, 1);
  bOK = Named(new QPushButton("OK", this), "bOK");
  bCancel = Named(new QPushButton("Cancel", this), "bCancel");
  // Enter is OK only in the path field: no button takes Enter from the other controls.
  bOK->setAutoDefault(false);
  bCancel->setAutoDefault(false);
  bottom->addWidget(bOK);
  bottom->addWidget(bCancel);
  v->addLayout(bottom);

  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edPath, &QLineEdit::returnPressed, this, &QDialog::accept);
  connect(edSnapshotFilter, &QLineEdit::textChanged, this, [this] { OnFilterChanged(); });
  connect(HTLabelx_ShowAllSnapshots, &QLabel::linkActivated, this, [this] { ShowAllSnapshots(); });
  connect(HTLabelx_ShowLastSnapshots, &QLabel::linkActivated, this, [this] { ShowLastSnapshots(); });
  connect(lbDrives, &QListWidget::currentRowChanged, this, &TFormSelectVolumes::OnDriveChosen);
  // A click on the drive already chosen lists its root again (after a folder was entered).
  connect(lbDrives, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { OnDriveChosen(lbDrives->row(item)); });
  // Moving to a folder only makes it the path; a double click also lists what is in it.
  connect(lbFolders, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* current) { OnFolderChosen(current); });
  connect(lbFolders, &QListWidget::itemDoubleClicked, this, &TFormSelectVolumes::OnFolderEntered);
  connect(lvSnapshots, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { OnSnapshotChosen(current); });
  // The row is usually current already, so currentItemChanged does not fire again. Setting the
  // path here makes the clicked snapshot the result even if the field was edited or a folder was
  // chosen in between.
  connect(lvSnapshots, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    OnSnapshotChosen(item);
    accept();
  });
  edPath->setFocus();
}

// The text goes out as it stands, without trimming or a check that the path exists.
std::string TFormSelectVolumes::SelectedPath() const { return QStringToBytes(edPath->text()); }

void TFormSelectVolumes::ShowLastSnapshots() {
  {
    // Emptying the filter here must not list every snapshot.
    const QSignalBlocker block(edSnapshotFilter);
    edSnapshotFilter->clear();
  }
  HTLabelx_ShowLastSnapshots->hide();
  HTLabelx_ShowAllSnapshots->show();
  FillSnapshotRows(ListLastSnapshots(snapshotsDirectory_, driveNames_));
}

void TFormSelectVolumes::ShowAllSnapshots() {
  // Clearing an empty field emits no textChanged, so the list is refilled by a direct call in that
  // case.
  if (edSnapshotFilter->text().isEmpty())
    OnFilterChanged();
  else
    edSnapshotFilter->clear();  // the filter change lists them
}

void TFormSelectVolumes::OnFilterChanged() {
  // With a filter set, both links are offered. With an empty one the list already holds every
  // snapshot, and only the way back to the last ones remains.
  HTLabelx_ShowAllSnapshots->setVisible(!edSnapshotFilter->text().isEmpty());
  HTLabelx_ShowLastSnapshots->show();
  FillSnapshotRows(ListSnapshots(snapshotsDirectory_, QStringToBytes(edSnapshotFilter->text())));
}

void TFormSelectVolumes::FillSnapshotRows(std::vector<TSnapshotRow> rows) {
  rows_ = std::move(rows);
  // Without the block, a change of the current item during the refill would reach OnSnapshotChosen
  // and could overwrite the path field. Only the widget's own signals are held back; the view
  // still follows its model.
  const QSignalBlocker block(lvSnapshots);
  lvSnapshots->clear();
  // Read once, so that the texts of all rows are worked out against the same moment.
  const TDateTime now = NowLocal();
  const QIcon icon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  QList<QTreeWidgetItem*> items;
  for (const TSnapshotRow& row : rows_) {
    auto* item = new QTreeWidgetItem;
    item->setIcon(1, icon);
    item->setText(0, BytesToQString(row.FileName));
    const std::vector<std::string>& columns = SnapshotColumns();
    for (size_t c = 0; c < columns.size(); ++c)
      item->setText(int(c + 1), BytesToQString(SnapshotColumnText(row, columns[c], now)));
    // These are "Files", "Folders" and "Size": positions 4, 5 and 6 in SnapshotColumns, plus one
    // for the hidden column.
    for (int c : {5, 6, 7}) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  // The tree takes ownership of the items; the next clear() deletes them.
  lvSnapshots->addTopLevelItems(items);
}

void TFormSelectVolumes::SetPathAndFilter(const std::string& path) {
  const QString text = BytesToQString(path);
  edPath->setText(text);
  // setText with the text already there emits no textChanged. Clicking the same drive twice is
  // such a case: the direct call still refills the list and sets the links.
  if (edSnapshotFilter->text() == text)
    OnFilterChanged();
  else
    edSnapshotFilter->setText(text);
}

void TFormSelectVolumes::OnDriveChosen(int row) {
  // The row is -1 when the list has no current item.
  if (row < 0 || row >= int(driveNames_.size())) return;
  // Set before ListFolders, which compares the folder with it to decide about "..". A name that
  // yields no root leaves the path, the filter and the folder list as they were.
  driveRoot_ = DriveNameToDriveLetter(driveNames_[size_t(row)]);
  if (driveRoot_.empty()) return;
  SetPathAndFilter(driveRoot_);
  ListFolders(driveRoot_);
}

void TFormSelectVolumes::ListFolders(const std::string& folder) {
  listedFolder_ = folder;
  const QSignalBlocker block(lbFolders);
  lbFolders->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
  // ".." is left out at the drive's root, so the list cannot climb out of the drive. Both sides
  // get a trailing slash, so "/mnt/a" and "/mnt/a/" count as the same folder. With the root
  // "/mnt/a", the folder "/mnt/a/x/y" gets a ".." that leads to "/mnt/a/x".
  if (!driveRoot_.empty() && ForceTrailingDelim(folder) != ForceTrailingDelim(driveRoot_)) {
    auto* up = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogToParent), "..");
    up->setData(kPathRole, QByteArray::fromStdString(ParentFolder(folder)));
    lbFolders->addItem(up);
  }
  const std::string base = ForceTrailingDelim(folder);
  for (const std::string& name : SubfolderNames(folder)) {
    auto* item = new QListWidgetItem(icon, BytesToQString(name));
    // A byte array keeps the name exactly as the file system gave it, whatever the conversion for
    // display does with bytes that are not valid text.
    item->setData(kPathRole, QByteArray::fromStdString(base + name));
    lbFolders->addItem(item);
  }
}

void TFormSelectVolumes::OnFolderChosen(QListWidgetItem* item) {
  if (!item) return;
  SetPathAndFilter(item->data(kPathRole).toByteArray().toStdString());
}

void TFormSelectVolumes::OnFolderEntered(QListWidgetItem* item) {
  if (!item) return;
  // The path is copied out first, because ListFolders clears the list and deletes `item` with it.
  const std::string path = item->data(kPathRole).toByteArray().toStdString();
  SetPathAndFilter(path);
  ListFolders(path);
}

void TFormSelectVolumes::OnSnapshotChosen(QTreeWidgetItem* item) {
  if (!item) return;
  // The filter stays untouched: changing it would refill the list and delete the very item being
  // chosen.
  edPath->setText(item->text(0));
}

}  // namespace lodexa
