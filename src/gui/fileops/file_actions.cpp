/*
 * Turns the results list's menu, keys and double clicks into operations on the selected rows. Each
 * command reads the selection anew when it runs, in view order, and passes it to the core's
 * commands, the desktop or the file-operation pages. The pages report back through two signals,
 * after which the list is repainted or replaced and the window is told. `actions_` maps names to
 * actions, and both menus find their items there. Commands that open a page or send files check
 * for a running operation themselves, since keys reach them without the pop-up.
 */
#include "gui/fileops/file_actions.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>

#include "app/file_commands.h"
#include "byte_text.h"
#include "gui/fileops/file_operation_host.h"
#include "gui/fileops/file_pages.h"
#include "gui/results/results_model.h"
#include "gui/results/results_panel.h"
#include "gui/window_context.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// Removable volumes to send files to: removable devices and what the desktop mounts under /media
// and /run/media.
std::vector<std::string> RemovableMounts() {
  std::vector<std::string> out;
  for (const TMountInfo& m : ReadMounts()) {
    const std::string& p = m.MountPoint;
    // rfind with position 0 is a prefix test. The slash at the end of each prefix keeps out
    // "/media" itself and names such as "/mediastore".
    const bool media = p.rfind("/media/", 0) == 0 || p.rfind("/run/media/", 0) == 0;
    // A device mounted twice at one place is listed once; the order is that of ReadMounts.
    if ((m.Kind == TDriveKind::Removable || media) && std::find(out.begin(), out.end(), p) == out.end())
      out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<TMenuEntry> TFileActions::ResultsMenuEntries(const TResultsMenuState& s) {
  // `change` covers what alters files and is off during a run, while opening and clipboard items
  // need only a selection. With two rows and no run, the locate items are hidden, rename is shown
  // disabled and compare appears. The names must match those in `actions_`, except "-" and
  // "menuSendTo", which ShowResultsMenu treats itself.
  const bool any = s.Selected > 0, one = s.Selected == 1, change = any && !s.Busy;
  return {
      {"ActionOpen", true, any},
      {"ActionOpenInEditor", true, any},
      {"ActionLocate", one, one},
      {"ActionLocateInLodexa", one, one},
      {"ActionTerminalHere", one, one},
      {"ActionProperties", true, any},
      {"-"},
      {"ActionCopyFiles", true, change},
      {"ActionMoveFiles", true, change},
      {"ActionRename", true, one && !s.Busy},
      {"ActionDeleteFiles", true, change},
      {"ActionDeletePermanently", true, change},
      {"-"},
      {"ActionClipboardCopy", true, any},
      {"ActionClipboardCut", true, any},
      {"ActionCopyFilenames", true, any},
      {"menuSendTo", true, change},
      {"-"},
      {"ActionCompare", s.Selected == 2, s.Selected == 2},
      {"ActionDeleteFromCatalog", s.DatabaseOpen, change},
  };
}

TFileActions::TFileActions(TWindowContext& ctx, TResultsPanel& results, TFileOperationHost& host, QWidget* window,
                           std::unique_ptr<IFileOps> fileOps)
    : QObject(window), ctx_(ctx), results_(results), window_(window), fileOps_(std::move(fileOps)) {
  // The default is made before `*fileOps_` is handed to the commands. The class declares
  // `fileOps_` ahead of `commands_`, so it is also destroyed after them.
  if (!fileOps_) fileOps_ = MakeDesktopFileOps();
  commands_ = std::make_unique<TFileCommands>(ctx_.State, ctx_.Db, ctx_.Prompter, ctx_.Desktop, *fileOps_);
  pages_ = new TFilePages(ctx_, host, *commands_, window);
  connect(pages_, &TFilePages::EntriesChanged, this, [this] {
    results_.RepaintAll();
    emit EntriesChanged();
  });
  connect(pages_, &TFilePages::ViewShrank, this, [this] {
    // The list keeps its scroll position and the focus its row, clamped to the shorter list.
    QTableView* view = results_.View();
    // Both values are read before ReplaceView, which changes the rows they refer to.
    const int scroll = view->verticalScrollBar()->value();
    const int focusRow = view->currentIndex().row();
    results_.ReplaceView(ctx_.State.ViewEntries.ToVector());
    const int rows = results_.Model()->rowCount();
    view->verticalScrollBar()->setValue(std::min(scroll, view->verticalScrollBar()->maximum()));
    // With focus on row 9 and 5 rows left, the focus goes to row 4; with no current row, -1
    // becomes 0. An empty list is skipped, as the clamp would get an upper bound below its lower
    // one. NoUpdate moves the focus without selecting the row.
    if (rows > 0)
      view->selectionModel()->setCurrentIndex(results_.Model()->index(std::clamp(focusRow, 0, rows - 1), 1),
                                              QItemSelectionModel::NoUpdate);
    results_.RefreshViewStatistics();
    emit EntriesChanged();
  });

  // Text after a tab is only displayed as the key; it registers no shortcut. Those keys work in
  // the list alone, through eventFilter, so Del or Enter keeps its meaning in the window's other
  // fields. Keys given as the last argument are real shortcuts of the window.
  MakeAction("Open / Execute\tEnter", "ActionOpen", &TFileActions::Open);
  MakeAction("Open in text editor\tF3", "ActionOpenInEditor", &TFileActions::OpenInEditor);
  MakeAction("Open File Location", "ActionLocate", &TFileActions::Locate, "Ctrl+E");
  MakeAction("Open File Location (Lodexa)", "ActionLocateInLodexa", &TFileActions::LocateInLodexa, "Ctrl+Shift+Return");
  MakeAction("Command prompt here", "ActionTerminalHere", &TFileActions::TerminalHere);
  MakeAction("Properties\tAlt+Enter", "ActionProperties", &TFileActions::Properties);
  MakeAction("Copy Files...", "ActionCopyFiles", &TFileActions::CopyFiles, "Ctrl+Shift+C");
  MakeAction("Move Files...", "ActionMoveFiles", &TFileActions::MoveFiles, "Ctrl+Shift+M");
  MakeAction("Rename File\tF2", "ActionRename", &TFileActions::Rename);
  MakeAction("Delete Files...\tDel", "ActionDeleteFiles", &TFileActions::DeleteFiles);
  MakeAction("Delete Permanently...", "ActionDeletePermanently", &TFileActions::DeletePermanently, "Shift+Del");
  // Copy and cut share one method with a flag, which MakeAction's slot type cannot pass, so they
  // are connected here.
  QAction* copy = MakeAction("Copy", "ActionClipboardCopy", nullptr);
  connect(copy, &QAction::triggered, this, [this] { ClipboardCopy(false); });
  QAction* cut = MakeAction("Cut", "ActionClipboardCut", nullptr);
  connect(cut, &QAction::triggered, this, [this] { ClipboardCopy(true); });
  MakeAction("Compare files", "ActionCompare", &TFileActions::Compare);

  // Keys of the list itself (the window's menu keys are on the actions).
  QTableView* view = results_.View();
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, &TFileActions::ShowResultsMenu);
  connect(view, &QAbstractItemView::doubleClicked, this, [this] {
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
      Properties();
    else
      Open();
  });
  // Puts the list's keys before eventFilter ahead of the view's own handling.
  view->installEventFilter(this);
}

// Defined here because the header only forward-declares TFileCommands, and unique_ptr needs the
// complete type to delete it.
TFileActions::~TFileActions() = default;

QAction* TFileActions::MakeAction(const QString& text, const char* name, void (TFileActions::*slot)(),
                                  const char* keys) {
  auto* a = Named(new QAction(text, window_), name);
  if (keys) a->setShortcut(QKeySequence(keys));
  if (slot) connect(a, &QAction::triggered, this, slot);
  // Adding the action to the window makes its shortcut work even while no menu contains it.
  window_->addAction(a);
  actions_.emplace_back(name, a);
  return a;
}

void TFileActions::SetSharedActions(QAction* copyFilenames, QAction* deleteFromCatalog) {
  // These belong to the window and are only registered under their names. Until this is called the
  // pop-up leaves both out, as it finds no match for them.
  actions_.emplace_back("ActionCopyFilenames", copyFilenames);
  actions_.emplace_back("ActionDeleteFromCatalog", deleteFromCatalog);
}

void TFileActions::AddMenuItems(QMenu* edit, QAction* after) {
  QAction* before = nullptr;
  const QList<QAction*> items = edit->actions();
  const qsizetype at = items.indexOf(after);
  // `before` stays null when `after` is last or not in the menu, and Qt then appends at the end.
  if (at >= 0 && at + 1 < items.size()) before = items[at + 1];
  QAction* separator = edit->insertSeparator(before);
  // Each item goes in front of the separator, so the items keep the order of this list and the
  // separator closes the group. A menu of "after, X" becomes "after, Open ... Delete Permanently,
  // separator, X".
  for (const char* name : {"ActionOpen", "ActionLocate", "ActionCopyFiles", "ActionMoveFiles", "ActionRename",
                           "ActionDeleteFiles", "ActionDeletePermanently"})
    for (const auto& [n, a] : actions_)
      if (n == name) edit->insertAction(separator, a);
}

std::vector<TFileEntryX*> TFileActions::Selected() const { return ctx_.Selection.InViewOrder(ctx_.State.ViewEntries); }

std::vector<std::string> TFileActions::SelectedPaths() const {
  std::vector<std::string> paths;
  for (TFileEntryX* e : Selected()) paths.push_back(FullPath(*e));
  return paths;
}

TResultsMenuState TFileActions::MenuState() const {
  TResultsMenuState s;
  s.Selected = ctx_.Selection.Count();
  s.DatabaseOpen = ctx_.Db.DatabaseOpen;
  s.Busy = ctx_.Busy();
  return s;
}

QMenu* TFileActions::BuildSendToMenu(QMenu* parent) {
  auto* menu = Named(new QMenu("Send to", parent), "menuSendTo");
  // Mounts are read each time the pop-up is built, so a drive plugged in meanwhile appears in the
  // next one.
  const std::vector<std::string> drives = RemovableMounts();
  if (drives.empty()) {
    QAction* none = menu->addAction("No usb drives");
    none->setEnabled(false);
  }
  for (const std::string& d : drives) {
    // Qt takes a single "&" in a menu text as a mnemonic mark; doubling it shows the character.
    QAction* a = menu->addAction(QString(BytesToQString(d)).replace('&', "&&"));
    // The lambda holds its own copy of the mount point, since `drives` is gone by the time the
    // item is clicked. Busy is asked again because an operation may have started while the menu
    // was open.
    connect(a, &QAction::triggered, this, [this, d] {
      if (ctx_.Busy()) return;
      commands_->SendTo(SelectedPaths(), d);
    });
  }
  menu->addSeparator();
  QAction* any = Named(menu->addAction("Any folder..."), "ActionSendToFolder");
  connect(any, &QAction::triggered, this, &TFileActions::SendToFolder);
  return menu;
}

void TFileActions::ShowResultsMenu(const QPoint& pos) {
  QTableView* view = results_.View();
  const QModelIndex at = view->indexAt(pos);
  // A right click on a selected row keeps a multiple selection; on another row it selects that row
  // alone. A click below the last row changes nothing. This has to precede MenuState, which counts
  // the selected rows.
  if (at.isValid() && !view->selectionModel()->isRowSelected(at.row(), QModelIndex()))
    view->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (at.isValid()) view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  // A child of the window: it outlives a rebuild of the list.
  auto* menu = Named(new QMenu(window_), "ResultsPopupMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const TMenuEntry& e : ResultsMenuEntries(MenuState())) {
    // Separators go in even where all items after them are hidden; QMenu collapses doubled ones
    // and those at the ends.
    if (e.Name == "-") {
      menu->addSeparator();
      continue;
    }
    if (!e.Visible) continue;
    if (e.Name == "menuSendTo") {
      QMenu* sendTo = BuildSendToMenu(menu);
      sendTo->setEnabled(e.Enabled);
      menu->addMenu(sendTo);
      continue;
    }
    for (const auto& [n, a] : actions_)
      if (n == e.Name && a) {
        // The action is the same object that the Edit menu and the shortcut use, so disabling it
        // affects those too while the pop-up is open.
        a->setEnabled(e.Enabled);
        menu->addAction(a);
      }
  }
  connect(menu, &QMenu::aboutToHide, this, [this] {
    // The actions are enabled again for their keys, which check the selection themselves.
    for (const auto& [n, a] : actions_)
      if (a && n != "ActionDeleteFromCatalog") a->setEnabled(true);
  });
  // popup returns at once, unlike exec, so the menu has to live on the heap and the cleanup hangs
  // on aboutToHide.
  menu->popup(view->viewport()->mapToGlobal(pos));
}

bool TFileActions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  // The keypad's Enter carries KeypadModifier; without removing it, the comparison with NoModifier
  // would fail for that key.
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
  // The list's own keys: Enter opens, Shift+Enter locates, Alt+Enter shows the properties, Del
  // deletes to the trash, F2 renames, F3 opens in the editor, Ctrl+C / Ctrl+M copy / move, the menu
  // key or Shift+F10 opens the pop-up at the current row.
  std::function<void()> command;
  // The conditions exclude one another, so at most one command is set. Modifiers are compared as a
  // whole: Ctrl+Enter matches none of the three Enter cases and goes on to the view.
  if (enter && mods == Qt::NoModifier) command = [this] { Open(); };
  if (enter && mods == Qt::ShiftModifier) command = [this] { Locate(); };
  if (enter && mods == Qt::AltModifier) command = [this] { Properties(); };
  if (k->key() == Qt::Key_Delete && mods == Qt::NoModifier) command = [this] { DeleteFiles(); };
  if (k->key() == Qt::Key_F2 && mods == Qt::NoModifier) command = [this] { Rename(); };
  if (k->key() == Qt::Key_F3 && mods == Qt::NoModifier) command = [this] { OpenInEditor(); };
  if (k->key() == Qt::Key_C && mods == Qt::ControlModifier) command = [this] { CopyFiles(); };
  if (k->key() == Qt::Key_M && mods == Qt::ControlModifier) command = [this] { MoveFiles(); };
  if (k->key() == Qt::Key_O && mods == (Qt::ControlModifier | Qt::ShiftModifier)) command = [this] { Locate(); };
  if (k->key() == Qt::Key_Menu || (k->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    QTableView* view = results_.View();
    // The rectangle is invalid when there is no current row; the pop-up then opens near the
    // viewport's top left corner.
    const QRect r = view->visualRect(view->currentIndex());
    command = [this, p = r.isValid() ? r.center() : QPoint(10, 10)] { ShowResultsMenu(p); };
  }
  // False lets the view handle the key, for example the arrows. True keeps it from the view, whose
  // own Ctrl+C would otherwise run as well.
  if (!command) return false;
  command();
  return true;
}

// ---- Commands -------------------------------------------------------------------------------------------

void TFileActions::Open() {
  // An empty selection does nothing; Enter can arrive here with no row selected.
  const std::vector<std::string> paths = SelectedPaths();
  if (!paths.empty()) commands_->OpenFiles(paths);
}

void TFileActions::OpenInEditor() {
  const std::vector<std::string> paths = SelectedPaths();
  if (!paths.empty()) commands_->OpenInEditor(paths);
}

void TFileActions::LocateInLodexa() {
  const std::vector<std::string> paths = SelectedPaths();
  // This only announces the path, and only for a single file.
  if (paths.size() == 1) emit LocateInLodexaRequested(BytesToQString(paths[0]));
}

void TFileActions::Locate() {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.size() != 1) return;
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as present and is
  // shown itself.
  if (::lstat(paths[0].c_str(), &st) == 0) {
    ctx_.Desktop.ShowItems(paths);
    return;
  }
  // Gone: its folder, as far as it is there.
  ctx_.Desktop.OpenWithAssociatedProgram(Selected().front()->Path());
}

void TFileActions::TerminalHere() {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.size() != 1) return;
  // A selected folder is opened itself, a file by the folder that holds it. front() is valid
  // because exactly one row is selected at this point.
  ctx_.Desktop.OpenTerminal(DirectoryExists(paths[0]) ? paths[0] : Selected().front()->Path());
}

void TFileActions::Properties() {
  const std::vector<std::string> paths = SelectedPaths();
  if (!paths.empty()) ctx_.Desktop.ShowItemProperties(paths);
}

void TFileActions::Rename() {
  const std::vector<TFileEntryX*> entries = Selected();
  // F2 comes here whatever the selection, so the pop-up's condition of one row and no run is
  // repeated.
  if (entries.size() != 1 || ctx_.Busy()) return;
  pages_->OpenRename(entries.front());
}

void TFileActions::CopyFiles() {
  if (ctx_.Busy()) return;
  pages_->OpenTransfer(TFilePages::TTransfer::Copy, Selected());
}

void TFileActions::MoveFiles() {
  if (ctx_.Busy()) return;
  pages_->OpenTransfer(TFilePages::TTransfer::Move, Selected());
}

void TFileActions::SendToFolder() {
  if (ctx_.Busy()) return;
  pages_->OpenTransfer(TFilePages::TTransfer::Copy, Selected(), true);
}

void TFileActions::DeleteFiles() {
  if (ctx_.Busy()) return;
  // The flag separates the two deletions: false is the trash, true in DeletePermanently removes
  // for good.
  pages_->OpenDelete(Selected(), false);
}

void TFileActions::DeletePermanently() {
  if (ctx_.Busy()) return;
  pages_->OpenDelete(Selected(), true);
}

void TFileActions::ClipboardCopy(bool cut) {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty()) return;
  // There is no Busy check, in line with the pop-up, which offers copy and cut during a run as
  // well.
  ctx_.Desktop.SetClipboardFiles(paths, cut);
  // One copied path reads "1 file copied to clipboard", three cut ones "3 files cut to clipboard".
  const QString text = QString("%1 %2 %3 to clipboard")
                           .arg(paths.size())
                           .arg(paths.size() == 1 ? "file" : "files")
                           .arg(cut ? "cut" : "copied");
  ctx_.Prompter.ShowHint(QStringToBytes(text));
}

// The paths are passed on in view order, whatever their number; the pop-up shows this item only
// for exactly two rows.
void TFileActions::Compare() { commands_->Compare(SelectedPaths()); }

}  // namespace lodexa
