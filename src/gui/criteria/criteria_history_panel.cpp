/*
 * Records sets of search criteria in a session history, used by Back and Forward, and in a history
 * file shown in a popup table. A set travels as one text: ReadText supplies that of the current
 * form, and Apply hands one back through ApplyText. ReadText is called without a test, so it must
 * be set before use, whereas ApplyText and FocusFilename may be empty. While the table is open,
 * its rows are the master copy of the file, which is rewritten after a deletion or a move. The
 * same text can also be saved to and loaded from a parameters file.
 */
#include "gui/criteria/criteria_history_panel.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

#include "app/prompter.h"
#include "app/results_output.h"
#include "base/line_file.h"
#include "gui/byte_text.h"
#include "gui/captioned_panel.h"
#include "gui/widget_helpers.h"
#include "platform/folders.h"

namespace lodexa {

namespace {

constexpr const char* kFilter = "Lodexa Search Parameters (*.lodexa)";

// The part after the last slash, or the whole path if it has none: "/a/b.lodexa" gives "b.lodexa".
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TCriteriaHistoryPanel::TCriteriaHistoryPanel(IPrompter& prompter, std::string historyFile, QWidget* window)
    : QObject(window), prompter_(prompter), historyFile_(std::move(historyFile)), window_(window) {
  // The two choosers are replaceable callables. The argument is the suggested path on entry and
  // the chosen one on success; a result of false leaves it unchanged.
  ChooseSaveFile = [this](std::string& file) {
    QFileDialog dialog(window_, "Save search parameters", BytesToQString(file), kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    file = QStringToBytes(dialog.selectedFiles().first());
    return true;
  };
  ChooseOpenFile = [this](std::string& file) {
    const QString f = QFileDialog::getOpenFileName(window_, "Load search parameters", BytesToQString(file), kFilter);
    if (f.isEmpty()) return false;
    file = QStringToBytes(f);
    return true;
  };

  panel_ = Named(new TCaptionedPanel("Select a set of search criteria", window), "panelSearchCriteriaList");
  panel_->hide();
  list_ = Named(new QTableWidget(0, 7, panel_), "lvSearchCriteria");
  list_->setHorizontalHeaderLabels({"ID", "Filename", "Path", "Size", "Date range", "File contents", "Code"});
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells must stay read-only, because the Code column is read back and written to the history
  // file.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->setMinimumSize(640, 260);
  list_->setAccessibleName("Search criteria list");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = Named(new QPushButton("OK", panel_), "bCriteriaListOk");
  auto* cancel = Named(new QPushButton("Cancel", panel_), "bCriteriaListCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  panel_->Body()->addWidget(list_, 1);
  panel_->Body()->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TCriteriaHistoryPanel::AcceptBrowsed);
  connect(cancel, &QPushButton::clicked, this, &TCriteriaHistoryPanel::CloseBrowse);
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this] { AcceptBrowsed(); });
  auto key = [this](const char* seq, std::function<void()> f) {
    auto* s = new QShortcut(QKeySequence(seq), panel_);
    // The keys work only while the focus is inside the panel. A wider context would take Return,
    // Delete and Escape away from the rest of the window.
    s->setContext(Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, this, f);
  };
  key("Return", [this] { AcceptBrowsed(); });
  key("Enter", [this] { AcceptBrowsed(); });
  key("Escape", [this] { CloseBrowse(); });
  key("Delete", [this] { DeleteBrowsed(); });
  key("Ctrl+Up", [this] { MoveBrowsed(-1); });
  key("Ctrl+Down", [this] { MoveBrowsed(1); });
}

void TCriteriaHistoryPanel::Apply(const std::string& text) {
  if (ApplyText) ApplyText(text);
}

// Goes into the session history only; Push also writes to the file.
void TCriteriaHistoryPanel::SearchStarted() { session_.Push(ReadText(), true); }

void TCriteriaHistoryPanel::Back() {
  // The current text is handed over with the request. If no text comes back, the form stays as it
  // is.
  if (auto text = session_.Back(ReadText())) Apply(*text);
}

void TCriteriaHistoryPanel::Forward() {
  if (auto text = session_.Forward(ReadText())) Apply(*text);
}

// The session gets the text in any case, the file only while the table is closed. WriteBrowseOrder
// replaces the whole file with the table's rows, so an entry added behind an open table would be
// lost at the next move or deletion.
void TCriteriaHistoryPanel::Push() {
  const std::string text = ReadText();
  session_.Push(text, true);
  // While the list is open the file belongs to it.
  if (BrowseShown()) return;
  std::string error;
  if (!PushAllSessionsCriteria(historyFile_, text, &error)) prompter_.ShowMessage(error);
}

// isHidden reports the panel's own state, so the list still counts as open while the window around
// it is not visible.
bool TCriteriaHistoryPanel::BrowseShown() const { return !panel_->isHidden(); }

void TCriteriaHistoryPanel::Browse() {
  FillBrowseList();
  panel_->ShowCentered();
  list_->setFocus();
  if (list_->rowCount() > 0) list_->selectRow(list_->rowCount() - 1);
}

void TCriteriaHistoryPanel::FillBrowseList() {
  // Emptied first, so a failed read leaves an empty table rather than old rows.
  list_->setRowCount(0);
  std::vector<std::string> lines;
  if (!LoadCriteriaHistory(historyFile_, lines)) {
    prompter_.ShowMessage("Could not read " + historyFile_);
    return;
  }
  list_->setRowCount(static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    TCriteriaHistoryRow row;
    std::string error;
    if (!CriteriaHistoryRow(static_cast<int>(i), lines[i], row, &error)) {
      // The list stops at a line it cannot show.
      list_->setRowCount(static_cast<int>(i));
      prompter_.ShowMessage(error);
      break;
    }
    // The order has to match the header labels. Code must stay at index 6, where AcceptBrowsed and
    // WriteBrowseOrder look for it.
    const std::string cells[] = {row.Id, row.Filename, row.Path, row.Size, row.DateRange, row.Contents, row.Code};
    for (int c = 0; c < 7; ++c) list_->setItem(static_cast<int>(i), c, new QTableWidgetItem(BytesToQString(cells[c])));
  }
  list_->resizeColumnsToContents();
}

void TCriteriaHistoryPanel::AcceptBrowsed() {
  const int row = list_->currentRow();
  // A table can have a current row without a selected one, so both are tested.
  if (row < 0 || list_->selectionModel()->selectedRows().isEmpty()) {
    prompter_.ShowMessage("Please select an entry");
    return;
  }
  const std::string text = CriteriaHistoryText(QStringToBytes(list_->item(row, 6)->text()));
  // The form's text has to be read before Apply replaces it.
  session_.Push(ReadText(), false);
  Apply(text);
  CloseBrowse();
  if (FocusFilename) FocusFilename();
}

// Only hides the panel. Deletions and moves are already in the file by then, so Cancel does not
// undo them.
void TCriteriaHistoryPanel::CloseBrowse() { panel_->hide(); }

void TCriteriaHistoryPanel::DeleteBrowsed() {
  const int row = list_->currentRow();
  if (row < 0) return;
  if (prompter_.Ask("Are you sure you want to delete this entry?", TPromptButtons::YesNo) != TPromptAnswer::Yes)
    return;
  list_->removeRow(row);
  WriteBrowseOrder();
}

void TCriteriaHistoryPanel::MoveBrowsed(int delta) {
  const int row = list_->currentRow();
  const int other = row + delta;
  // Moves past either end are ignored: in a table of 5 rows, row 0 cannot go up and row 4 cannot
  // go down. An empty table has current row -1.
  if (row < 0 || other < 0 || other >= list_->rowCount()) return;
  for (int c = 0; c < list_->columnCount(); ++c) {
    // takeItem passes ownership to the caller. Both cells are taken out before either is put back,
    // because setItem deletes an item it replaces and refuses one that still belongs to a table.
    QTableWidgetItem* a = list_->takeItem(row, c);
    QTableWidgetItem* b = list_->takeItem(other, c);
    list_->setItem(row, c, b);
    list_->setItem(other, c, a);
  }
  list_->selectRow(other);
  WriteBrowseOrder();
}

void TCriteriaHistoryPanel::WriteBrowseOrder() {
  std::vector<std::string> lines;
  // Column 6 holds each entry's stored line, so the file can be rebuilt from the rows alone, in
  // their present order.
  for (int r = 0; r < list_->rowCount(); ++r) lines.push_back(QStringToBytes(list_->item(r, 6)->text()));
  std::string error;
  if (!SaveCriteriaHistory(historyFile_, lines, &error)) prompter_.ShowMessage(error);
}

bool TCriteriaHistoryPanel::WriteParametersFile(const std::string& path) {
  std::string error;
  if (SaveLinesToFile(SplitLines(ReadText()), path, &error)) return true;
  prompter_.ShowMessage(error.empty() ? "Could not write " + path : error);
  return false;
}

void TCriteriaHistoryPanel::SaveParameters() {
  std::string file;
  if (!ChooseSaveFile(file) || file.empty()) return;
  // The extension is set after the dialog has closed, so the file to be written may not be the one
  // picked there. Its existence is therefore checked here, on the final name.
  file = ChangeFileExt(file, ".lodexa");
  if (FileExists(file) &&
      prompter_.Ask("Search parameters file " + BaseName(file) + " already exists. Overwrite?",
                    TPromptButtons::OkCancel) != TPromptAnswer::Ok)
    return;
  WriteParametersFile(file);
}

void TCriteriaHistoryPanel::LoadParameters() {
  std::string file;
  if (!ChooseOpenFile(file) || file.empty()) return;
  LoadParametersFile(file);
}

bool TCriteriaHistoryPanel::LoadParametersFile(const std::string& path) {
  std::vector<std::string> lines;
  if (!FileExists(path) || !LoadTextLines(path, lines)) {
    prompter_.ShowMessage("Could not read the search parameters file " + path);
    return false;
  }
  std::string text;
  // Each line gets a line end, the last one too: lines "a" and "b" become "a\r\nb\r\n". An empty
  // file applies an empty text.
  for (const std::string& l : lines) text += l + "\r\n";
  Apply(text);
  return true;
}

}  // namespace lodexa
