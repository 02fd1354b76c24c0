// The criteria histories, search-parameters files, "New session", "locatefile" and the automation
// output of the window.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include "base/line_file.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/criteria/criteria_history_panel.h"
#include "gui/results/results_model.h"
#include "platform/folders.h"
#include "window_test_util.h"

namespace lodexa {
namespace {
// Upper bound in milliseconds for one search. QSignalSpy::wait returns as soon as the signal
// arrives, so only a run that never finishes uses up the full 20 seconds.
constexpr int kWait = 20000;
}  // namespace

// QtTest calls init and cleanup around each test slot, so every test starts with a new tree and
// window. Tests set the fields, send keys or start arguments, then check three kinds of outcome:
// the window's own state, the files it wrote, and the questions, messages and launches recorded by
// prompter_ and desktop_.
class HistoryWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  QLineEdit* Filename() { return Find<QLineEdit>("edtFilenameSubstring"); }
  QLineEdit* Directory() { return Find<QLineEdit>("edtDirectoryEdit"); }
  // Searches in whatever directory the field holds, which init sets to the root of the tree. The
  // spy is attached before the run starts, so the finish signal cannot be missed.
  void SearchFor(const QString& filename) {
    Filename()->setText(filename);
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->DiskSearch();
    QVERIFY(done.wait(kWait));
  }
  std::string HistoryFile() { return InSettings("lodexa_search_criteria.ini"); }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  // The expected counts depend on this tree: folder "a" holds two files and one subfolder, and
  // three names match *.txt when case is ignored. The history file is deleted before the window is
  // created, so entries pushed by an earlier test cannot change the line counts checked later.
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    test::WriteFile(d + "/a/one.txt", "one\n");
    test::WriteFile(d + "/a/Two.TXT", "two\n");
    test::WriteFile(d + "/a/deeper/three.txt", "three\n");
    ::unlink(HistoryFile().c_str());
    MakeWindow();
    w_->show();
    Directory()->setText(BytesToQString(d));
  }
  // Only the window is destroyed here; the old tree goes when the next init assigns a new one to
  // dir_.
  void cleanup() { w_.reset(); }

  void backAndForwardThroughThisSessionsSearches() {
    SearchFor("one.txt");
    SearchFor("[Tt]wo*");
    SearchFor("three.txt");
    // Qt matches window shortcuts only in the active window, so activation must be complete before
    // the first key is sent.
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    QTest::keyClick(w_.get(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(Filename()->text(), QString("[Tt]wo*"));
    QTest::keyClick(w_.get(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(Filename()->text(), QString("one.txt"));
    QTest::keyClick(w_.get(), Qt::Key_Left, Qt::AltModifier);  // the first: nothing changes
    QCOMPARE(Filename()->text(), QString("one.txt"));
    QTest::keyClick(w_.get(), Qt::Key_Right, Qt::AltModifier);
    QTest::keyClick(w_.get(), Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(Filename()->text(), QString("three.txt"));
    QTest::keyClick(w_.get(), Qt::Key_Right, Qt::AltModifier);  // the last
    QCOMPARE(Filename()->text(), QString("three.txt"));
    // Edited fields are kept: Back and then Forward come back to them.
    Filename()->setText(" edited ");
    QTest::keyClick(w_.get(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(Filename()->text(), QString("three.txt"));
    QTest::keyClick(w_.get(), Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(Filename()->text(), QString(" edited "));
    // Three searches gave three entries. Pressing Back with " edited " in the field stored it as
    // the fourth, after "three.txt", which is why Back showed "three.txt" and Forward could return
    // to the edit.
    QCOMPARE(w_->History()->Session().Entries().size(), size_t(4));
  }

  void pushAndBrowseAllSessions() {
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    Filename()->setFocus();
    // The last two values are the awkward ones: "[" also opens the markers in the history file,
    // and the outer spaces would be lost by any trimming.
    const QString values[] = {"*.txt", "[0-9]{4}", " spaced "};
    for (const QString& v : values) {
      Filename()->setText(v);
      QTest::keyClick(w_.get(), Qt::Key_Down, Qt::AltModifier);
    }
    // The file held *.txt, [0-9]{4}, " spaced ". Pushing *.txt again drops the first line and
    // appends it, so there are still three lines and *.txt is at index 2.
    Filename()->setText("*.txt");
    QTest::keyClick(w_.get(), Qt::Key_Down, Qt::AltModifier);  // moved to the end, not repeated
    std::vector<std::string> lines;
    QVERIFY(LoadTextLines(HistoryFile(), lines));
    QCOMPARE(lines.size(), size_t(3));
    QVERIFY(lines[2].find("[filename][-]*.txt[-]") != std::string::npos);

    // In the Directory field Alt+Down opens the group menu and pushes nothing.
    Directory()->setFocus();
    // A distinct value, so that an unwanted push would add a fourth line instead of being merged
    // with an existing one.
    Filename()->setText("not pushed");
    bool menuShown = false;
    // Queued before the key is sent, because a menu running its own event loop would keep keyClick
    // from returning until something closes it.
    QTimer::singleShot(200, [&menuShown] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        menuShown = true;
        popup->close();
      }
    });
    QTest::keyClick(w_.get(), Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(menuShown);
    QVERIFY(LoadTextLines(HistoryFile(), lines));
    QCOMPARE(lines.size(), size_t(3));

    QTest::keyClick(w_.get(), Qt::Key_Up, Qt::AltModifier);
    TCaptionedPanel* panel = Find<TCaptionedPanel>("panelSearchCriteriaList");
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->Caption(), QString("Select a set of search criteria"));
    auto* list = Find<QTableWidget>("lvSearchCriteria");
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->item(0, 1)->text(), QString("[0-9]{4}"));
    QCOMPARE(list->item(1, 1)->text(), QString(" spaced "));
    // Column 0 shows a number counted from 1, so row 2 reads "3".
    QCOMPARE(list->item(2, 0)->text(), QString("3"));

    // Ctrl+Down exchanges two rows and writes the new order.
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(list->item(1, 1)->text(), QString("[0-9]{4}"));
    QVERIFY(LoadTextLines(HistoryFile(), lines));
    // The value starts with "[": the file holds it in its exact form.
    QVERIFY(lines[1].find("[filename][-][=]%5B0-9]{4}[-]") != std::string::npos);
    // Del asks, and on Yes removes the row from the list and the file.
    prompter_->Answers = {TPromptAnswer::Yes};
    // After the exchange the order is " spaced ", [0-9]{4}, *.txt. Deleting row 0 removes " spaced
    // " and leaves [0-9]{4} on top, the entry that Enter applies below.
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(prompter_->Questions.back(), std::string("Are you sure you want to delete this entry?"));
    QCOMPARE(list->rowCount(), 2);
    QVERIFY(LoadTextLines(HistoryFile(), lines));
    QCOMPARE(lines.size(), size_t(2));
    // Enter applies the selected entry, exactly, and closes the panel.
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QCOMPARE(Filename()->text(), QString("[0-9]{4}"));
    // Focus ends in the filename field, although the Directory field was given it before the panel
    // opened.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Filename()));
    // OK with nothing selected.
    w_->History()->Browse();
    // clearSelection does not reset Qt's current item, so this checks that accepting goes by the
    // selection.
    list->clearSelection();
    w_->History()->AcceptBrowsed();
    QCOMPARE(prompter_->Messages.back(), std::string("Please select an entry"));
  }

  void saveAndLoadSearchParameters() {
    const std::string d = dir_->Path();
    TCriteriaHistoryPanel* h = w_->History();
    Filename()->setText("[draft*");
    Find<QLineEdit>("edFileContents")->setText(" size_t ");
    // The callback takes the place of a file dialog: it fills in the path and returns true for
    // "chosen". The .txt ending is replaced by .lodexa on saving.
    h->ChooseSaveFile = [&d](std::string& f) {
      f = d + "/results.txt";
      return true;
    };
    h->SaveParameters();
    QVERIFY(FileExists(d + "/results.lodexa"));
    QVERIFY(!FileExists(d + "/results.txt"));
    // Saving again asks; Cancel writes nothing.
    Filename()->setText("other");
    prompter_->Answers = {TPromptAnswer::Cancel};
    h->SaveParameters();
    QCOMPARE(prompter_->Questions.back(), std::string("Search parameters file results.lodexa already exists. Overwrite?"));
    // Both fields now differ from the saved ones, so the load has to restore them. Getting
    // "[draft*" back, not "other", also proves that the cancelled save left the file alone.
    Filename()->setText("changed");
    Find<QLineEdit>("edFileContents")->setText("");
    h->ChooseOpenFile = [&d](std::string& f) {
      f = d + "/results.lodexa";
      return true;
    };
    h->LoadParameters();
    QCOMPARE(Filename()->text(), QString("[draft*"));
    QCOMPARE(Find<QLineEdit>("edFileContents")->text(), QString(" size_t "));
    // A file that is not there: a message, the fields stay.
    h->ChooseOpenFile = [&d](std::string& f) {
      f = d + "/none.lodexa";
      return true;
    };
    h->LoadParameters();
    QVERIFY(prompter_->Messages.back().find("none.lodexa") != std::string::npos);
    QCOMPARE(Filename()->text(), QString("[draft*"));
  }

  void newSessionAndLocateStartAnotherWindow() {
    Filename()->setText("*.txt");
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    QTest::keyClick(w_.get(), Qt::Key_N, Qt::ControlModifier);
    const std::string temp = InSettings("temp.lodexa");
    const std::string self = QStringToBytes(QApplication::applicationFilePath());
    QCOMPARE(desktop_->Calls.back(), "run " + self + " " + temp);
    std::string text;
    QVERIFY(test::ReadFile(temp).find("[filename]\r\n*.txt\r\n") != std::string::npos);
    // The file to locate is passed as an argument of its own, ahead of the parameters file.
    w_->LocateInNewWindow(dir_->Path() + "/a/one.txt");
    QCOMPARE(desktop_->Calls.back(), "run " + self + " locatefile=" + dir_->Path() + "/a/one.txt " + temp);
  }

  void locatefileListsTheFolderAndSelectsTheFile() {
    const std::string d = dir_->Path();
    // A filter that matches nothing in the tree: were it kept, the list would be empty.
    Filename()->setText("*.nothing");
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->ApplyStartArguments({"locatefile=" + d + "/a/Two.TXT"}, d);
    QVERIFY(done.wait(kWait));
    QCOMPARE(Directory()->text(), BytesToQString(d + "/a"));
    QCOMPARE(Filename()->text(), QString());
    // The folder only: "deeper" is listed, not what is inside it.
    QCOMPARE(w_->ResultsModel()->rowCount(), 3);
    auto* view = Find<QTableView>("lvMainResults");
    const int row = view->currentIndex().row();
    // The row is -1 when the view has no current item, so this must hold before EntryAt is called.
    QVERIFY(row >= 0);
    QCOMPARE(std::string(w_->ResultsModel()->EntryAt(row)->Filename()), std::string("Two.TXT"));
    QVERIFY(view->selectionModel()->isRowSelected(row, QModelIndex()));
  }

  void automationWritesTheResultsAndCloses() {
    const std::string d = dir_->Path();
    // The relative o= path is resolved against the folder given as second argument, and that
    // folder must exist before the run. With "qa", out/res.txt becomes two files, res_results.txt
    // and res_qa_params.txt.
    test::MakeDirs(d + "/out");
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->ApplyStartArguments({"fn=*.txt", "path=" + d + "/a", "o=out/res.txt", "qa"}, d);
    QVERIFY(done.wait(kWait));
    QTRY_VERIFY(!w_->isVisible());
    const std::string results = test::ReadFile(d + "/out/res_results.txt");
    QVERIFY(results.find("Filename\tPath\tSize") != std::string::npos);
    // The 6 is the size in bytes of "three\n".
    QVERIFY(results.find(d + "/a/deeper/three.txt\t6\t") != std::string::npos);
    // Names match in any case: Two.TXT too.
    QVERIFY(results.find(d + "/a/Two.TXT\t") != std::string::npos);
    QVERIFY(results.find("Number of entries: 3") != std::string::npos);
    QVERIFY(test::ReadFile(d + "/out/res_qa_params.txt").find("fn=*.txt path=" + d + "/a o=out/res.txt qa") !=
            std::string::npos);
  }

  void automationStaysOpenWhenAskedAndRefusesAMissingFolder() {
    const std::string d = dir_->Path();
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->ApplyStartArguments({"fn=one.txt", "path=" + d + "/a", "o=" + d + "/r.txt", "exit", "do_not_terminate"}, d);
    QVERIFY(done.wait(kWait));
    // Gives a delayed close time to happen, so that the visibility check means something.
    QTest::qWait(50);
    QVERIFY(w_->isVisible());
    QVERIFY(test::ReadFile(d + "/r.txt").find("Number of entries: 1") != std::string::npos);

    // The message is checked before waiting, so it has to appear during the call itself. The
    // search still runs to its end, but nothing is written and the window stays open despite
    // "exit".
    w_->ApplyStartArguments({"fn=one.txt", "path=" + d + "/a", "o=" + d + "/missing/r.txt", "exit"}, d);
    QCOMPARE(prompter_->Messages.back(), "the folder of the output file does not exist: " + d + "/missing");
    QVERIFY(done.wait(kWait));
    QTest::qWait(50);
    QVERIFY(w_->isVisible());
    QVERIFY(!FileExists(d + "/missing/r.txt"));
  }
};

}  // namespace lodexa

LODEXA_WINDOW_TEST_MAIN(lodexa::HistoryWindowTest)
#include "history_window_test.moc"
