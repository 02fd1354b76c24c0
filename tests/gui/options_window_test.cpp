// The options as a user meets them: the panel with its pages, OK writing the settings file and the
// panels following it, Cancel keeping the edits for the exit, the lock against a second holder (in
// this process and in another), the reload when another process wrote the file, the directory
// groups with their dialog and menus, and a damaged settings file. Runs offscreen.
#include "form_main.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "app/app_settings.h"
#include "app/file_commands.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/bottom/preview_panel.h"
#include "gui/bottom/thumbnails_page.h"
#include "gui/fileops/file_actions.h"
#include "gui/options/options_panel.h"
#include "gui/results/results_model.h"
#include "platform/folders.h"
#include "results/sort.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

// Drives a main window against a settings file in a fresh temporary directory. The tests work the
// controls by object name, then compare the window's state, the file as a separate
// TAppSettingsFile reads it, and the messages, questions and hints gathered by the fixture's
// prompter_. init() builds and shows a window before each test; tests that need a prepared file
// drop that window, write the file and build another. Answers and Inputs must be queued before the
// step that asks, and checks by index or count depend on what was recorded earlier in the same
// test.
class OptionsWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  std::string SettingsPath() const { return *dir_ / "lodexa.ini"; }
  // Loads from disk through its own TAppSettingsFile, so the result shows what was really written
  // and not what the window holds in memory. A load problem is only logged; the caller's
  // comparisons decide whether the test fails.
  TAppSettings FileSettings() {
    TAppSettings s;
    const std::string problem = TAppSettingsFile(SettingsPath()).Load(s);
    if (!problem.empty()) qWarning("%s", problem.c_str());
    return s;
  }
  // The caption becomes part of the object name: "Shell Options" triggers "ActionOptions_Shell
  // Options", so spelling and case must match the action. It does not check that the panel opened,
  // because some tests expect a refusal; they ask PanelShown() afterwards.
  void OpenPage(const char* caption) {
    Find<QAction>((std::string("ActionOptions_") + caption).c_str())->trigger();
  }
  bool PanelShown() { return w_->Options().Panel()->isVisible(); }
  // One 5 MiB file in the results list.
  void ListOneBigFile() {
    TRunState& state = w_->State();
    const std::string* path = state.AllEntries.InternPath(dir_->Path() + "/");
    // AllEntries holds the entry and the view only points at it. The size is 5,242,880 bytes,
    // which SizeCell() shows as "5.00 MB", or as "5,120.00 kb" (5,242,880 / 1024) once the size
    // option is on.
    std::vector<TFileEntryX*> view{&state.AllEntries.Append("big.bin", path, 5 * 1048576, 45000, 45000, kAttrArchive)};
    state.ViewEntries.Assign(view);
    // ResetRows() gets only a count, so ViewEntries has to hold the rows before the model
    // announces them.
    w_->ResultsModel()->ResetRows(view.size());
  }
  QString SizeCell() { return w_->ResultsModel()->index(0, kSortSize).data(Qt::DisplayRole).toString(); }
  // Captions come back raw, with '&' still doubled where the menu escapes it, and a separator
  // appears as "-", so one list comparison covers order and grouping too.
  QStringList GroupMenuCaptions(const char* button) {
    QStringList out;
    for (QAction* a : Find<QToolButton>(button)->menu()->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
  }
  // A child process takes the options lock and holds it until told to go; returns its pid.
  pid_t HoldLockInChild(int& release) {
    // "up" carries the child's one-byte result to the parent, "down" carries the order to let go
    // back to the child.
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) qFatal("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      TSettingsLock lock;
      std::string error;
      const char ok = lock.TryLock(dir_->Path(), error) ? 'y' : 'n';
      if (write(up[1], &ok, 1) != 1) _exit(3);
      char c;
      // The child blocks here with the lock held. It leaves through _exit() so that it does not
      // run the exit handlers or destructors inherited from the test process.
      if (read(down[0], &c, 1) != 1) _exit(3);
      _exit(0);
    }
    char ok = 0;
    // Waiting for the child's byte guarantees that the lock is held before the test goes on;
    // without it the test could reach the lock first.
    if (read(up[0], &ok, 1) != 1 || ok != 'y') qFatal("the child could not lock");
    close(up[0]);
    close(up[1]);
    close(down[0]);
    // The caller now owns this end: it has to write one byte, close it and wait for the returned
    // pid.
    release = down[1];
    return pid;
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    // The directory comes first because SettingsPath() is built from it. It starts empty, so the
    // window opens with no settings file there.
    dir_ = std::make_unique<test::TempDir>();
    MakeWindow();
    w_->OpenSettings(SettingsPath());
    w_->show();
  }
  void cleanup() {
    // The window goes before the directory that holds its settings file.
    w_.reset();
    dir_.reset();
  }

  void menuOpensEveryPageInThePanel() {
    const std::pair<const char*, const char*> pages[] = {
        {"Directory groups", "tsDirectoryGroups"}, {"Safe Extensions", "tsSafeExtensions"},
        {"Listing Options", "tsListingOptions"},   {"Shell Options", "tsShellOptions"},
        {"External Tools", "tsExternalTools"},     {"Advanced Options", "tsAdvancedOptions"}};
    auto* stack = Find<QStackedWidget>("pcOptions");
    for (const auto& [caption, page] : pages) {
      // The menu action spells this one with a small "e", unlike its caption in the table, so the
      // name cannot be built from the caption alone.
      const std::string action = std::string("ActionOptions_") +
                                 (std::string(caption) == "Safe Extensions" ? "Safe extensions" : caption);
      Find<QAction>(action.c_str())->trigger();
      QVERIFY(PanelShown());
      QCOMPARE(stack->currentWidget()->objectName(), QString(page));
      QVERIFY(Find<QTreeWidget>("tvOptions")->isVisibleTo(w_->Options().Panel()));
    }
    QCOMPARE(w_->Options().Panel()->Caption(), QString("Lodexa Options"));
    QCOMPARE(w_->Options().Panel()->size(), QSize(700, 500));
    QCOMPARE(Find<QTreeWidget>("tvOptions")->topLevelItemCount(), 7);
    QCOMPARE(Find<QTreeWidget>("tvOptions")->topLevelItem(6)->text(0), QString("_Advanced"));
    QTest::mouseClick(Find<QPushButton>("bCancelOptions"), Qt::LeftButton);
    QVERIFY(!PanelShown());
    QVERIFY(prompter_->Messages.empty());
  }

  // Tells apart the options that act at once from those that wait for OK, then follows each
  // accepted value into the file and into the part of the window that uses it.
  void okWritesTheFileAndThePanelsFollow() {
    ListOneBigFile();
    QCOMPARE(SizeCell(), QString("5.00 MB"));
    auto* view = Find<QTableView>("lvMainResults");
    QVERIFY(!view->isColumnHidden(kSortAttributes));
    OpenPage("Listing Options");
    Find<QCheckBox>("cbSizeInBytes")->setChecked(true);
    // Acts at once, before OK.
    QCOMPARE(SizeCell(), QString("5,120.00 kb"));
    Find<QCheckBox>("cbShowAttributesColumn")->setChecked(false);
    Find<QSpinBox>("ed_thumb_height")->setValue(222);
    Find<QComboBox>("edDirectorySorting")->setCurrentIndex(2);
    Find<QCheckBox>("cbSearch_PDF")->setChecked(true);
    Find<QLineEdit>("edTextEditorPath")->setText("kate");
    Find<QSpinBox>("edDateAfterHour")->setValue(6);
    // A check box on the page and an action in the menu share this object name; the type given to
    // Find() picks the one meant.
    QVERIFY(!Find<QAction>("cbSearch_PDF")->isChecked());  // the PDF flag waits for OK
    QVERIFY(!view->isColumnHidden(kSortAttributes));
    QTest::mouseClick(Find<QPushButton>("bAcceptOptions"), Qt::LeftButton);
    QVERIFY(!PanelShown());

    const TAppSettings s = FileSettings();
    QVERIFY(s.SizeInKb);
    QVERIFY(!s.ShowAttributesColumn);
    // An option the test never touched: saving must not disturb its neighbours.
    QVERIFY(s.ShowDateCreatedColumn);
    QCOMPARE(s.ThumbHeight, 222);
    QCOMPARE(s.DirectorySorting, 2);
    QVERIFY(s.SearchPdf);
    QCOMPARE(s.TextEditorPath, std::string("kate"));
    QCOMPARE(s.DateAfterHour, 0);  // not stored
    // The hour lives only in the running window: 6 here, while the settings just loaded from the
    // file have 0.
    QCOMPARE(w_->Options().Settings().DateAfterHour, 6);
    QVERIFY(view->isColumnHidden(kSortAttributes));
    QVERIFY(!view->isColumnHidden(kSortCreated));
    QVERIFY(Find<QAction>("cbSearch_PDF")->isChecked());
    QCOMPARE(w_->Preview().Thumbnails().ThumbnailHeight(), 222);
    QCOMPARE(w_->Files().Commands().Options.TextEditor, std::string("kate"));
    QCOMPARE(SizeCell(), QString("5,120.00 kb"));
    // The menu item changes the same option and the page shows it.
    Find<QAction>("cbSearch_PDF")->trigger();
    // The action was checked after OK, so one trigger turns it off, in the settings and on the
    // page alike.
    QVERIFY(!w_->Options().Settings().SearchPdf);
    QVERIFY(!Find<QCheckBox>("cbSearch_PDF")->isChecked());
  }

  void cancelKeepsTheEditsForTheExit() {
    OpenPage("Advanced Options");
    Find<QCheckBox>("cbClearCacheOnExit")->setChecked(true);
    QTest::mouseClick(Find<QPushButton>("bCancelOptions"), Qt::LeftButton);
    // Neither the tick nor Cancel writes anything; the edit stays in memory until
    // SaveSettingsIfChanged() below stores it.
    QVERIFY(!FileExists(SettingsPath()));
    // The lock went with the panel.
    TSettingsLock other;
    std::string error;
    QVERIFY(other.TryLock(dir_->Path(), error));
    other.Unlock();
    QVERIFY(w_->SaveSettingsIfChanged());
    QVERIFY(FileSettings().ClearCacheOnExit);
  }

  void aSecondHolderIsRefused() {
    // Another holder in this process.
    {
      // The block ends this holder's life before the child tries to lock. If the lock were still
      // held, the child would report failure and HoldLockInChild() would stop the run.
      TSettingsLock other;
      std::string error;
      QVERIFY(other.TryLock(dir_->Path(), error));
      OpenPage("Listing Options");
      QVERIFY(!PanelShown());
      QCOMPARE(prompter_->Messages.size(), size_t(1));
      QCOMPARE(prompter_->Messages[0], std::string("Another instance of the lodexa options is already open."));
    }
    // Another process.
    int release = -1;
    const pid_t child = HoldLockInChild(release);
    OpenPage("Shell Options");
    QVERIFY(!PanelShown());
    QCOMPARE(prompter_->Messages.size(), size_t(2));
    QCOMPARE(prompter_->Messages[1], std::string("Another instance of the lodexa options is already open."));
    const char go = 'g';
    QCOMPARE(write(release, &go, 1), ssize_t(1));
    close(release);
    int status = 0;
    // Waiting for the child to end makes sure its lock is gone before the page is opened again;
    // the byte alone only tells it to leave.
    waitpid(child, &status, 0);
    OpenPage("Shell Options");
    QVERIFY(PanelShown());
    // While this window has the panel open, the other process is refused.
    const pid_t pid = fork();
    if (pid == 0) {
      TSettingsLock lock;
      std::string error;
      // The exit code carries the result: 0 for a lock obtained, 1 for a refusal with the expected
      // message, 2 for another error. Only 1 passes.
      _exit(lock.TryLock(dir_->Path(), error) ? 0 : error == kOptionsLockedMessage ? 1 : 2);
    }
    waitpid(pid, &status, 0);
    QCOMPARE(WEXITSTATUS(status), 1);
  }

  void anotherWriterIsReloadedOnActivation() {
    ListOneBigFile();
    w_->OnApplicationActivated();
    QVERIFY(prompter_->Hints.empty());  // nothing changed yet
    TAppSettingsFile other(SettingsPath());
    TAppSettings s;
    // Loading first lets the second writer start from the current settings, as another process
    // would, and then change just two of them.
    other.Load(s);
    s.SizeInKb = true;
    s.DirectoryGroups = {{"4", "Shared", "/srv/a; /srv/b;"}};
    std::string error;
    QVERIFY(other.Save(s, error));
    w_->OnApplicationActivated();
    QCOMPARE(prompter_->Hints, std::vector<std::string>{"settings changed. reloading"});
    QCOMPARE(SizeCell(), QString("5,120.00 kb"));
    QVERIFY(Find<QCheckBox>("cbSizeInBytes")->isChecked());
    QVERIFY(GroupMenuCaptions("bDirectoryGroups").contains("Shared"));
    w_->OnApplicationActivated();
    // The count stays at one because the window has already taken in this version of the file; a
    // second hint would mean it reloads on each activation.
    QCOMPARE(prompter_->Hints.size(), size_t(1));  // read once
    // Having read it, this window has nothing of its own to write back.
    const std::string before = test::ReadFile(SettingsPath());
    s.ThumbHeight = 99;
    // No activation follows this write, so the window first learns of it when the options are
    // opened.
    QVERIFY(other.Save(s, error));
    const std::string theirs = test::ReadFile(SettingsPath());
    // Proves that the two versions differ; otherwise the comparison at the end could pass even if
    // the window had written its older settings back.
    QVERIFY(before != theirs);
    // Opening the options now asks whether to load them.
    prompter_->Answers.push_back(TPromptAnswer::Yes);
    OpenPage("Listing Options");
    QCOMPARE(prompter_->Questions.back(), std::string("Another instance has already modified the settings. Load new settings?"));
    QCOMPARE(Find<QSpinBox>("ed_thumb_height")->value(), 99);
    QTest::mouseClick(Find<QPushButton>("bCancelOptions"), Qt::LeftButton);
    QVERIFY(w_->SaveSettingsIfChanged());
    // SaveSettingsIfChanged() returns true although the file is untouched: true also covers having
    // nothing to write.
    QCOMPARE(test::ReadFile(SettingsPath()), theirs);
  }

  void directoryGroupsDialogAndMenus() {
    OpenPage("Directory groups");
    auto* list = Find<QTreeWidget>("lvDirectoryGroups");
    QVERIFY(!Find<QPushButton>("bEditGroup")->isEnabled());
    QVERIFY(!Find<QPushButton>("bDeleteGroup")->isEnabled());
    // The dialog refuses an empty name and an empty list, then adds the group.
    int runs = 0;
    // This hook takes the place of running the dialog, so the test plays the user inside it. An
    // early return on acceptance means a dialog that wrongly accepts empty input shows up as
    // missing messages below.
    w_->Options().RunGroupDialog = [&](TDirectoryGroupDialog& d) {
      ++runs;
      d.TryAccept();
      // The cast keeps the lambda's return type int on every path; a bare QDialog::Accepted would
      // be an enum and clash with the int from d.result().
      if (d.result() == QDialog::Accepted) return int(QDialog::Accepted);
      d.findChild<QLineEdit*>("edGroupName")->setText("Work & Play");
      d.TryAccept();
      if (d.result() == QDialog::Accepted) return int(QDialog::Accepted);
      d.AddPath("/data/a;b");
      // The same directory again, apart from outer spaces and letter case. It is refused as a
      // duplicate and gives the third message, so just two paths are stored.
      d.AddPath(" /DATA/A;B ");
      d.AddPath("/home/ü");
      d.TryAccept();
      return d.result();
    };
    QTest::mouseClick(Find<QPushButton>("bAddGroup"), Qt::LeftButton);
    QCOMPARE(runs, 1);
    QCOMPARE(prompter_->Messages,
             (std::vector<std::string>{"Please type a name for the directory group",
                                       "Please specify at least one directory or disk snapshot",
                                       "Directory or snapshot already exists"}));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("1"));
    // The paths are joined with '|' here, where one of them contains a ';'. In
    // groupFromListedPaths(), where none does, the stored separator is ';'.
    QCOMPARE(list->topLevelItem(0)->text(2), BytesToQString("/data/a;b| /home/ü|"));
    // Both menus list it; choosing it fills the Directory field of that side.
    const QStringList expected = {"Local drives", "All drives", "Local drives (cached)", "Work && Play", "-", "Clear",
                                  "Customize"};
    QCOMPARE(GroupMenuCaptions("bDirectoryGroups"), expected);
    QCOMPARE(GroupMenuCaptions("bDirectoryGroups_x"), expected);
    // The object name keeps the single '&' of the group's name; only the visible caption doubles
    // it, since Qt would otherwise take it as a shortcut marker.
    Find<QToolButton>("bDirectoryGroups")->menu()->findChild<QAction*>("ActionGroup_Work & Play")->trigger();
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), BytesToQString("/data/a;b| /home/ü|"));
    // Each menu belongs to one side, so the other side's field has to stay empty.
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit_x")->text(), QString());

    // Edit: the dialog opens with the lines split back.
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(Find<QPushButton>("bEditGroup")->isEnabled());
    QString shown;
    w_->Options().RunGroupDialog = [&](TDirectoryGroupDialog& d) {
      // Copied out while the dialog exists; the comparison follows after the click returns.
      shown = d.findChild<QPlainTextEdit*>("edGroupPaths")->toPlainText();
      d.findChild<QLineEdit*>("edGroupName")->setText("Renamed");
      d.TryAccept();
      return d.result();
    };
    QTest::mouseClick(Find<QPushButton>("bEditGroup"), Qt::LeftButton);
    QCOMPARE(shown, BytesToQString("/data/a;b\n/home/ü\n"));
    // Still one row: editing replaces the group instead of adding a second one, and the stored
    // group below keeps the number "1".
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), QString("Renamed"));
    QVERIFY(GroupMenuCaptions("bDirectoryGroups").contains("Renamed"));

    // Stored by OK; read back by a new window.
    QTest::mouseClick(Find<QPushButton>("bAcceptOptions"), Qt::LeftButton);
    QCOMPARE(FileSettings().DirectoryGroups,
             (std::vector<TDirectoryGroup>{{"1", "Renamed", "/data/a;b| /home/ü|"}}));

    // Delete asks; No keeps it, Yes removes it.
    OpenPage("Directory groups");
    list->setCurrentItem(list->topLevelItem(0));
    // Used in order: the first click on Delete gets No, the second gets Yes.
    prompter_->Answers = {TPromptAnswer::No, TPromptAnswer::Yes};
    QTest::mouseClick(Find<QPushButton>("bDeleteGroup"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(prompter_->Questions.back(), std::string("Are you sure you want to delete the directory group Renamed?"));
    QTest::mouseClick(Find<QPushButton>("bDeleteGroup"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(!GroupMenuCaptions("bDirectoryGroups").contains("Renamed"));
    QTest::mouseClick(Find<QPushButton>("bCancelOptions"), Qt::LeftButton);

    // "Customize" opens the groups page without the navigation tree.
    Find<QToolButton>("bDirectoryGroups_x")->menu()->findChild<QAction*>("ActionCustomizeGroups")->trigger();
    QVERIFY(PanelShown());
    QCOMPARE(Find<QStackedWidget>("pcOptions")->currentWidget()->objectName(), QString("tsDirectoryGroups"));
    // isVisibleTo() asks whether the tree itself is hidden within the panel.
    // menuOpensEveryPageInThePanel() expects the opposite for pages opened from the menu.
    QVERIFY(!Find<QTreeWidget>("tvOptions")->isVisibleTo(w_->Options().Panel()));
  }

  void groupFromListedPaths() {
    Find<QLineEdit>("edtDirectoryEdit")->setText("/srv/one; /srv/two");
    Find<QToolButton>("bPathEditor")->click();
    // The spaces around the name are trimmed before it is stored, as the group "Listed" below
    // shows.
    prompter_->Inputs.push_back("  Listed  ");
    // Emitting the label's signal stands for a click on its link.
    emit Find<QLabel>("HTLabelx_CreateGroup")->linkActivated("#");
    QCOMPARE(prompter_->Questions.back(), std::string("Enter a name for the new group"));
    QCOMPARE(prompter_->Messages.back(), std::string("Your group has been created"));
    // The field's text "/srv/one; /srv/two" is stored with a closing ';'.
    QCOMPARE(w_->Options().Settings().DirectoryGroups,
             (std::vector<TDirectoryGroup>{{"1", "Listed", "/srv/one; /srv/two;"}}));
    QVERIFY(GroupMenuCaptions("bDirectoryGroups").contains("Listed"));
    // A cancelled name stores nothing.
    emit Find<QLabel>("HTLabelx_CreateGroup")->linkActivated("#");
    // The only queued input was used up by the first group, so this second request got no name and
    // the count stays at one.
    QCOMPARE(w_->Options().Settings().DirectoryGroups.size(), size_t(1));
  }

  void damagedFileStartsWithDefaultsAndIsKept() {
    // The window from init() has already opened its settings, so it is dropped and a new one meets
    // the damaged file.
    w_.reset();
    const std::string damaged = "[cbSizeInBytes.Checked]\r\n>perhaps\r\n[ed_thumb_height.Value]\r\n>120.00000\r\n";
    test::WriteFile(SettingsPath(), damaged);
    MakeWindow();
    w_->OpenSettings(SettingsPath());
    QCOMPARE(prompter_->Messages.size(), size_t(1));
    // The message has to name the key whose value could not be read.
    QVERIFY(QString::fromStdString(prompter_->Messages[0]).contains("cbSizeInBytes.Checked"));
    QVERIFY(!w_->Options().Settings().SizeInKb);
    QCOMPARE(w_->Options().Settings().ThumbHeight, 120);
    QVERIFY(w_->SaveSettingsIfChanged());
    // With no option changed, the save reports success and leaves the damaged file byte for byte
    // as it was.
    QCOMPARE(test::ReadFile(SettingsPath()), damaged);
    // One real change is enough for the next save to replace the file with a readable one.
    Find<QAction>("cbSearch_DOC_XLS")->trigger();
    QVERIFY(w_->SaveSettingsIfChanged());
    QVERIFY(FileSettings().SearchOffice);
    QCOMPARE(FileSettings().ThumbHeight, 120);
  }

  void resultsFilterAtStartFollowsItsOption() {
    // Each round writes the option to the file, saves a session from one window, and reads both
    // back in a fresh window.
    for (const bool remember : {false, true}) {
      w_.reset();
      const std::string session = *dir_ / "lodexa.Session.ini";
      TAppSettings s;
      s.RememberResultsFilter = remember;
      std::string error;
      QVERIFY(TAppSettingsFile(SettingsPath()).Save(s, error));
      MakeWindow();
      Find<QLineEdit>("edListViewFilter")->setText("mp3 -live");
      w_->OpenSession(session);
      QVERIFY(w_->SaveSession());
      w_.reset();
      MakeWindow();
      w_->OpenSettings(SettingsPath());
      // The settings are opened before the session, so the option is already known when the filter
      // text might be restored.
      w_->OpenSession(session);
      QCOMPARE(Find<QLineEdit>("edListViewFilter")->text(), remember ? QString("mp3 -live") : QString());
    }
  }

  void customColumnWidthsOnlyWhenTheOptionIsOn() {
    for (const bool on : {false, true}) {
      w_.reset();
      TAppSettings s;
      s.CustomColumnWidths = on;
      // The middle entry is not a number. Size comes after it, so the check for 77 shows that a
      // bad entry does not stop the ones that follow.
      s.ColumnWidths = "Filename=333::Path=abc::Size=77::";
      s.ShowDateCreatedColumn = false;
      std::string error;
      QVERIFY(TAppSettingsFile(SettingsPath()).Save(s, error));
      MakeWindow();
      w_->OpenSettings(SettingsPath());
      auto* view = Find<QTableView>("lvMainResults");
      // Comparing with "on" tests both directions: the width must be 333 with the option on and
      // something else with it off.
      QCOMPARE(view->columnWidth(kSortFilename) == 333, on);
      QCOMPARE(view->columnWidth(kSortSize) == 77, on);
      // Hiding a column does not depend on the widths option, so this holds in both rounds.
      QVERIFY(view->isColumnHidden(kSortCreated));
      // At exit the widths are taken over only with the option on.
      view->setColumnWidth(kSortPath, 411);
      QVERIFY(w_->SaveSettingsIfChanged());
      QCOMPARE(QString::fromStdString(FileSettings().ColumnWidths).contains("Path=411::"), on);
    }
  }
};

// The moc include has to follow the class, since Q_OBJECT stands in a .cpp file and the generated
// code needs the full definition.
LODEXA_WINDOW_TEST_MAIN(OptionsWindowTest)
#include "options_window_test.moc"
