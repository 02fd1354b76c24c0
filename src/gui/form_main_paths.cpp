// Volumes and snapshots in the window, and the criteria and path editors.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "catalog/snapshot_select.h"
#include "form_main.h"
#include "platform/folders.h"
#include "search/criteria.h"
#include "search/catalog_query.h"
#include "search/snapshot_query.h"
#include "select_volumes_dialog.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// Hands the key presses of the watched widgets to a function; true from it eats the key.
class TKeyHook : public QObject {
 public:
  // The constructor takes the handler by value and moves it in. It must not be empty: eventFilter
  // calls it without a check, and calling an empty std::function throws. The parent owns the hook,
  // so nobody has to delete it.
  TKeyHook(std::function<bool(QObject*, QKeyEvent*)> onKey, QObject* parent)
      : QObject(parent), onKey_(std::move(onKey)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes Qt deliver the key
    // as an ordinary KeyPress, which then reaches onKey_ below. Without this step the window's Esc
    // action would take the key first.
    if (event->type() == QEvent::ShortcutOverride) {
      // Esc belongs to the editor while it has the focus, not to the window's Esc action.
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Escape && qobject_cast<QPlainTextEdit*>(watched)) {
        event->accept();
        return true;
      }
    }
    // A true return stops the event here, so the widget never sees the key. With false the widget
    // handles it as usual, which is how normal typing gets through.
    if (event->type() == QEvent::KeyPress && onKey_(watched, static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QObject*, QKeyEvent*)> onKey_;
};

// One editor page: a help text, the line editor, links (path editor only) and an OK button.
QWidget* EditorPage(const char* name, const QString& help, QPlainTextEdit*& editor, const char* editorName,
                    const char* okName, QWidget* parent) {
  // Builds the page top to bottom as help label, editor, button row, and hands the editor back
  // through the reference parameter. SetupPathFeatures relies on this shape: it finds the OK
  // button by okName and inserts the links by layout position.
  auto* page = new QWidget(parent);
  page->setObjectName(name);
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(help, page);
  label->setWordWrap(true);
  v->addWidget(label);
  editor = new QPlainTextEdit(page);
  editor->setObjectName(editorName);
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor->setMinimumSize(460, 220);
  // Stretch 1 gives the editor the spare height, so the label and the buttons keep their natural
  // size when the panel grows.
  v->addWidget(editor, 1);
  auto* ok = new QPushButton("OK", page);
  ok->setObjectName(okName);
  ok->setToolTip("Ctrl+Enter");
  auto* row = new QHBoxLayout;
  row->setObjectName("editorButtons");
  row->addStretch(1);
  row->addWidget(ok);
  v->addLayout(row);
  return page;
}

std::vector<std::string> EditorLines(const QPlainTextEdit* editor) {
  return SplitX(QStringToBytes(editor->toPlainText()), "\n");
}

}  // namespace

// Turns editor text into the one-line form of a field. Lines are trimmed and blank ones dropped,
// so "a", "", " b " becomes "a| b" and then "a; b". Text with nothing but blank lines gives an
// empty string, which clears the field when AcceptFieldEditor writes it.
std::string TFormMain::JoinEditorLines(const std::string& text) {
  std::string joined;
  for (const std::string& raw : SplitX(text, "\n")) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (!joined.empty()) joined += "| ";
    joined += line;
  }
  // The separator is ';' unless a line already holds one. Lines "x;y" and "z" stay "x;y| z", so
  // the ';' inside the first line is not mixed up with the separator between lines. In the other
  // case each '|' is replaced, including one typed inside a line.
  if (!Contains(joined, ";"))
    for (char& c : joined)
      if (c == '|') c = ';';
  return Trim(joined);
}

// The button is created without a parent; PlaceBesideField gives it one when it adds it to the
// row. The name is converted to a QString at once, so callers may pass the c_str() of a temporary.
QToolButton* TFormMain::FieldButton(const QString& text, const QString& tip, const char* name) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(tip);
  // A click leaves the keyboard focus where it was instead of moving it to the button.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void TFormMain::PlaceBesideField(QLineEdit* field, const std::vector<QWidget*>& widgets) {
  // The field keeps its place in its page's layout, inside a row that also holds the buttons.
  QWidget* page = field->parentWidget();
  auto* row = new QWidget(page);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  // This must run before the field joins the new row, because adding it there takes it out of the
  // page's layout and replaceWidget would no longer find it. The call returns the old layout item,
  // which the caller owns; deleting the item does not delete the field.
  if (QLayout* layout = page->layout()) delete layout->replaceWidget(field, row);
  h->addWidget(field, 1);
  for (QWidget* w : widgets) h->addWidget(w);
}

QMenu* TFormMain::BuildDirectoryGroupMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  const std::pair<const char*, const char*> drives[] = {{"Local drives", "ActionLocalDrives"},
                                                        {"All drives", "ActionAllDrives"},
                                                        {"Local drives (cached)", "ActionLocalDrivesCached"}};
  // The caption is both the menu text and the key that ApplyDirectoryGroupEntry passes to
  // DriveListForCaption, so changing one of these texts also changes the lookup.
  for (const auto& [caption, name] : drives) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, c = QString(caption)] { ApplyDirectoryGroupEntry(c); });
  }
  menu->addSeparator();
  QAction* clear = menu->addAction("Clear");
  clear->setObjectName("ActionClearDirectory");
  // The field to clear is chosen when the entry is triggered, from the page shown at that moment.
  connect(clear, &QAction::triggered, this, [this] {
    (pcMain->currentWidget() == tsRefineSearch ? edtDirectoryEdit_x : edtDirectoryEdit)->clear();
  });
  return menu;
}

// Call this once, after the search fields, pcFileOperation and panelFileOperation exist: it moves
// the fields into new rows and connects to those widgets. The editor pages must be created before
// the key hook is installed, since that sets ed_Criteria and ed_SearchPaths.
void TFormMain::SetupPathFeatures() {
  snapshotsDirectory_ = AppSettingsPath();
  snapshotQuery_ = std::make_shared<TSSQuery>();
  catalogQuery_ = std::make_shared<TCCQuery>();

  // Buttons beside the Filename and Directory fields of both pages.
  struct TSide {
    QLineEdit* Filename;
    QLineEdit* Directory;
    const char* Suffix;
    QToolButton** Groups;
  };
  // The suffix keeps object names distinct between the two pages, for example "bPathEditor" and
  // "bPathEditor_x". Groups points at the member that receives the page's group button.
  for (const TSide& side : {TSide{edtFilenameSubstring, edtDirectoryEdit, "", &bDirectoryGroups},
                            TSide{edtFilenameSubstring_x, edtDirectoryEdit_x, "_x", &bDirectoryGroups_x}}) {
    const std::string sfx = side.Suffix;
    QToolButton* criteria =
        FieldButton("...", "Define search criteria (F2)", ("bCriteriaEditor" + sfx).c_str());
    PlaceBesideField(side.Filename, {criteria});
    QToolButton* paths = FieldButton("...", "Define search paths (F2)", ("bPathEditor" + sfx).c_str());
    QToolButton* volumes =
        FieldButton("Select volumes", "Select volumes / directories", ("bSelectVolumes" + sfx).c_str());
    QToolButton* groups = FieldButton("Groups", "Directory groups", ("bDirectoryGroups" + sfx).c_str());
    groups->setMenu(BuildDirectoryGroupMenu(groups));
    groups->setPopupMode(QToolButton::InstantPopup);
    *side.Groups = groups;
    PlaceBesideField(side.Directory, {paths, volumes, groups});
    // The lambdas below capture these copied pointers and not side, because the TSide list is a
    // temporary that is gone once the loop ends.
    QLineEdit* filename = side.Filename;
    QLineEdit* directory = side.Directory;
    connect(criteria, &QToolButton::clicked, this, [this, filename] { OpenCriteriaEditor(filename); });
    connect(paths, &QToolButton::clicked, this, [this, directory] { OpenPathEditor(directory); });
    connect(volumes, &QToolButton::clicked, this, [this, directory] { SelectVolumesInto(directory); });
  }

  // The editor pages of the file-operation panel.
  tsSearchCriteria = EditorPage("tsSearchCriteria",
                                "Define the search criteria line by line. A line that starts with a dash (-) "
                                "is an exclusion.",
                                ed_Criteria, "ed_Criteria", "bCriteriaOK", pcFileOperation);
  tsSearchPaths = EditorPage("tsSearchPaths",
                             "Define the paths or snapshots you want to search into. A line that starts "
                             "with a dash (-) is an exclusion term.",
                             ed_SearchPaths, "ed_SearchPaths", "bSearchPathsOK", pcFileOperation);
  auto* links = new QHBoxLayout;
  QLabel* add = LinkLabel("Add directory or snapshot", "HTLabelx_AddDirectory", tsSearchPaths);
  QLabel* group = LinkLabel("Create group from listed paths", "HTLabelx_CreateGroup", tsSearchPaths);
  links->addWidget(add);
  links->addWidget(group);
  links->addStretch(1);
  // The page holds label 0, editor 1 and button row 2, so inserting at 2 puts the links between
  // the editor and the OK button. The cast holds because EditorPage always creates a QVBoxLayout.
  static_cast<QVBoxLayout*>(tsSearchPaths->layout())->insertLayout(2, links);
  pcFileOperation->addWidget(tsSearchCriteria);
  pcFileOperation->addWidget(tsSearchPaths);
  connect(tsSearchCriteria->findChild<QPushButton*>("bCriteriaOK"), &QPushButton::clicked, this,
          &TFormMain::AcceptFieldEditor);
  connect(tsSearchPaths->findChild<QPushButton*>("bSearchPathsOK"), &QPushButton::clicked, this,
          &TFormMain::AcceptFieldEditor);
  connect(add, &QLabel::linkActivated, this, [this] { AddPathToEditor(); });
  connect(group, &QLabel::linkActivated, this,
          [this] { Prompter().ShowHint("Directory groups are not available yet"); });
  // Once the panel is closed no field is being edited; the null makes a later AcceptFieldEditor do
  // nothing.
  connect(panelFileOperation, &TCaptionedPanel::Closed, this, [this] { editorField_ = nullptr; });

  // F2 in a Filename or Directory field opens its editor; Alt+Down in the disk Directory field the
  // group menu; Ctrl+Enter and Esc in an editor are OK and Close.
  auto* hook = new TKeyHook(
      [this](QObject* watched, QKeyEvent* k) {
        // Enter on the numeric keypad carries KeypadModifier. Without masking it, Ctrl with that
        // key would not equal ControlModifier and would not act as OK.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (watched == ed_Criteria || watched == ed_SearchPaths) {
          if (enter && mods == Qt::ControlModifier) {
            AcceptFieldEditor();
            return true;
          }
          if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            CloseFileOperationPanel();
            return true;
          }
          // Other keys go on to the editor, so a plain Enter still starts a new line. The return
          // also keeps the field shortcuts below from applying inside the editors.
          return false;
        }
        if (k->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
          if (watched == edtFilenameSubstring || watched == edtFilenameSubstring_x) {
            OpenCriteriaEditor(static_cast<QLineEdit*>(watched));
            return true;
          }
          if (watched == edtDirectoryEdit || watched == edtDirectoryEdit_x) {
            OpenPathEditor(static_cast<QLineEdit*>(watched));
            return true;
          }
        }
        if (watched == edtDirectoryEdit && k->key() == Qt::Key_Down && mods == Qt::AltModifier) {
          bDirectoryGroups->showMenu();
          return true;
        }
        return false;
      },
      this);
  for (QObject* o :
       std::initializer_list<QObject*>{edtFilenameSubstring, edtFilenameSubstring_x, edtDirectoryEdit,
                                       edtDirectoryEdit_x, ed_Criteria, ed_SearchPaths})
    o->installEventFilter(hook);
}

// The worker gets plain pointers while the form keeps ownership, so the form has to outlive any
// use the worker makes of them. The directory is the same one the volume dialog is opened with.
void TFormMain::AttachListQueries(TThreadSearch& worker) {
  state_.SnapshotsDirectory = snapshotsDirectory_;
  worker.SnapshotQuery = snapshotQuery_.get();
  worker.CatalogQuery = catalogQuery_.get();
}

// Shows the dialog modally and returns true only for a non-blank choice. On cancel path is left
// untouched; on an accepted but blank choice it is emptied and the result is still false.
bool TFormMain::RunSelectVolumesDialog(std::string& path) {
  TFormSelectVolumes dialog(snapshotsDirectory_, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  path = Trim(dialog.SelectedPath());
  return !path.empty();
}

void TFormMain::SelectVolumesInto(QLineEdit* field) {
  if (!field || !field->isEnabled()) return;
  std::string path;
  if (!RunSelectVolumesDialog(path)) return;
  field->setText(BytesToQString(path));
  field->setFocus();
}

// Fills the editor with one line per item of the field. Each line ends in a newline, so the
// cursor, moved to the end, stands on a fresh empty line ready for the next criterion. A null or
// disabled field is ignored.
void TFormMain::OpenCriteriaEditor(QLineEdit* field) {
  if (!field || !field->isEnabled()) return;
  editorField_ = field;
  std::string lines;
  for (const std::string& item : SplitPaths(QStringToBytes(field->text()))) lines += item + "\n";
  ed_Criteria->setPlainText(BytesToQString(lines));
  ShowFileOperationPage(tsSearchCriteria, "Define search criteria");
  // Set after the page is shown, so that this field is the value that stands whatever the call
  // before it stored.
  focusBeforeFileOperation_ = field;
  ed_Criteria->setFocus();
  ed_Criteria->moveCursor(QTextCursor::End);
}

// Works as OpenCriteriaEditor does, with the path page. Both share editorField_, so opening one
// editor while the other is showing redirects OK to the newly opened field.
void TFormMain::OpenPathEditor(QLineEdit* field) {
  if (!field || !field->isEnabled()) return;
  editorField_ = field;
  std::string lines;
  for (const std::string& item : SplitPaths(QStringToBytes(field->text()))) lines += item + "\n";
  ed_SearchPaths->setPlainText(BytesToQString(lines));
  ShowFileOperationPage(tsSearchPaths, "Define search paths");
  focusBeforeFileOperation_ = field;
  ed_SearchPaths->setFocus();
  ed_SearchPaths->moveCursor(QTextCursor::End);
}

// Serves both OK buttons and Ctrl+Enter; the page on top decides which editor is read. It does
// nothing if the panel is hidden, no field is being edited, or the panel shows some other page.
// Closing with Esc skips this method, so the field keeps its old text.
void TFormMain::AcceptFieldEditor() {
  if (!panelFileOperation->isVisible() || !editorField_) return;
  QWidget* page = pcFileOperation->currentWidget();
  QPlainTextEdit* editor = page == tsSearchCriteria ? ed_Criteria
                           : page == tsSearchPaths  ? ed_SearchPaths
                                                    : nullptr;
  if (!editor) return;
  QLineEdit* field = editorField_;
  // The text is written before the panel closes, because the panel's Closed signal resets
  // editorField_.
  field->setText(BytesToQString(JoinEditorLines(QStringToBytes(editor->toPlainText()))));
  focusBeforeFileOperation_ = field;
  CloseFileOperationPanel();
}

void TFormMain::AddPathToEditor() {
  std::string path;
  if (!RunSelectVolumesDialog(path)) return;
  // The check runs against the current editor text, including lines not yet accepted into the
  // field. A duplicate leaves that text unchanged.
  if (PathListContains(EditorLines(ed_SearchPaths), path)) {
    Prompter().ShowMessage(std::string(kDuplicatePathMessage));
    return;
  }
  QString text = ed_SearchPaths->toPlainText();
  // A last line without a newline is ended first, or the new path would be glued to it: "C:\a"
  // plus "D:\b" must become two lines, not "C:\aD:\b".
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  text += BytesToQString(path) + '\n';
  ed_SearchPaths->setPlainText(text);
  ed_SearchPaths->moveCursor(QTextCursor::End);
  ed_SearchPaths->setFocus();
}

void TFormMain::ApplyDirectoryGroupEntry(const QString& caption) {
  std::string drives;
  // An unknown caption leaves both the field and the Recursive box as they were.
  if (!DriveListForCaption(QStringToBytes(caption), drives)) {
    Prompter().ShowMessage("Unknown option");
    return;
  }
  edtDirectoryEdit->setText(BytesToQString(drives));
  chkRecursive->setChecked(true);
}

}  // namespace lodexa
