// The "File contents" field in the window: contents search in a disk search and in a refine run,
// its three toggles, the binary-files option, the counters, the "files matching content search"
// filter, pause and cancel, and expressions refused before a run. Runs offscreen.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <filesystem>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "form_main.h"
#include "gui/results/results_model.h"
#include "search/regex.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

constexpr int kWait = 20000;

std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

class ContentsWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  // File names of the rows, in view order.
  QStringList RowNames() {
    QStringList rows;
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r) rows << BytesToQString(std::string(m->EntryAt(r)->Filename()));
    return rows;
  }
  QStringList LogLines() {
    QStringList lines;
    QAbstractItemModel* log = Find<QListView>("lbLog")->model();
    for (int i = 0; i < log->rowCount(); ++i) lines << log->index(i, 0).data().toString();
    return lines;
  }
  QString Root() { return BytesToQString(dir_->Path()); }
  // The names of `matching`, in the order the walk found them (the order of AllEntries).
  QStringList InWalkOrder(const QStringList& matching) {
    QStringList out;
    const TEntryStore& all = w_->State().AllEntries;
    for (size_t i = 0; i < all.Count(); ++i) {
      QString name = BytesToQString(std::string(all[i].Filename()));
      if (matching.contains(name)) out << name;
    }
    return out;
  }

  void SetContents(const QString& text, bool regex = false, bool caseSensitive = false, bool wholeWords = false) {
    Find<QLineEdit>("edFileContents")->setText(text);
    Find<QCheckBox>("cbFileContents_regexpr")->setChecked(regex);
    Find<QCheckBox>("cbCaseSensitive")->setChecked(caseSensitive);
    Find<QCheckBox>("cbWholeWords")->setChecked(wholeWords);
  }
  void Search(const QString& filename) {
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(Root());
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }
  void Refine() {
    QSignalSpy done(w_.get(), &TFormMain::RebuildFinished);
    QTest::mouseClick(Find<QPushButton>("bSearchDatabase"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    // Written in this order; the walk lists a folder's files by name.
    test::WriteFile(d + "/a.txt", "first line\nhello needle world\n");
    test::WriteFile(d + "/b.txt", "Needle upper\n");
    test::WriteFile(d + "/c.txt", Utf16Le("wide needle here\r\n"));
    test::WriteFile(d + "/d.bin", std::string("\x01\x02\x03\x04 needle\0\x05", 14));  // four control bytes: binary
    test::WriteFile(d + "/e.txt", "needles and pins\n");
    test::WriteFile(d + "/f.txt", "nothing to see\n");
    test::WriteFile(d + "/sub/g.txt", "deep needle\n");
    MakeWindow();
    w_->show();
  }
  void cleanup() {
    w_.reset();
    dir_.reset();
  }

  void fieldsAreEnabled() {
    for (const char* name : {"cbFileContents_regexpr", "cbCaseSensitive", "cbWholeWords"})
      QVERIFY(Find<QCheckBox>(name)->isEnabled());
    QVERIFY(Find<QLineEdit>("edFileContents")->isEnabled());
  }

  void diskSearchKeepsFilesWithTheTextInQueueOrder() {
    SetContents("needle");
    Search("*");
    // The walk order of the candidates; the binary file is skipped with a message, the UTF-16
    // file is read as text; folders are never searched.
    QCOMPARE(RowNames(), InWalkOrder({"a.txt", "b.txt", "c.txt", "e.txt", "g.txt"}));
    QCOMPARE(RowNames().size(), 5);
    QVERIFY(LogLines().contains("skipping binary file: " + Root() + "/d.bin"));
    for (int r = 0; r < w_->ResultsModel()->rowCount(); ++r)
      QCOMPARE(w_->ResultsModel()->EntryAt(r)->GetAux(), 2);
    // Everything found is still in AllEntries (7 files, 1 folder); the counters show the run.
    QCOMPARE(w_->State().AllEntries.Count(), size_t(8));
    QCOMPARE(Find<QLabel>("labelFilesCount")->text(), QString("8"));
    QVERIFY(Find<QLabel>("Label_c1")->text().endsWith(" MB"));
    QVERIFY(Find<QLabel>("Label_c2")->text().endsWith(" MB"));
    QVERIFY(!Find<QFrame>("panelContentStats")->isVisible());
    QCOMPARE(Status(0), QString("Ready"));
    QVERIFY(!w_->ContentsRunning());
    // The contents filter is on after such a run, shown and usable.
    auto* filter = Find<QCheckBox>("cbFilterContents");
    QVERIFY(filter->isChecked());
    QVERIFY(filter->isVisible());
    QVERIFY(filter->isEnabled());

    // Unchecking it shows every entry of the run; checking it again only the matches.
    QSignalSpy rebuilt(w_.get(), &TFormMain::RebuildFinished);
    filter->setChecked(false);
    QVERIFY(rebuilt.wait(kWait));
    QCOMPARE(w_->ResultsModel()->rowCount(), 8);
    filter->setChecked(true);
    QVERIFY(rebuilt.wait(kWait));
    QCOMPARE(RowNames(), InWalkOrder({"a.txt", "b.txt", "c.txt", "e.txt", "g.txt"}));
  }

  void togglesAndBinaryOption_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("any case") << "NEEDLE" << false << false << false << false
                              << QStringList{"a.txt", "b.txt", "c.txt", "e.txt", "g.txt"};
    QTest::newRow("case sensitive") << "Needle" << false << true << false << false << QStringList{"b.txt"};
    QTest::newRow("whole words") << "needle" << false << false << true << false
                                 << QStringList{"a.txt", "b.txt", "c.txt", "g.txt"};
    QTest::newRow("regex") << "nee+dles?\\b" << true << false << false << false
                           << QStringList{"a.txt", "b.txt", "c.txt", "e.txt", "g.txt"};
    QTest::newRow("regex case sensitive") << "^Nee" << true << true << false << false << QStringList{"b.txt"};
    QTest::newRow("binary files searched") << "needle" << false << false << false << true
                                           << QStringList{"a.txt", "b.txt", "c.txt", "d.bin", "e.txt", "g.txt"};
    QTest::newRow("no file has it") << "absent text" << false << false << false << false << QStringList{};
  }
  void togglesAndBinaryOption() {
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWords);
    QFETCH(bool, binary);
    QFETCH(QStringList, rows);
    Find<QAction>("cbSearchBinary")->setChecked(binary);
    QCOMPARE(w_->SearchInBinaryFiles(), binary);
    SetContents(text, regex, caseSensitive, wholeWords);
    Search("*");
    QCOMPARE(RowNames(), InWalkOrder(rows));
    QCOMPARE(RowNames().size(), rows.size());
    QCOMPARE(LogLines().contains("skipping binary file: " + Root() + "/d.bin"), !binary);
  }

  void invalidExpressionIsRefusedBeforeTheRun() {
    std::string expected;
    QVERIFY(!IsRegularExpressionValid("needle(", &expected));
    SetContents("needle(", true);
    Find<QLineEdit>("edtDirectoryEdit")->setText(Root());
    w_->DiskSearch();
    QCOMPARE(prompter_->Messages, std::vector<std::string>{expected});
    QVERIFY(!w_->DiskSearchRunning());
    QVERIFY(Find<QPushButton>("bSearch")->isVisible());
    QCOMPARE(w_->State().AllEntries.Count(), size_t(0));

    // The refine run refuses it too.
    SetContents("");
    Search("*");
    w_->EnterRefineMode();
    SetContents("needle(", true);
    prompter_->Messages.clear();
    QTest::mouseClick(Find<QPushButton>("bSearchDatabase"), Qt::LeftButton);
    QCOMPARE(prompter_->Messages, std::vector<std::string>{expected});
    QCOMPARE(w_->ResultsModel()->rowCount(), 8);
  }

  void enterInTheContentsFieldRunsTheSearch() {
    SetContents("needle");
    Find<QLineEdit>("edtFilenameSubstring")->setText("*");
    Find<QLineEdit>("edtDirectoryEdit")->setText(Root());
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::keyClick(Find<QLineEdit>("edFileContents"), Qt::Key_Return);
    QVERIFY(done.wait(kWait));
    QCOMPARE(w_->ResultsModel()->rowCount(), 5);
  }

  void refineRunSearchesTheEntriesInMemory() {
    Search("*.txt");
    QCOMPARE(w_->ResultsModel()->rowCount(), 6);
    w_->EnterRefineMode();
    // A candidate gone from the disk is left out silently.
    std::filesystem::remove(dir_->Path() + "/a.txt");
    SetContents("needle", false, false, true);
    Refine();
    QCOMPARE(RowNames(), InWalkOrder({"b.txt", "c.txt", "g.txt"}));
    QCOMPARE(RowNames().size(), 3);
    QVERIFY(!w_->ContentsRunning());
    QCOMPARE(Status(0), QString("Ready"));
    QVERIFY(Find<QPushButton>("bSearchDatabase")->isVisible());
    QVERIFY(!Find<QPushButton>("bCancel_x")->isVisible());
    QVERIFY(Find<QLabel>("Label_c1_x")->text().endsWith(" MB"));
    // The refine criteria narrow the candidates first.
    Find<QLineEdit>("edtFilenameSubstring_x")->setText("c.txt");
    Refine();
    QCOMPARE(RowNames(), (QStringList{"c.txt"}));
    // An empty contents field is a plain rebuild: no contents worker, every entry that passes.
    Find<QLineEdit>("edtFilenameSubstring_x")->clear();
    SetContents("");
    Refine();
    QCOMPARE(w_->ResultsModel()->rowCount(), 6);
  }

  void refineRunWithEveryCandidateMissingEndsEmpty() {
    Search("*.txt");
    w_->EnterRefineMode();
    for (const char* f : {"a.txt", "b.txt", "c.txt", "e.txt", "f.txt", "sub/g.txt"})
      std::filesystem::remove(dir_->Path() + "/" + f);
    SetContents("needle");
    Refine();
    QCOMPARE(w_->ResultsModel()->rowCount(), 0);
    QCOMPARE(Status(0), QString("Ready"));
  }

  void pauseAndCancelDuringARefineContentsRun() {
    for (int i = 0; i < 400; ++i)
      test::WriteFile(dir_->Path() + "/many/f" + std::to_string(i) + ".txt", std::string(2000, 'x') + " needle\n");
    Search("*.txt");
    w_->EnterRefineMode();
    SetContents("needle");
    QSignalSpy done(w_.get(), &TFormMain::RebuildFinished);
    QTest::mouseClick(Find<QPushButton>("bSearchDatabase"), Qt::LeftButton);
    // Paused before the contents worker has taken anything: it holds until resumed or cancelled.
    QVERIFY(Find<QPushButton>("bPause_x")->isVisible());
    QTest::mouseClick(Find<QPushButton>("bPause_x"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("bPause_x")->text(), QString("Resume"));
    QTRY_VERIFY_WITH_TIMEOUT(w_->ContentsRunning(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    QCOMPARE(w_->State().ViewEntries.Count(), size_t(0));
    QTest::mouseClick(Find<QPushButton>("bCancel_x"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QVERIFY(!w_->ContentsRunning());
    QCOMPARE(Status(0), QString("Ready"));
    QVERIFY(w_->ResultsModel()->rowCount() < 405);
    QVERIFY(Find<QPushButton>("bSearchDatabase")->isVisible());
    QVERIFY(!Find<QPushButton>("bPause_x")->isVisible());
    // The next run is not held by the old pause or cancel.
    Refine();
    QCOMPARE(w_->ResultsModel()->rowCount(), 405);
  }

  void pauseAndCancelDuringAContentsRun() {
    // Enough files that the run is still going when it is paused.
    for (int i = 0; i < 400; ++i)
      test::WriteFile(dir_->Path() + "/many/f" + std::to_string(i) + ".txt", std::string(2000, 'x') + " needle\n");
    SetContents("needle");
    Find<QLineEdit>("edtFilenameSubstring")->setText("*");
    Find<QLineEdit>("edtDirectoryEdit")->setText(Root());
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    // The worker cannot pass its synchronised call before this handler returns: the pause comes
    // before the first folder.
    w_->DiskSearch();
    QVERIFY(Find<QFrame>("panelContentStats")->isVisible());
    w_->TogglePause();
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    QTest::qWait(200);
    QVERIFY(w_->DiskSearchRunning());
    QCOMPARE(w_->State().ViewEntries.Count(), size_t(0));
    // Resume: the run completes with every match.
    w_->TogglePause();
    QVERIFY(done.wait(kWait));
    QCOMPARE(w_->ResultsModel()->rowCount(), 405);

    // Pause, then cancel: the pause is released and both workers end.
    w_->DiskSearch();
    w_->TogglePause();
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    QTest::mouseClick(Find<QPushButton>("bCancel"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(Status(0), QString("Ready"));
    QVERIFY(!w_->ContentsRunning());
    QVERIFY(w_->ResultsModel()->rowCount() < 405);
    QVERIFY(Find<QPushButton>("bSearch")->isVisible());
  }
};

LODEXA_WINDOW_TEST_MAIN(ContentsWindowTest)
#include "contents_window_test.moc"
