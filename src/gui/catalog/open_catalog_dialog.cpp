/*
 * Shows the database files that the commands object lists and turns one of them into the dialog's
 * result. The file field is the single source for opening: a list row or the disk browser only
 * writes a path into it, and a double click, Enter in the list or OK then sends its text through
 * TryAccept. Deleting works on the current row instead. Listing, checking and deleting are all
 * done by the commands; the dialog keeps just the accepted name.
 */
#include "gui/catalog/open_catalog_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/catalog_commands.h"
#include "byte_text.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// The whole path rides on column 0 under its own role, so opening and deleting never have to
// rebuild it from the visible cells.
constexpr int kFullPathRole = Qt::UserRole + 1;

}  // namespace

TOpenCatalogDialog::TOpenCatalogDialog(TCatalogCommands& commands, QWidget* parent)
    : QDialog(parent), commands_(commands) {
  setObjectName("FormOpenCatalog");
  setWindowTitle("Open catalog database ");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  filter_ = new QLineEdit(this);
  top->addWidget(FieldLabel("Filter:", filter_, this));
  filter_->setObjectName("edCatalogFilter");
  filter_->setClearButtonEnabled(true);
  top->addWidget(filter_, 1);
  v->addLayout(top);

  list_ = new QTreeWidget(this);
  list_->setObjectName("lvCatalogs");
  list_->setAccessibleName("Catalog databases");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setHeaderLabels({"Database", "Last updated", "Age", "Description", "Catalogs", "Files", "Path"});
  const int widths[7] = {220, 140, 90, 160, 70, 80, 200};
  for (int i = 0; i < 7; ++i) list_->setColumnWidth(i, widths[i]);
  list_->installEventFilter(this);
  v->addWidget(list_, 1);

  auto* fileRow = new QHBoxLayout;
  file_ = new QLineEdit(this);
  file_->setObjectName("edCatalogFile");
  file_->setAccessibleName("Catalog database file");
  auto* browse = new QPushButton("Select from disk", this);
  browse->setObjectName("bSelectFromDisk");
  fileRow->addWidget(file_, 1);
  fileRow->addWidget(browse);
  v->addLayout(fileRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("bOpenCatalogOk");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("bOpenCatalogCancel");
  v->addWidget(buttons);

  connect(filter_, &QLineEdit::textChanged, this, &TOpenCatalogDialog::Relist);
  // The current item can be null, for instance when no row matches the filter; the file field then
  // keeps its text.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) file_->setText(item->data(0, kFullPathRole).toString());
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { TryAccept(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    QString f = QFileDialog::getOpenFileName(this, "Select from disk", file_->text(),
                                             "Lodexa Catalogs (*.lodexa_catalog)");
    if (!f.isEmpty()) file_->setText(f);
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &TOpenCatalogDialog::TryAccept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(900, 420);
  // Must come after the connections: selecting the first row is what fills the file field when the
  // dialog opens.
  Relist();
  list_->setFocus();
}

void TOpenCatalogDialog::Relist() {
  list_->clear();
  const QIcon icon = QIcon::fromTheme("drive-harddisk", QIcon::fromTheme("folder"));
  for (const TDatabaseFileRow& r : commands_.ListDatabaseFiles(QStringToBytes(filter_->text()))) {
    auto* item = new QTreeWidgetItem(list_);
    // Same order as the header labels and the widths; a new column has to be added to all three,
    // and to the loop limits.
    const std::string* cells[7] = {&r.Database, &r.LastUpdated, &r.Age, &r.Description, &r.Catalogs, &r.Files, &r.Path};
    for (int i = 0; i < 7; ++i) item->setText(i, BytesToQString(*cells[i]));
    item->setIcon(0, icon);
    item->setData(0, kFullPathRole, BytesToQString(r.FullPath));
    for (int i : {4, 5}) item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
  }
  // Each listing with at least one match makes its first row current, so typing in the filter also
  // replaces the path in the file field.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

void TOpenCatalogDialog::TryAccept() {
  std::string chosen;
  // A wrong choice is told by the commands; the dialog stays open.
  if (!commands_.AcceptOpenDialogChoice(QStringToBytes(file_->text()), chosen)) return;
  // The name kept is the one the commands handed back, not the raw field text, and it is set
  // before accept() so that a caller can read it once the dialog closes.
  fileName_ = chosen;
  accept();
}

void TOpenCatalogDialog::DeleteCurrent() {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item) return;
  if (commands_.DeleteDatabaseFile(QStringToBytes(item->data(0, kFullPathRole).toString()))) {
    // Cleared before the new listing: if no row is left to become current, the field would
    // otherwise still name the deleted file.
    file_->clear();
    Relist();
  }
}

bool TOpenCatalogDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Delete) {
      DeleteCurrent();
      // Returning true ends the key here, so neither the tree nor the dialog's default button
      // handles it a second time.
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      TryAccept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace lodexa
