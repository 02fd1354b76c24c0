// Acting on what was found, as a user does from the results list: the pop-up menu and what it
// offers for a selection, the keys, rename, copy and move (flat and keeping the folders), delete
// to the trash, open with the extension question, locate, the clipboard and compare. The trash is
// the data folder of this run (the test main points XDG_DATA_HOME there). Runs offscreen.
#include "form_main.h"

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QtTest>
#include <filesystem>

#include "app/desktop_services.h"
#include "app/file_commands.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/fileops/file_actions.h"
#include "gui/results/results_model.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {
// Milliseconds. It is only an upper bound: the spy's wait returns as soon as the signal arrives,
// so a passing test does not take this long.
constexpr int kWait = 20000;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Every lstat
// failure reads as "not there", a denied folder included.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

// Every test starts from a fresh folder and window with a search already finished, so its rows are
// there to select. Prompts are answered from prompter_->Answers, which must be filled before the
// action that asks. Desktop actions are read back from desktop_->Calls.
class FileOpsWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  std::string D(const std::string& rel) { return dir_->Path() + "/" + rel; }
  QTableView* List() { return Find<QTableView>("lvMainResults"); }
  // Searches src only, so what a test puts in dest never becomes a row through a search.
  void Search(const QString& filename) {
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path() + "/src"));
    // The spy must exist before the click, or a signal sent early would be missed.
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    // A QVERIFY that fails in a helper marks the test failed but returns only from the helper; the
    // calling test runs on.
    QVERIFY(done.wait(kWait));
  }
  // Matches the bare file name, not the path, and returns the first hit. The names written by init
  // are unique, which keeps this unambiguous.
  int RowOf(const std::string& name) {
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r)
      if (std::string(m->EntryAt(r)->Filename()) == name) return r;
    return -1;
  }
  // Null when no row has the name. Look the entry up again after an operation that changes the
  // list, as the rows may have moved.
  TFileEntryX* EntryNamed(const std::string& name) {
    const int r = RowOf(name);
    return r < 0 ? nullptr : w_->ResultsModel()->EntryAt(r);
  }
  // Selects the rows of `names` (and makes the first one current), as clicks would.
  void Select(const std::vector<std::string>& names) {
    QItemSelection sel;
    for (const std::string& n : names) {
      const int r = RowOf(n);
      QVERIFY2(r >= 0, n.c_str());
      // Spans columns 0 to 7 of the row, so the selection covers it the way a click on a row does.
      sel.select(w_->ResultsModel()->index(r, 0), w_->ResultsModel()->index(r, 7));
    }
    List()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row without touching the selection just made. `names` must not be
    // empty, since front() is read here.
    List()->selectionModel()->setCurrentIndex(w_->ResultsModel()->index(RowOf(names.front()), 1),
                                              QItemSelectionModel::NoUpdate);
    List()->setFocus();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(List(), Qt::Key(key), mods); }
  // The stack has a current page even while the panel is closed, so tests check PanelOpen as well
  // where it matters.
  QWidget* Page() { return Find<QStackedWidget>("pcFileOperation")->currentWidget(); }
  // isVisible is true only when all the parents are shown too, which is why init shows the window.
  bool PanelOpen() { return Find<TCaptionedPanel>("panelFileOperation")->isVisible(); }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    // Two folders with two files each: report.txt and notes.txt lie in different folders, which
    // the copy test needs to be offered the folder option.
    test::WriteFile(D("src/a/report.txt"), "report\n");
    test::WriteFile(D("src/a/photo.jpg"), "jpeg");
    test::WriteFile(D("src/b/notes.txt"), "notes\n");
    test::WriteFile(D("src/b/run.sh"), "#!/bin/sh\n");
    ::chmod(D("src/b/run.sh").c_str(), 0755);
    // dest exists from the start and dest/kept does not. A move into dest therefore takes one
    // answer, a copy into dest/kept two.
    test::MakeDirs(D("dest"));
    MakeWindow();
    w_->show();
    // The three patterns match the four files but not the folders a and b, which have no
    // extension.
    Search("*.txt;*.jpg;*.sh");
  }
  void cleanup() {
    // The window goes first, so it is never left working on a folder that has been removed.
    w_.reset();
    dir_.reset();
  }

  // Hidden and disabled are separate: with nothing selected ActionOpen stays visible but cannot be
  // used. The lists name only the entries that matter for a row, not the whole menu.
  void popupItemsFollowTheSelection_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("nothing selected") << 0 << false << false << QStringList{"ActionOpen", "ActionCopyFiles"}
                                      << QStringList{"ActionLocate", "ActionCompare", "ActionDeleteFromCatalog"}
                                      << QStringList{"ActionOpen", "ActionCopyFiles", "ActionRename", "menuSendTo"};
    QTest::newRow("one") << 1 << false << false
                         << QStringList{"ActionLocate", "ActionTerminalHere", "ActionRename", "ActionProperties"}
                         << QStringList{"ActionCompare", "ActionDeleteFromCatalog"} << QStringList{};
    QTest::newRow("two") << 2 << false << false << QStringList{"ActionCompare", "ActionOpen"}
                         << QStringList{"ActionLocate", "ActionTerminalHere"} << QStringList{"ActionRename"};
    QTest::newRow("three") << 3 << false << false << QStringList{"ActionOpen"}
                           << QStringList{"ActionCompare", "ActionLocate"} << QStringList{"ActionRename"};
    QTest::newRow("database") << 1 << true << false << QStringList{"ActionDeleteFromCatalog"} << QStringList{}
                              << QStringList{};
    // A running operation blocks what would change or copy files, while open and locate stay in
    // the menu.
    QTest::newRow("busy") << 1 << false << true << QStringList{"ActionOpen", "ActionLocate"} << QStringList{}
                          << QStringList{"ActionCopyFiles", "ActionMoveFiles", "ActionRename", "ActionDeleteFiles",
                                         "menuSendTo"};
  }
  // The entries are computed from a plain state value, so no selection in the window is needed to
  // try each case.
  void popupItemsFollowTheSelection() {
    QFETCH(int, selected);
    QFETCH(bool, database);
    QFETCH(bool, busy);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, disabled);
    TResultsMenuState state;
    state.Selected = size_t(selected);
    state.DatabaseOpen = database;
    state.Busy = busy;
    const std::vector<TMenuEntry> entries = TFileActions::ResultsMenuEntries(state);
    // Gives null for an unknown name. The checks below test for that first, so a misspelled or
    // removed entry fails instead of passing as hidden.
    auto entry = [&entries](const QString& name) -> const TMenuEntry* {
      for (const TMenuEntry& e : entries)
        if (QString::fromStdString(e.Name) == name) return &e;
      return nullptr;
    };
    for (const QString& n : visible) QVERIFY2(entry(n) && entry(n)->Visible, qPrintable(n));
    for (const QString& n : hidden) QVERIFY2(entry(n) && !entry(n)->Visible, qPrintable(n));
    for (const QString& n : disabled) QVERIFY2(entry(n) && !entry(n)->Enabled, qPrintable(n));
    // Everything neither hidden nor disabled above is usable when something is selected.
    if (selected > 0 && !busy)
      for (const TMenuEntry& e : entries)
        if (e.Name != "-" && e.Visible && !disabled.contains(QString::fromStdString(e.Name)))
          QVERIFY2(e.Enabled, e.Name.c_str());
  }

  void rightClickSelectsTheRowAndShowsThePopup() {
    // Starts with two other rows selected, to show that a right click outside the selection
    // replaces it: the count drops from 2 to 1.
    Select({"report.txt", "notes.txt"});
    const int row = RowOf("photo.jpg");
    // visualRect is in viewport coordinates, so the event goes to the viewport and its global
    // position is mapped from there.
    const QPoint at = List()->visualRect(w_->ResultsModel()->index(row, 1)).center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
    // sendEvent returns after the handler has run, so the menu can be checked at once, without
    // waiting.
    QApplication::sendEvent(List()->viewport(), &request);
    auto* menu = w_->findChild<QMenu*>("ResultsPopupMenu");
    QVERIFY(menu && menu->isVisible());
    QCOMPARE(w_->State().SelectedEntries.Count(), size_t(1));
    QCOMPARE(std::string(w_->State().SelectedEntries[0]->Filename()), std::string("photo.jpg"));
    QStringList names;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) names << a->objectName() + (a->menu() ? a->menu()->objectName() : "");
    QVERIFY(names.contains("ActionLocate"));
    QVERIFY(names.contains("menuSendTo"));
    QVERIFY(!names.contains("ActionCompare"));
    menu->close();
  }

  void renameWithF2() {
    Select({"report.txt"});
    Key(Qt::Key_F2);
    QVERIFY(PanelOpen());
    QCOMPARE(Page(), Find<QWidget>("tsRename"));
    auto* name = Find<QLineEdit>("edNewName");
    QCOMPARE(name->text(), QString("report.txt"));
    // The whole name is selected, extension included, so typing replaces all of it.
    QCOMPARE(name->selectedText(), QString("report.txt"));
    // The same name: nothing asked, nothing changed.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(prompter_->Questions.empty());
    name->setText("summary.txt");
    prompter_->Answers = {TPromptAnswer::Ok};
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(prompter_->Questions.back(),
             std::string("Are you sure you want to rename file\r\nreport.txt\r\nto\r\nsummary.txt?"));
    QVERIFY(!Exists(D("src/a/report.txt")));
    QVERIFY(Exists(D("src/a/summary.txt")));
    // The row carries the new name without another search.
    QVERIFY(EntryNamed("summary.txt"));
    QVERIFY(!PanelOpen());
  }

  void copyKeepingTheFoldersAndMoveFlat() {
    Select({"report.txt", "notes.txt"});
    Find<QAction>("ActionCopyFiles")->trigger();
    QCOMPARE(Page(), Find<QWidget>("tsCopyMove"));
    auto* retain = Find<QCheckBox>("cbRetainStructure");
    QVERIFY(retain->isVisible());  // two folders
    QVERIFY(Find<QPushButton>("bCopyFiles")->isVisible());
    QVERIFY(!Find<QPushButton>("bMoveFiles")->isVisible());
    // Keeps the part of each path below src: src/a/report.txt becomes dest/kept/a/report.txt.
    retain->setChecked(true);
    Find<QLineEdit>("edDestination")->setText(BytesToQString(D("dest/kept")));
    prompter_->Answers = {TPromptAnswer::Ok, TPromptAnswer::Ok};  // create the folder, then copy
    QTest::keyClick(Find<QLineEdit>("edDestination"), Qt::Key_Return);
    QVERIFY(Exists(D("dest/kept/a/report.txt")));
    QVERIFY(Exists(D("dest/kept/b/notes.txt")));
    QVERIFY(Exists(D("src/a/report.txt")));  // a copy keeps its source
    QVERIFY(!PanelOpen());

    // Move of one file, flat: the entry follows its file and is marked moved.
    Select({"notes.txt"});
    Key(Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(Page(), Find<QWidget>("tsCopyMove"));
    // A single file has only one folder, so there is no structure to keep and the option is not
    // offered.
    QVERIFY(!Find<QCheckBox>("cbRetainStructure")->isVisible());
    // The destination history offers the last destination.
    QVERIFY(Find<QListWidget>("lbDestinationHistory")->count() >= 1);
    Find<QLineEdit>("edDestination")->setText(BytesToQString(D("dest")));
    prompter_->Answers = {TPromptAnswer::Ok};
    QTest::mouseClick(Find<QPushButton>("bMoveFiles"), Qt::LeftButton);
    QVERIFY(!Exists(D("src/b/notes.txt")));
    QVERIFY(Exists(D("dest/notes.txt")));
    TFileEntryX* moved = EntryNamed("notes.txt");
    QVERIFY(moved);
    QCOMPARE(moved->GetAux(), kAuxMoved);
    // dest lies outside the searched folder, so this path can only come from the move updating the
    // entry.
    QCOMPARE(FullPath(*moved), D("dest/notes.txt"));
  }

  void deleteToTheTrash() {
    Select({"report.txt", "photo.jpg"});
    Key(Qt::Key_Delete);
    QCOMPARE(Page(), Find<QWidget>("tsDelete"));
    QCOMPARE(Find<QListWidget>("lbDeleteFiles")->count(), 2);
    // This question is answered with Yes, unlike rename, copy and move, which take Ok.
    prompter_->Answers = {TPromptAnswer::Yes};
    QTest::mouseClick(Find<QPushButton>("bDeleteFiles"), Qt::LeftButton);
    QCOMPARE(prompter_->Questions.back(), std::string("Are you sure you want to delete the selected files?"));
    QVERIFY(!Exists(D("src/a/report.txt")));
    QVERIFY(!Exists(D("src/a/photo.jpg")));
    // In the trash of this run's data folder, restorable.
    const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
    // The plain name holds only while the trash has no other report.txt; a second one would have
    // to be stored under a different name.
    QVERIFY(Exists(trash + "/files/report.txt"));
    QVERIFY(Exists(trash + "/info/report.txt.trashinfo"));
    // The rows left the list and the selection.
    QCOMPARE(RowOf("report.txt"), -1);
    QCOMPARE(RowOf("photo.jpg"), -1);
    QCOMPARE(w_->State().SelectedEntries.Count(), size_t(0));
    QVERIFY(!PanelOpen());
  }

  void openAsksAboutProgramsAndLocateShowsTheFile() {
    // A picture (a safe extension) opens without a question.
    Select({"photo.jpg"});
    Key(Qt::Key_Return);
    QVERIFY(prompter_->Questions.empty());
    QCOMPARE(desktop_->Calls.back(), "open " + D("src/a/photo.jpg"));
    // An executable script never runs without the question; Cancel leaves it.
    Select({"run.sh"});
    prompter_->Answers = {TPromptAnswer::Cancel};
    // Counted before the key press, so a refused open shows as an unchanged number of calls.
    const size_t calls = desktop_->Calls.size();
    Key(Qt::Key_Return);
    // One question in total: the picture opened above added none.
    QCOMPARE(prompter_->Questions.size(), size_t(1));
    QVERIFY(prompter_->Questions.back().find("Extensions (not in safe list): .sh") != std::string::npos);
    QCOMPARE(desktop_->Calls.size(), calls);
    // Shift+Enter shows it in the file manager; the clipboard gets the files.
    Key(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(desktop_->Calls.back(), "show " + D("src/b/run.sh"));
    Find<QAction>("ActionClipboardCut")->trigger();
    QCOMPARE(desktop_->Calls.back(), "cut " + D("src/b/run.sh"));
  }

  void compareNeedsTwoFiles() {
    desktop_->Programs = {{"meld", "/usr/bin/meld"}};
    Select({"report.txt"});
    // Triggering the action directly bypasses the menu, which hides Compare for one file, so this
    // reaches the action's own check.
    Find<QAction>("ActionCompare")->trigger();
    QCOMPARE(prompter_->Messages.back(), std::string("You must have 2 files selected"));
    Select({"report.txt", "notes.txt"});
    Find<QAction>("ActionCompare")->trigger();
    // rfind with position 0 is a prefix test. The two paths are then looked for separately, so
    // their order is not fixed here.
    QVERIFY(desktop_->Calls.back().rfind("run ", 0) == 0);
    QVERIFY(desktop_->Calls.back().find(D("src/a/report.txt")) != std::string::npos);
    QVERIFY(desktop_->Calls.back().find(D("src/b/notes.txt")) != std::string::npos);
  }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output has to be included after the class
// definition.
LODEXA_WINDOW_TEST_MAIN(FileOpsWindowTest)
#include "fileops_window_test.moc"
