/*
 * Lets the user edit a one-line search field as a list with one item per line, on pages shown
 * inside a TFileOperationHost. Open splits the field's text into lines and remembers the field;
 * Accept joins the lines again, writes them back and closes the host. Closing by any route clears
 * the remembered field, so Accept works only between an Open and the next close. The path page can
 * also add a chosen path or make a group from its lines, neither of which touches the field.
 */
#include "gui/criteria/field_editors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/text.h"
#include "byte_text.h"
#include "catalog/snapshot_select.h"
#include "gui/criteria/select_volumes_dialog.h"
#include "gui/fileops/file_operation_host.h"
#include "gui/window_context.h"
#include "search/criteria.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// One editor page: a help text, the line editor, links (path editor only) and an OK button.
QWidget* EditorPage(const char* name, const QString& help, QPlainTextEdit*& editor, const char* editorName,
                    const char* okName) {
  auto* page = Named(new QWidget, name);
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(help, page);
  label->setWordWrap(true);
  v->addWidget(label);
  // The editor is handed back through the reference parameter, so the caller's member is set as
  // soon as the page is built.
  editor = Named(new QPlainTextEdit(page), editorName);
  // Without wrapping, one visible line is one item, however long the path.
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor->setMinimumSize(460, 220);
  editor->setAccessibleName(help);
  // Tab moves on to the next control and is not typed into an item.
  editor->setTabChangesFocus(true);
  v->addWidget(editor, 1);
  auto* ok = Named(new QPushButton("OK", page), okName);
  ok->setToolTip("Ctrl+Enter");
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  v->addLayout(row);
  return page;
}

// The lines are not trimmed here; they serve only the duplicate check in AddPathToEditor.
std::vector<std::string> EditorLines(const QPlainTextEdit* editor) {
  return SplitX(QStringToBytes(editor->toPlainText()), "\n");
}

}  // namespace

// Trims the lines, drops blank ones and joins the rest with "| ". If the result has no ";", each
// "|" becomes ";", including one typed inside a line. So the lines "*.txt", "" and "-*.bak" give
// "*.txt; -*.bak", while "a;b" and "c" give "a;b| c", where "|" keeps the lines apart from the ";"
// within them.
std::string TFieldEditors::JoinEditorLines(const std::string& text) {
  std::string joined;
  for (const std::string& raw : SplitX(text, "\n")) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (!joined.empty()) joined += "| ";
    joined += line;
  }
  if (!Contains(joined, ";"))
    for (char& c : joined)
      if (c == '|') c = ';';
  return Trim(joined);
}

// Both pages are built once and handed to the host, then reused for each field that is opened.
TFieldEditors::TFieldEditors(TWindowContext& ctx, TFileOperationHost& host, QWidget* window, QObject* parent)
    : QObject(parent), ctx_(ctx), host_(host), window_(window) {
  criteriaPage_ = EditorPage("tsSearchCriteria",
                             "Define the search criteria line by line. A line that starts with a dash (-) "
                             "is an exclusion.",
                             criteriaEditor_, "ed_Criteria", "bCriteriaOK");
  pathsPage_ = EditorPage("tsSearchPaths",
                          "Define the paths or snapshots you want to search into. A line that starts "
                          "with a dash (-) is an exclusion term.",
                          pathsEditor_, "ed_SearchPaths", "bSearchPathsOK");
  auto* links = new QHBoxLayout;
  QLabel* add = LinkLabel("Add directory or snapshot", "HTLabelx_AddDirectory", pathsPage_);
  QLabel* group = LinkLabel("Create group from listed paths", "HTLabelx_CreateGroup", pathsPage_);
  links->addWidget(add);
  links->addWidget(group);
  links->addStretch(1);
  // Index 2 places the links between the editor and the OK row, since EditorPage adds the help
  // text, the editor and that row in this order.
  static_cast<QVBoxLayout*>(pathsPage_->layout())->insertLayout(2, links);
  host_.AddPage(criteriaPage_);
  host_.AddPage(pathsPage_);
  connect(criteriaPage_->findChild<QPushButton*>("bCriteriaOK"), &QPushButton::clicked, this, &TFieldEditors::Accept);
  connect(pathsPage_->findChild<QPushButton*>("bSearchPathsOK"), &QPushButton::clicked, this, &TFieldEditors::Accept);
  connect(add, &QLabel::linkActivated, this, [this] { AddPathToEditor(); });
  connect(group, &QLabel::linkActivated, this, [this] { CreateGroupFromEditor(); });
  // Once the host has closed, no field is being edited, and a late Accept must not write into the
  // last one.
  connect(&host_, &TFileOperationHost::Closed, this, [this] { field_ = nullptr; });
  criteriaEditor_->installEventFilter(this);
  pathsEditor_->installEventFilter(this);
}

bool TFieldEditors::eventFilter(QObject* watched, QEvent* event) {
  // The cast comes before the type is known, so k may be read only after a check that this is a
  // key event; keep that order in the conditions below.
  auto* k = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::ShortcutOverride && k->key() == Qt::Key_Escape) {
    // Esc belongs to the editor while it has the focus, not to the window's Esc action.
    event->accept();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  // Enter on the numeric keypad carries KeypadModifier, which would make the exact comparison with
  // Ctrl fail.
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
  if (enter && mods == Qt::ControlModifier) {
    Accept();
    return true;
  }
  if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
    host_.Close();
    return true;
  }
  // Other keys go on to the editor, so plain Enter starts a new line.
  return false;
}

// A null or disabled field is ignored, so an editor cannot change criteria that are locked. Each
// item is followed by a newline, which leaves the cursor on an empty last line, ready for another
// item.
void TFieldEditors::Open(QLineEdit* field, QWidget* page, QPlainTextEdit* editor, const QString& caption) {
  if (!field || !field->isEnabled()) return;
  field_ = field;
  std::string lines;
  for (const std::string& item : SplitPaths(QStringToBytes(field->text()))) lines += item + "\n";
  editor->setPlainText(BytesToQString(lines));
  host_.ShowPage(page, caption);
  host_.SetFocusOnClose(field);
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
}

void TFieldEditors::OpenCriteriaEditor(QLineEdit* field) {
  Open(field, criteriaPage_, criteriaEditor_, "Define search criteria");
}

void TFieldEditors::OpenPathEditor(QLineEdit* field) {
  Open(field, pathsPage_, pathsEditor_, "Define search paths");
}

// The host may be showing a page that belongs to something else; then neither editor matches and
// nothing is written. The field is set before Close, because the Closed handler clears field_. An
// editor with only blank lines empties the field.
void TFieldEditors::Accept() {
  if (!host_.IsOpen() || !field_) return;
  QWidget* page = host_.CurrentPage();
  QPlainTextEdit* editor = page == criteriaPage_ ? criteriaEditor_ : page == pathsPage_ ? pathsEditor_ : nullptr;
  if (!editor) return;
  QLineEdit* field = field_;
  field->setText(BytesToQString(JoinEditorLines(QStringToBytes(editor->toPlainText()))));
  host_.SetFocusOnClose(field);
  host_.Close();
}

// Returns false both on cancel and on a blank selection, so after true the path is not empty.
bool TFieldEditors::RunSelectVolumesDialog(std::string& path) {
  TFormSelectVolumes dialog(ctx_.SnapshotsDirectory, window_);
  if (dialog.exec() != QDialog::Accepted) return false;
  path = Trim(dialog.SelectedPath());
  return !path.empty();
}

// Replaces the whole text of the field, unlike AddPathToEditor, which appends to the list.
void TFieldEditors::SelectVolumesInto(QLineEdit* field) {
  if (!field || !field->isEnabled()) return;
  std::string path;
  if (!RunSelectVolumesDialog(path)) return;
  field->setText(BytesToQString(path));
  field->setFocus();
}

// The callback receives the editor's text as typed, one path per line, without the joining that
// Accept does. An empty return value means success; otherwise the returned text is shown as the
// message. A name of only spaces ends the action silently.
void TFieldEditors::CreateGroupFromEditor() {
  std::string name;
  if (!ctx_.Prompter.InputBox("Create directory group", "Enter a name for the new group", name)) return;
  name = Trim(name);
  if (name.empty() || !ctx_.CreateDirectoryGroup) return;
  const std::string message = ctx_.CreateDirectoryGroup(name, QStringToBytes(pathsEditor_->toPlainText()));
  ctx_.Prompter.ShowMessage(message.empty() ? "Your group has been created" : message);
}

void TFieldEditors::AddPathToEditor() {
  std::string path;
  if (!RunSelectVolumesDialog(path)) return;
  // A path already listed is reported and the editor stays as it was.
  if (PathListContains(EditorLines(pathsEditor_), path)) {
    ctx_.Prompter.ShowMessage(std::string(kDuplicatePathMessage));
    return;
  }
  QString text = pathsEditor_->toPlainText();
  // An unfinished last line is ended first, so the new path cannot run into it: "C:\a" plus "D:\b"
  // becomes two lines. setPlainText replaces the whole document and so also clears the editor's
  // undo history.
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  text += BytesToQString(path) + '\n';
  pathsEditor_->setPlainText(text);
  pathsEditor_->moveCursor(QTextCursor::End);
  pathsEditor_->setFocus();
}

}  // namespace lodexa
