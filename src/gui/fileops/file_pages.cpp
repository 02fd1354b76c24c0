/*
 * Turns a selection of result entries into a rename, copy, move or delete. An Open method stores
 * the entries, fills its page and shows it in the shared panel; the matching Now method later
 * reads the widgets and passes the stored entries to the file commands. The three pages share
 * entries_, so a Now method first checks that its own page is the current one. A rename, move or
 * delete that went ahead is announced by a signal before the panel closes, while a copy just
 * closes it. A refused action leaves the page open with its input.
 */
#include "gui/fileops/file_pages.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/file_commands.h"
#include "base/line_file.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/fileops/file_operation_host.h"
#include "gui/window_context.h"
#include "platform/folders.h"
#include "progress_panel.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// The row is made without a parent and gets one when the page's layout takes it in. The buttons,
// first children of the page, become children of the row. The stretch between the two groups
// pushes them to opposite edges.
QWidget* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : left) h->addWidget(w);
  h->addStretch(1);
  for (QWidget* w : right) h->addWidget(w);
  return row;
}

// Paths are built from the entries at the moment of the call, so a call after a rename gives the
// new names. The entries must not be null, because they are dereferenced unchecked.
std::vector<std::string> PathsOf(const std::vector<TFileEntryX*>& entries) {
  std::vector<std::string> paths;
  for (TFileEntryX* e : entries) paths.push_back(FullPath(*e));
  return paths;
}

}  // namespace

TFilePages::TFilePages(TWindowContext& ctx, TFileOperationHost& host, TFileCommands& commands, QWidget* window)
    : QObject(window), ctx_(ctx), host_(host), commands_(commands), window_(window) {
  // The pages are built once and reused for each opening, so the Open methods must reset whatever
  // an earlier use left in the fields.
  host_.AddPage(BuildRenamePage());
  host_.AddPage(BuildTransferPage());
  host_.AddPage(BuildDeletePage());
}

// ---- Rename ----------------------------------------------------------------------------------------------

QWidget* TFilePages::BuildRenamePage() {
  tsRename = Named(new QWidget, "tsRename");
  auto* g = new QGridLayout(tsRename);
  edRenamePath = Named(new QLineEdit(tsRename), "edRenamePath");
  edRenamePath->setReadOnly(true);
  edOldName = Named(new QLineEdit(tsRename), "edOldName");
  edOldName->setReadOnly(true);
  edNewName = Named(new QLineEdit(tsRename), "edNewName");
  edNewName->setMinimumWidth(420);
  labelOldName = FieldLabel("File name:", edOldName, tsRename);
  labelNewName = FieldLabel("New file name:", edNewName, tsRename);
  bRename = Named(new QPushButton("Rename", tsRename), "bRename");
  g->addWidget(FieldLabel("Path:", edRenamePath, tsRename), 0, 0);
  g->addWidget(edRenamePath, 0, 1);
  g->addWidget(labelOldName, 1, 0);
  g->addWidget(edOldName, 1, 1);
  g->addWidget(labelNewName, 2, 0);
  g->addWidget(edNewName, 2, 1);
  g->addWidget(ButtonRow({}, {bRename}), 3, 0, 1, 2);
  g->setColumnStretch(1, 1);
  connect(bRename, &QPushButton::clicked, this, &TFilePages::RenameNow);
  connect(edNewName, &QLineEdit::returnPressed, this, &TFilePages::RenameNow);
  return tsRename;
}

// A null entry is ignored and leaves the panel as it was. The new name starts as the old one,
// fully selected, so typing replaces it and a cursor key keeps it for editing.
void TFilePages::OpenRename(TFileEntryX* entry) {
  if (!entry) return;
  entries_ = {entry};
  // Whether this is a folder comes from asking about the path, not from a field of the entry. It
  // affects just the labels here.
  const bool folder = DirectoryExists(FullPath(*entry));
  const auto setLabel = [](QLabel* label, QWidget* field, const QString& text) {
    label->setText(text);
    // The accessible name follows the label without its colon, so "New file name:" is announced as
    // "New file name".
    field->setAccessibleName(QString(text).remove(':'));
  };
  setLabel(labelOldName, edOldName, folder ? "Directory name:" : "File name:");
  setLabel(labelNewName, edNewName, folder ? "New directory name:" : "New file name:");
  edRenamePath->setText(BytesToQString(entry->Path()));
  const QString name = BytesToQString(entry->Filename());
  edOldName->setText(name);
  edNewName->setText(name);
  host_.ShowPage(tsRename, "Rename file");
  // The focus is set after ShowPage: a field in a hidden panel cannot take it, and the host has by
  // then noted which control gets it back.
  edNewName->setFocus();
  edNewName->selectAll();
}

void TFilePages::RenameNow() {
  if (entries_.size() != 1 || host_.CurrentPage() != tsRename) return;
  // The path the page showed: the rename refuses when the entry no longer names that file.
  std::string shown = QStringToBytes(edRenamePath->text());
  // A slash is added only when missing: "/home/a" and "b.txt" give "/home/a/b.txt", and the root
  // "/" gives "/b.txt" rather than "//b.txt".
  if (shown.empty() || shown.back() != '/') shown += '/';
  shown += QStringToBytes(edOldName->text());
  // When the command returns false the page stays open, so the typed name can be corrected and
  // tried again.
  if (commands_.Rename(*entries_.front(), QStringToBytes(edNewName->text()), shown)) {
    emit EntriesChanged();
    host_.Close();
  }
}

// ---- Copy and move -----------------------------------------------------------------------------------------

QWidget* TFilePages::BuildTransferPage() {
  // One page serves both copying and moving. Both buttons and Enter lead to TransferNow, which
  // goes by transfer_ and not by the button clicked, so OpenTransfer must set transfer_ and show
  // the matching button together.
  tsCopyMove = Named(new QWidget, "tsCopyMove");
  auto* v = new QVBoxLayout(tsCopyMove);
  labelCopyMove = Named(new QLabel(tsCopyMove), "labelCopyMove");
  labelCopyMove->setTextFormat(Qt::RichText);
  labelCopyMove->setWordWrap(true);
  v->addWidget(labelCopyMove);
  lbCopyMoveFiles = Named(new QListWidget(tsCopyMove), "lbCopyMoveFiles");
  lbCopyMoveFiles->setMinimumSize(480, 90);
  lbCopyMoveFiles->setAccessibleName("Files");
  v->addWidget(lbCopyMoveFiles, 1);
  cbRetainStructure = Named(new QCheckBox("Retain structure", tsCopyMove), "cbRetainStructure");
  v->addWidget(cbRetainStructure);
  edDestination = Named(new QLineEdit(tsCopyMove), "edDestination");
  labelDestination = FieldLabel("Destination folder:", edDestination, tsCopyMove);
  labelDestination->setWordWrap(true);
  v->addWidget(labelDestination);
  auto* browse = Named(new QPushButton("Browse...", tsCopyMove), "bBrowseDestination");
  auto* open = Named(new QPushButton("Open", tsCopyMove), "bOpenDestination");
  auto* row = new QHBoxLayout;
  row->addWidget(edDestination, 1);
  row->addWidget(browse);
  row->addWidget(open);
  v->addLayout(row);
  lbDestinationHistory = Named(new QListWidget(tsCopyMove), "lbDestinationHistory");
  lbDestinationHistory->setAccessibleName("Earlier destinations");
  lbDestinationHistory->setMaximumHeight(90);
  v->addWidget(lbDestinationHistory);
  bCopyFiles = Named(new QPushButton("Copy Files", tsCopyMove), "bCopyFiles");
  bMoveFiles = Named(new QPushButton("Move Files", tsCopyMove), "bMoveFiles");
  v->addWidget(ButtonRow({}, {bCopyFiles, bMoveFiles}));

  connect(bCopyFiles, &QPushButton::clicked, this, &TFilePages::TransferNow);
  connect(bMoveFiles, &QPushButton::clicked, this, &TFilePages::TransferNow);
  connect(edDestination, &QLineEdit::returnPressed, this, &TFilePages::TransferNow);
  // A click on an earlier destination just fills the field; the transfer still waits for a button
  // or Enter.
  connect(lbDestinationHistory, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { edDestination->setText(item->text()); });
  connect(open, &QPushButton::clicked, this, [this] {
    const std::string d = QStringToBytes(edDestination->text().trimmed());
    if (!d.empty()) ctx_.Desktop.OpenWithAssociatedProgram(d);
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getExistingDirectory(window_, "Destination folder", edDestination->text());
    if (!chosen.isEmpty()) edDestination->setText(chosen);
    edDestination->setFocus();
  });
  edDestination->installEventFilter(this);
  return tsCopyMove;
}

void TFilePages::FillHistory() {
  // Clearing the list also drops its current row to -1, so the arrow keys in eventFilter start
  // from the top on each opening.
  lbDestinationHistory->clear();
  for (const std::string& d : commands_.Options.DestinationHistory) lbDestinationHistory->addItem(BytesToQString(d));
}

// An empty selection changes nothing, not even a page already open. The destination field is not
// reset, so the last text is offered again, selected for overwriting.
void TFilePages::OpenTransfer(TTransfer kind, const std::vector<TFileEntryX*>& entries, bool browse) {
  if (entries.empty()) return;
  entries_ = entries;
  transfer_ = kind;
  const bool copy = kind == TTransfer::Copy;
  const std::vector<std::string> paths = PathsOf(entries);
  QString text =
      "<br>The following files will be <b>copied or moved</b> to the destination folder. \r\n<br>The original "
      "structure will not be retained. Please select the destination folder. ";
  // The phrase replaced must stay word for word in the text above, or the label would keep naming
  // both actions.
  labelCopyMove->setText(text.replace("copied or moved", copy ? "copied" : "moved"));
  lbCopyMoveFiles->clear();
  for (const std::string& p : paths) lbCopyMoveFiles->addItem(BytesToQString(p));
  cbRetainStructure->setChecked(false);
  // Retaining the structure is offered only when the sources come from different folders. The tick
  // is cleared on each opening.
  cbRetainStructure->setVisible(!TFileCommands::FilesAreInSameFolder(paths));
  bCopyFiles->setVisible(copy);
  bMoveFiles->setVisible(!copy);
  const QString destinationLabel = copy && paths.size() == 1
                                       ? "Destination folder or file (leave empty to duplicate selected file)"
                                       : "Destination folder:";
  labelDestination->setText(destinationLabel);
  edDestination->setAccessibleName(destinationLabel);
  FillHistory();
  host_.ShowPage(tsCopyMove, copy ? "Copy files" : "Move files");
  TCaptionedPanel* panel = host_.Panel();
  // Showing the page may leave the panel lower than its lists need. It gets at least 300 pixels
  // and is centred again, because resizing keeps the top left corner in place.
  if (panel->height() < 300) {
    panel->resize(panel->width(), 300);
    panel->ShowCentered();
  }
  edDestination->setFocus();
  edDestination->selectAll();
  // The browser opens over the page already shown. Cancelling it leaves the page and the old
  // destination, and choosing a folder fills the field without starting the transfer.
  if (browse) {
    const QString chosen = QFileDialog::getExistingDirectory(window_, "Destination folder", edDestination->text());
    if (!chosen.isEmpty()) edDestination->setText(chosen);
  }
}

// Runs `work` to its end before returning. The window stays alive because the Report callback
// handles pending events, so input can arrive in the middle of a transfer; FileOpsBusy, set
// beforehand, makes TFormMain::Busy answer true meanwhile.
TTransferReport TFilePages::RunWithProgress(const std::string& caption, const std::function<TTransferReport()>& work) {
  TProgressPanel& progress = *ctx_.Progress;
  ctx_.State.ActionCancelRequested = false;
  ctx_.FileOpsBusy = true;
  progress.Start(BytesToQString(caption), 1.0);
  // The commands watch the flag through this pointer. The window's handler for the progress
  // panel's Cancel raises that same flag. It was lowered above so that an earlier cancel does not
  // end this run.
  commands_.Progress.Cancel = &ctx_.State.ActionCancelRequested;
  commands_.Progress.Report = [&progress](int64_t done, int64_t total, const std::string& current) {
    // Whole percent, rounded down: 3 of 8 gives 37. An unknown or zero total shows 0 instead of
    // dividing by it.
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    progress.Report(BytesToQString(current), percent, 100);
    // The panel's Cancel is clicked here; the window counts as busy meanwhile.
    QCoreApplication::processEvents();
  };
  TTransferReport report = work();
  // The same commands object also deletes and renames, so the callback is removed before it could
  // drive a finished panel.
  commands_.Progress.Report = nullptr;
  progress.Finish();
  ctx_.FileOpsBusy = false;
  ctx_.State.ActionCancelRequested = false;
  return report;
}

void TFilePages::TransferNow() {
  if (host_.CurrentPage() != tsCopyMove || entries_.empty()) return;
  const bool copy = transfer_ == TTransfer::Copy;
  const std::string destination = QStringToBytes(edDestination->text().trimmed());
  // A move needs a destination; a copy of one file without one duplicates it beside itself.
  if (!copy && destination.empty()) return;
  const std::vector<std::string> sources = PathsOf(entries_);
  // The tick counts only while the box is shown, that is, when OpenTransfer found sources in
  // different folders.
  const bool retain = cbRetainStructure->isVisible() && cbRetainStructure->isChecked();
  const TTransferReport report = RunWithProgress(copy ? "Copying files" : "Moving files", [&] {
    return commands_.Transfer(copy ? TTransferAction::Copy : TTransferAction::Move, sources, entries_, destination,
                              retain);
  });
  // A transfer that never started leaves the page open with its destination. One that started
  // closes it, whatever became of the single files.
  if (!report.Started) return;
  // A copy leaves the listed entries where they were, so there is nothing for the list to repaint.
  if (!copy) emit EntriesChanged();
  host_.Close();
}

bool TFilePages::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edDestination && event->type() == QEvent::KeyPress) {
    // Up and Down walk the destination history.
    auto* k = static_cast<QKeyEvent*>(event);
    const int n = lbDestinationHistory->count();
    if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && n > 0) {
      // With nothing selected the current row is -1: Down gives 0, and Up gives -2, which the
      // clamp makes 0. In a list of three, Down on row 2 gives 3 and stays at 2.
      int row = lbDestinationHistory->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1);
      row = std::clamp(row, 0, n - 1);
      lbDestinationHistory->setCurrentRow(row);
      edDestination->setText(lbDestinationHistory->item(row)->text());
      // The key is consumed here, so the line edit does not handle it as well.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- Delete ------------------------------------------------------------------------------------------------

QWidget* TFilePages::BuildDeletePage() {
  tsDelete = Named(new QWidget, "tsDelete");
  auto* v = new QVBoxLayout(tsDelete);
  labelDelete = Named(new QLabel("The following files will be deleted.", tsDelete), "labelDelete");
  v->addWidget(labelDelete);
  lbDeleteFiles = Named(new QListWidget(tsDelete), "lbDeleteFiles");
  lbDeleteFiles->setMinimumSize(480, 200);
  lbDeleteFiles->setAccessibleName("Files to delete");
  v->addWidget(lbDeleteFiles, 1);
  bDeleteFiles = Named(new QPushButton("Delete Files", tsDelete), "bDeleteFiles");
  auto* close = Named(new QPushButton("Close", tsDelete), "bCloseDelete");
  auto* exportList = Named(new QPushButton("Export", tsDelete), "bExportDelete");
  v->addWidget(ButtonRow({bDeleteFiles, close}, {exportList}));
  connect(bDeleteFiles, &QPushButton::clicked, this, &TFilePages::DeleteNow);
  connect(close, &QPushButton::clicked, &host_, &TFileOperationHost::Close);
  connect(exportList, &QPushButton::clicked, this, [this] {
    const std::string file = InTemp("export.txt");
    // The export takes its paths from entries_ when clicked, not from the text of the list widget.
    if (SaveLinesToFile(PathsOf(entries_), file))
      ctx_.Desktop.OpenWithAssociatedProgram(file);
    else
      ctx_.Prompter.ShowMessage("Could not write " + file);
  });
  return tsDelete;
}

// An empty selection closes the panel whichever page it shows, unlike OpenRename and OpenTransfer,
// which leave it alone.
void TFilePages::OpenDelete(const std::vector<TFileEntryX*>& entries, bool permanently) {
  if (entries.empty()) {
    host_.Close();
    return;
  }
  entries_ = entries;
  // Kept for DeleteNow, so the deletion is of the kind that the label and caption announced.
  permanently_ = permanently;
  labelDelete->setText(permanently ? "The following files will be deleted permanently."
                                   : "The following files will be deleted.");
  lbDeleteFiles->clear();
  for (const std::string& p : PathsOf(entries)) lbDeleteFiles->addItem(BytesToQString(p));
  host_.ShowPage(tsDelete, permanently ? "Delete files permanently" : "Delete files");
  TCaptionedPanel* panel = host_.Panel();
  if (panel->height() < 300) {
    panel->resize(panel->width(), 300);
    panel->ShowCentered();
  }
  bDeleteFiles->setFocus();
}

void TFilePages::DeleteNow() {
  if (host_.CurrentPage() != tsDelete || entries_.empty()) return;
  // Deleting shows no progress panel, but it still marks the window busy so that other actions
  // asking Busy hold off.
  ctx_.FileOpsBusy = true;
  const TTransferReport report = commands_.DeleteFiles(entries_, permanently_);
  ctx_.FileOpsBusy = false;
  // When nothing was started the page remains, and its files can still be exported or tried again.
  if (!report.Started) return;
  emit ViewShrank();
  host_.Close();
}

}  // namespace lodexa
