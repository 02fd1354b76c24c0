// The content preview pane and the replace bar, driven as a user would: a disk search over a
// temporary tree, rows selected in the results list, the contents field typed, the replace bar's
// buttons clicked and its question answered through the scripted prompter. Runs offscreen.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "form_main.h"
#include "gui/bottom/preview_panel.h"
#include "progress_panel.h"
#include "gui/results/results_model.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

// Milliseconds, the upper limit of the waits for searches, timers and builds. A wait ends as soon
// as its condition holds, so the full 20 seconds pass only when a test fails.
constexpr int kWait = 20000;

// True for a folder as well as for a file, and false for an empty path, because stat fails on it.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A typical test runs Search, sets the contents text, calls Select and then waits with PageReady.
// Builds end later, in the event loop, and pages are told apart by path. So a test saves
// ResultsFile() before the action that starts the next build and hands it to PageReady; otherwise
// the old page would pass for the new one.
class PreviewWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  // The folder searched. It lies beside the config and cache folders of the temporary tree, not
  // above them, so the pages written under config never turn up as search results.
  std::string files_;

  std::string F(const char* name) { return files_ + "/" + name; }

  // Runs whatever the form holds at that moment, so text already in the contents field becomes
  // part of the search. A QVERIFY failing in here leaves only this helper: the test is marked
  // failed, but its next lines still run.
  void Search(const QString& filename) {
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(files_));
    // The spy records only what is emitted after its construction, so it has to exist before the
    // click. Its wait runs the event loop until the signal comes.
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }
  // Selects the rows of the named files (ClearAndSelect for the first, then added).
  void Select(const QStringList& names) {
    TResultsModel* m = w_->ResultsModel();
    auto* list = Find<QTableView>("lvMainResults");
    // The rows below are added with the plain Select flag, which keeps what is already selected,
    // so the old selection has to go first.
    list->clearSelection();
    for (const QString& name : names) {
      // Stays -1 when no row shows the name, and the check after the loop then stops before an
      // invalid index is selected. Names found earlier in the list stay selected in that case.
      int row = -1;
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->data(m->index(r, 1), Qt::DisplayRole).toString() == name) row = r;
      QVERIFY2(row >= 0, qPrintable(name));
      list->selectionModel()->select(QItemSelection(m->index(row, 0), m->index(row, 7)),
                                     QItemSelectionModel::Select);
    }
  }
  // Position of the file as the list shows it now, or -1 when it is absent. Tests that depend on
  // list order ask here instead of assuming how the results are sorted.
  int Row(const QString& name) {
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->data(m->index(r, 1), Qt::DisplayRole).toString() == name) return r;
    return -1;
  }
  // A build that wrote a page other than `previous` has ended and the pane shows it.
  bool PageReady(const std::string& previous) {
    // An empty `previous` accepts any page. The path alone is not enough, since ResultsFile() can
    // be read while a build is still running, hence the Building() test. The tab widget counts as
    // visible only if the window itself is shown, which init sees to.
    return !w_->Preview().Building() && !w_->Preview().ResultsFile().empty() &&
           w_->Preview().ResultsFile() != previous && Exists(w_->Preview().ResultsFile()) &&
           Find<QTabWidget>("pagecontrol_Bottom")->isVisible();
  }
  // The page as raw bytes, with its tags, escapes and leading bytes. BrowserText gives the same
  // page as rendered: "2&gt; " here is "2> " there.
  std::string Page() { return test::ReadFile(w_->Preview().ResultsFile()); }
  QString BrowserText() { return Find<QTextBrowser>("wbContentResults")->toPlainText(); }
  bool PaneVisible() { return Find<QTabWidget>("pagecontrol_Bottom")->isVisible(); }
  // Bare file names without the folder, matched by pattern: for "r1.txt" that is "r1.txt_*.bak". A
  // caller that reads a backup must put files_ in front.
  QStringList Backups(const char* name) {
    return QDir(BytesToQString(files_)).entryList({QString(name) + "_*.bak"}, QDir::Files);
  }
  // Needs the bar to be closed, because the link is hidden while the bar is open and the first
  // check would fail. The contents text goes in first, since the link shows only when there is
  // some.
  void OpenReplaceBar(const QString& text, const QString& replacement) {
    Find<QLineEdit>("edFileContents")->setText(text);
    auto* link = Find<QLabel>("HTLabelx_ReplaceWith");
    QVERIFY(link->isVisible());
    // Emitting the signal takes the place of a mouse click, which would need the position of the
    // anchor inside the label.
    emit link->linkActivated("#");
    QVERIFY(Find<QFrame>("panelReplace")->isVisible());
    QVERIFY(!link->isVisible());
    Find<QLineEdit>("edReplaceWith")->setText(replacement);
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  // Runs before every test function and every data row, so each starts with a new tree and a new
  // window.
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    // The variables must be set before MakeWindow, so that the window under test keeps its
    // settings and pages inside the temporary tree.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(d + "/config"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(d + "/cache"));
    files_ = d + "/files";
    test::WriteFile(F("alpha.txt"), "first line\r\nthe hello line\r\n<b> & omega\r\n");
    test::WriteFile(F("beta.txt"), "nothing here\r\nsay hello hello\r\n");
    test::WriteFile(F("gamma.txt"), "no greeting\r\n");
    MakeWindow();
    w_->show();
  }
  void cleanup() {
    // The window goes before the folder because it deletes its last page when it is destroyed. A
    // test may have reset it already; a second reset does nothing.
    w_.reset();
    dir_.reset();
  }

  void previewWritesPageAndFollowsSelection() {
    Search("*.txt");
    QCOMPARE(w_->ResultsModel()->rowCount(), 3);
    QVERIFY(Find<QCheckBox>("cbPreview")->isChecked());
    Find<QLineEdit>("edFileContents")->setText("hello");
    // Triggered before the selection, so that the first page built already carries the "2&gt; " in
    // front of the line.
    Find<QAction>("ActionPreviewShowLineNumber")->trigger();
    Select({"alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    const std::string first = Page();
    const std::string firstPath = w_->Preview().ResultsFile();
    QVERIFY(QString::fromStdString(firstPath).startsWith(
        QString::fromStdString(dir_->Path() + "/config/lodexa/results_")));
    QVERIFY(QString::fromStdString(firstPath).endsWith(".html"));
    // The page opens with the UTF-8 byte order mark, three bytes that only the raw file shows.
    QCOMPARE(first.substr(0, 3), std::string("\xEF\xBB\xBF"));
    // The matching line with its number, inside the line span, the occurrence marked.
    QVERIFY2(
        first.find("2&gt; <span class=l>the <span class=h>hello</span> line</span><br>") != std::string::npos,
        first.c_str());
    QVERIFY(first.find("<u>" + F("alpha.txt") + "</u>") != std::string::npos);
    // Only matching lines are listed by default; previewOptionsChangeThePage switches to all
    // lines.
    QVERIFY(first.find("first line") == std::string::npos);
    // The browser shows that page on the "Content Results" tab, at least 80 pixels high.
    auto* bottom = Find<QTabWidget>("pagecontrol_Bottom");
    QCOMPARE(bottom->tabText(bottom->currentIndex()), QString("Content Results"));
    QCOMPARE(bottom->currentIndex(), 0);
    QVERIFY(bottom->height() >= 80);
    QCOMPARE(Find<QTextBrowser>("wbContentResults")->source(),
             QUrl::fromLocalFile(QString::fromStdString(firstPath)));
    QVERIFY2(BrowserText().contains("2> the hello line"), qPrintable(BrowserText()));

    // Another row: a new page, the old one deleted.
    Select({"beta.txt"});
    // With the first path passed in, the page still on show cannot satisfy the wait.
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(firstPath), kWait);
    const std::string second = Page();
    QVERIFY(!Exists(firstPath));
    // Both occurrences get a mark of their own, but the line is listed once.
    QVERIFY(
        second.find("2&gt; <span class=l>say <span class=h>hello</span> <span class=h>hello</span></span>") !=
        std::string::npos);
    QVERIFY(second.find("the hello line") == std::string::npos);
    QVERIFY(BrowserText().contains("say hello hello"));
    QVERIFY(!BrowserText().contains("the hello line"));

    // Two rows: a section each, in list order, the second opening with a rule.
    const std::string secondPath = w_->Preview().ResultsFile();
    // Named in the order beta, alpha; Select adds them in that order, while the sections are
    // expected in the order of the list.
    Select({"beta.txt", "alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(secondPath), kWait);
    const std::string both = Page();
    const bool alphaFirst = Row("alpha.txt") < Row("beta.txt");
    const size_t first1 = both.find("<u>" + F(alphaFirst ? "alpha.txt" : "beta.txt") + "</u>");
    const size_t second1 = both.find("<u>" + F(alphaFirst ? "beta.txt" : "alpha.txt") + "</u>");
    QVERIFY(first1 != std::string::npos && second1 != std::string::npos && first1 < second1);
    // The rule stands between sections, not before the first one, so two sections give exactly
    // one. The search from rule + 1 proves that there is no second.
    const size_t rule = both.find("<hr>");
    QVERIFY(rule > first1 && rule < second1);
    QCOMPARE(both.find("<hr>", rule + 1), std::string::npos);

    // The page goes with the window.
    const std::string last = w_->Preview().ResultsFile();
    // The path was copied beforehand because the preview cannot be asked once the window is gone.
    w_.reset();
    QVERIFY(!Exists(last));
  }

  void previewOptionsChangeThePage() {
    Search("alpha.txt");
    Find<QLineEdit>("edFileContents")->setText("hello");
    Select({"alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    std::string page = Page();
    QVERIFY(page.find("<span class=l>the <span class=h>hello</span> line</span><br>") != std::string::npos);
    QVERIFY(page.find("first line") == std::string::npos);
    // All lines, escaped; the header gone.
    const std::string before = w_->Preview().ResultsFile();
    Find<QAction>("ActionPreviewShowAllLines")->trigger();
    Find<QAction>("ActionPreviewShowHeader")->trigger();
    // The options flip within the trigger call itself; only the page follows later, which is why
    // it is waited for.
    QVERIFY(w_->Preview().Options.ShowAllLines);
    QVERIFY(!w_->Preview().Options.ShowHeader);
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(before), kWait);
    page = Page();
    // A line without a match has no line span around it, so its text is followed directly by the
    // break.
    QVERIFY2(page.find("first line<br>") != std::string::npos, page.c_str());
    // "<b> & omega" is stored escaped, and the browser check below sees the original characters
    // again.
    QVERIFY(page.find("&lt;b&gt; &amp; omega<br>") != std::string::npos);
    QVERIFY(page.find("<u>" + F("alpha.txt") + "</u>") == std::string::npos);
    QVERIFY(BrowserText().contains("<b> & omega"));
  }

  void disabledPreviewBuildsNothing() {
    Search("*.txt");
    Find<QLineEdit>("edFileContents")->setText("hello");
    Select({"alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    const std::string page = Page();
    const std::string path = w_->Preview().ResultsFile();
    // Unchecking hides the pane within the call, so no wait is needed before the next check.
    Find<QCheckBox>("cbPreview")->setChecked(false);
    QVERIFY(!PaneVisible());
    // The timer still refreshes the selection statistics, but builds no page.
    Select({"alpha.txt", "beta.txt"});
    // The changed statistics prove that the timer has run. Without this wait the checks below
    // would pass simply because nothing had had time to happen.
    QTRY_VERIFY_WITH_TIMEOUT(Status(2).startsWith("Selected Files: 2"), kWait);
    QVERIFY(!w_->Preview().Building());
    QCOMPARE(w_->Preview().ResultsFile(), path);
    QVERIFY(!PaneVisible());
    // Enabled again: the page of both files.
    Find<QCheckBox>("cbPreview")->setChecked(true);
    // Checking the box is enough to start a build; the selection made while the preview was off is
    // the one used.
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(path), kWait);
    const std::string both = Page();
    QVERIFY(both.find("say <span class=h>hello</span>") != std::string::npos);
    QVERIFY(both.find("the <span class=h>hello</span> line") != std::string::npos);
  }

  void dragHoldsTheBuildBack() {
    Search("*.txt");
    Find<QLineEdit>("edFileContents")->setText("hello");
    Select({"alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    const std::string page = w_->Preview().ResultsFile();
    // Alpha and beta each give a text starting "Selected Files: 1 ", so the prefix alone would
    // already hold for the old selection. The wait below therefore also asks for a text other than
    // this one.
    const QString stats = Status(2);
    auto* list = Find<TResultsView>("lvMainResults");
    list->OnDrag(true);
    Select({"beta.txt"});
    // The timer ran (the statistics follow the selection) but built nothing.
    QTRY_VERIFY_WITH_TIMEOUT(Status(2) != stats && Status(2).startsWith("Selected Files: 1 "), kWait);
    QVERIFY(!w_->Preview().Building());
    QCOMPARE(w_->Preview().ResultsFile(), page);
    // The end of the drag starts it at once.
    list->OnDrag(false);
    // Checked with no event handling in between, so the build has to start inside OnDrag(false)
    // and not at a later tick of the timer.
    QVERIFY(w_->Preview().Building());
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(page), kWait);
    QVERIFY(Page().find("say <span class=h>hello</span>") != std::string::npos);
  }

  // Qt Test runs nothingToShowHidesThePane once per row, and the string in the column picks the
  // branch taken there.
  void nothingToShowHidesThePane_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("selected file deleted") << "deleted";
    QTest::newRow("invalid expression") << "regex";
    QTest::newRow("image selected: its thumbnails instead") << "image";
    QTest::newRow("nothing selected") << "none";
  }
  void nothingToShowHidesThePane() {
    QFETCH(QString, what);
    // Written before the search so that it is listed. Its content is plain text, so the thumbnails
    // tab has to come up even though there is no picture to decode.
    test::WriteFile(F("photo.png"), "not really a picture");
    Search("*");
    Find<QLineEdit>("edFileContents")->setText("hello");
    Select({"alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    // The content is kept rather than the path: the comparison at the end shows that the last page
    // is still on disk and unchanged.
    const std::string page = Page();
    QVERIFY(PaneVisible());
    if (what == "deleted") {
      QVERIFY(::unlink(F("alpha.txt").c_str()) == 0);
      Find<QCheckBox>("cbCaseSensitive")->setChecked(true);  // restarts the timer
    } else if (what == "regex") {
      Find<QCheckBox>("cbFileContents_regexpr")->setChecked(true);
      // The unclosed parenthesis makes the expression invalid.
      Find<QLineEdit>("edFileContents")->setText("hel(lo");
    } else if (what == "image") {
      Select({"alpha.txt", "photo.png"});
    } else {
      Find<QTableView>("lvMainResults")->clearSelection();
    }
    if (what == "image") {
      // A selection with a picture shows the thumbnails instead of a text page.
      QTRY_VERIFY_WITH_TIMEOUT(PaneVisible() && Find<QTabWidget>("pagecontrol_Bottom")->currentWidget() ==
                                                    Find<QWidget>("tsPreviewImages"),
                               kWait);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(!PaneVisible(), kWait);
    }
    QVERIFY(!w_->Preview().Building());
    // No new page was made.
    QCOMPARE(test::ReadFile(w_->Preview().ResultsFile()), page);
  }

  void binaryFileAndUndeletablePage() {
    // The file does contain "hello", so the missing section comes from the control bytes and not
    // from a lack of matches. The space after \x06 ends the escape; a letter such as "b" there
    // would be read as another hex digit.
    test::WriteFile(F("data.txt"), std::string("hello\x01\x02\x03\x04\x05\x06 bytes"));
    Search("*.txt");
    Find<QLineEdit>("edFileContents")->setText("hello");
    // A binary file gives no section: the log says so and the pane shows an empty page.
    Select({"data.txt"});
    QAbstractItemModel* log = Find<QListView>("lbLog")->model();
    QTRY_VERIFY_WITH_TIMEOUT(!w_->Preview().Building() && log->rowCount() > 0, kWait);
    QCOMPARE(log->index(log->rowCount() - 1, 0).data().toString(),
             BytesToQString("skipping binary file: " + F("data.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(PaneVisible(), kWait);
    // An empty pane here means that no page file is left at all, so the browser has no source
    // either.
    QVERIFY(!Exists(w_->Preview().ResultsFile()));
    QVERIFY(BrowserText().isEmpty());
    QVERIFY(Find<QTextBrowser>("wbContentResults")->source().isEmpty());

    // The old page cannot be deleted (a folder took its name): the message, and a new page.
    Select({"alpha.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    const std::string old = w_->Preview().ResultsFile();
    // Putting a folder where the page was makes deleting it as a file fail. Exists is true for
    // that folder too, so the wait below relies on the new page having another path.
    QVERIFY(::unlink(old.c_str()) == 0);
    test::MakeDirs(old);
    Find<QCheckBox>("cbCaseSensitive")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(old), kWait);
    QCOMPARE(prompter_->Messages, std::vector<std::string>{"Could not delete old results"});
    QVERIFY(Page().find("the <span class=h>hello</span> line") != std::string::npos);
    QVERIFY2(BrowserText().contains("the hello line"), qPrintable(BrowserText()));
  }

  void cancelAndSelectionChangeStopABuild() {
    Search("*.txt");
    Find<QLineEdit>("edFileContents")->setText("hello");
    // Sorted by list position, since files are built in that order: names[0] is read first and
    // names[1] is the one that gets held.
    QStringList names = {"alpha.txt", "beta.txt", "gamma.txt"};
    std::sort(names.begin(), names.end(),
              [this](const QString& a, const QString& b) { return Row(a) < Row(b); });
    const std::string first = F(qPrintable(names[0])), second = F(qPrintable(names[1])),
                      third = F(qPrintable(names[2]));
    // The build waits on the second file until the test opens the gate.
    struct TGate {
      std::atomic<bool> Open{false};
      std::mutex Mutex;
      std::vector<std::string> Calls;
    };
    // Shared ownership, because the hook stored in the preview can outlive this function's locals
    // when a check fails and the test returns early.
    auto gate = std::make_shared<TGate>();
    w_->Preview().TextOf = [gate, second](const std::string& path) {
      {
        // The lock covers only the push. If it were held during the wait below, calls() would
        // block the test until the gate opened.
        std::lock_guard<std::mutex> lock(gate->Mutex);
        gate->Calls.push_back(path);
      }
      // Holds only the second file; others pass straight through. The limit of 12000 rounds of 5
      // ms, 60 seconds, keeps a failed test from leaving the build waiting forever.
      for (int i = 0; path == second && !gate->Open && i < 12000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return path;
    };
    auto calls = [gate] {
      std::lock_guard<std::mutex> lock(gate->Mutex);
      return gate->Calls;
    };

    // Cancel on the progress panel: it appears after its delay with the count, and the build
    // ends before the next file.
    Select(names);
    // Two calls mean that the first file is done and the build now stands at the gate in the
    // second.
    QTRY_COMPARE_WITH_TIMEOUT(calls().size(), size_t(2), kWait);
    auto* panel = w_->findChild<TProgressPanel*>("ProgressPanel");
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), kWait);
    QCOMPARE(panel->Caption(), QString("Preparing results"));
    // The second file is in work while the text says 1, so the number counts the file finished
    // before it.
    QCOMPARE(panel->Status(), QString("Preparing file 1 of 3"));
    QVERIFY(w_->Preview().Building());
    // Cancel has to come before the gate opens; otherwise the build could go on to the third file
    // first.
    QTest::mouseClick(panel->findChild<QPushButton*>("bCancelAction"), Qt::LeftButton);
    gate->Open = true;
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(""), kWait);
    QVERIFY(!panel->isVisible());
    std::string page = Page();
    QVERIFY(page.find("<u>" + first + "</u>") != std::string::npos);
    // The second file was read but was in work when Cancel came, so it gets no section. The page
    // holds the first file only.
    QVERIFY(page.find("<u>" + second + "</u>") == std::string::npos);
    QVERIFY(page.find("<u>" + third + "</u>") == std::string::npos);
    QCOMPARE(calls(), (std::vector<std::string>{first, second}));

    // A selection change while the build waits: it stops, and the new selection is built.
    const std::string cancelledPage = w_->Preview().ResultsFile();
    // The gate is closed and the record emptied before the next selection, so that the second
    // build is held at the same point and its calls are counted from zero.
    gate->Open = false;
    {
      std::lock_guard<std::mutex> lock(gate->Mutex);
      gate->Calls.clear();
    }
    Select({names[0], names[1], names[2]});
    QTRY_COMPARE_WITH_TIMEOUT(calls().size(), size_t(2), kWait);
    // Read while the build is held, to tell the stopped build's page from the one that follows.
    const std::string stoppedPage = w_->Preview().ResultsFile();
    QVERIFY(!Exists(cancelledPage));
    Select({names[2]});
    // Waits until the new selection has been noticed. With the gate opened earlier, the old build
    // could run on and read the third file itself.
    QTRY_VERIFY_WITH_TIMEOUT(Status(2).startsWith("Selected Files: 1 "), kWait);
    gate->Open = true;
    QTRY_VERIFY_WITH_TIMEOUT(PageReady(stoppedPage), kWait);
    page = Page();
    QVERIFY(page.find("<u>" + third + "</u>") != std::string::npos);
    QVERIFY(page.find("<u>" + first + "</u>") == std::string::npos);
    QVERIFY(!Exists(stoppedPage));
    // The stopped build read no further file; the new one read only its own.
    QCOMPARE(calls(), (std::vector<std::string>{first, second, third}));
  }

  void replaceBarFollowsTheContentsText() {
    auto* link = Find<QLabel>("HTLabelx_ReplaceWith");
    auto* bar = Find<QFrame>("panelReplace");
    auto* count = Find<QLabel>("labelReplaceCount");
    auto* replace = Find<QPushButton>("bReplace");
    QVERIFY(!link->isVisible());
    QVERIFY(!bar->isVisible());
    // No results at all.
    OpenReplaceBar("hello", "bye");
    QCOMPARE(count->text(), QString("<no files selected>"));
    QVERIFY(!replace->isEnabled());
    // After a search: the listed files when none is selected, else the selected ones. (The run
    // is started with an empty contents field: the field's text would make it a contents run.)
    Find<QLineEdit>("edFileContents")->clear();
    QVERIFY(!bar->isVisible());
    Search("*.txt");
    OpenReplaceBar("hello", "bye");
    QCOMPARE(count->text(), QString("<in 3 files>"));
    QVERIFY(replace->isEnabled());
    Select({"alpha.txt", "beta.txt"});
    // The count follows the selection with a delay, so it is waited for, unlike the count just
    // after the bar is opened.
    QTRY_COMPARE_WITH_TIMEOUT(count->text(), QString("<in 2 files>"), kWait);
    // "X" closes the bar and brings the link back; an empty text hides both.
    QTest::mouseClick(Find<QPushButton>("bCloseReplace"), Qt::LeftButton);
    QVERIFY(!bar->isVisible());
    QVERIFY(link->isVisible());
    emit link->linkActivated("#");
    QVERIFY(bar->isVisible());
    Find<QLineEdit>("edFileContents")->clear();
    QVERIFY(!bar->isVisible());
    QVERIFY(!link->isVisible());
  }

  void replaceAfterYesChangesSelectedFilesOnly() {
    test::WriteFile(F("r1.txt"), "cat dog\ncat\n");
    test::WriteFile(F("r2.txt"), "a cat\n");
    test::WriteFile(F("r3.txt"), "cat\n");
    Search("r*.txt");
    Select({"r1.txt", "r2.txt"});
    // The build for this selection has to be over before its path is saved; otherwise its late end
    // could be mistaken for the rebuild after the replacement.
    QTRY_VERIFY_WITH_TIMEOUT(!w_->Preview().ResultsFile().empty() && !w_->Preview().Building(), kWait);
    const std::string pageBefore = w_->Preview().ResultsFile();
    OpenReplaceBar("cat", "lion");
    // Has to be set before the click, because the question is asked and answered while the click
    // is handled.
    prompter_->Answers = {TPromptAnswer::Yes};
    QTest::mouseClick(Find<QPushButton>("bReplace"), Qt::LeftButton);
    QCOMPARE(prompter_->Questions,
             std::vector<std::string>{"Are you sure you want to perform replacement in 2 selected files?"});
    // Two matches in r1.txt and one in r2.txt make 3.
    QCOMPARE(prompter_->Messages, std::vector<std::string>{"3 replacements in a total of 2 affected files"});
    // Rewritten files come out with CRLF line ends although they had LF. r3.txt was not selected
    // and keeps its LF.
    QCOMPARE(test::ReadFile(F("r1.txt")), std::string("lion dog\r\nlion\r\n"));
    QCOMPARE(test::ReadFile(F("r2.txt")), std::string("a lion\r\n"));
    QCOMPARE(test::ReadFile(F("r3.txt")), std::string("cat\n"));
    // Each changed file has its backup beside it, holding the old text.
    QCOMPARE(Backups("r1.txt").size(), 1);
    QCOMPARE(test::ReadFile(files_ + "/" + QStringToBytes(Backups("r1.txt")[0])),
             std::string("cat dog\ncat\n"));
    QCOMPARE(Backups("r2.txt").size(), 1);
    QCOMPARE(Backups("r3.txt").size(), 0);
    // The preview is built again for the changed files: nothing matches "cat" now.
    QTRY_VERIFY_WITH_TIMEOUT(
        !w_->Preview().Building() && w_->Preview().ResultsFile() != pageBefore &&
            Exists(w_->Preview().ResultsFile()) &&
            test::ReadFile(w_->Preview().ResultsFile()).find("<span class=h>") == std::string::npos,
        kWait);
    // The contents field still says "cat" while the files now say "lion": each file keeps its
    // header but has no match to list.
    const std::string page = test::ReadFile(w_->Preview().ResultsFile());
    QVERIFY(page.find("no results") != std::string::npos);
    QVERIFY(page.find("<u>" + F("r2.txt") + "</u>") != std::string::npos);
  }

  // Cancel pressed while a large file is being rewritten: the file keeps its text, and neither a
  // backup nor a partial copy is left beside it.
  void replaceCancelledInsideAFileLeavesItAsItWas() {
    // Grown to at least 48 << 20 = 50,331,648 bytes. With 63 bytes a line that is about 799,000
    // lines with one match each, enough work for Cancel to arrive in the middle.
    std::string big;
    const std::string line = "a cat on a line of some length, to make the file take its time\n";
    while (big.size() < (48u << 20)) big += line;
    test::WriteFile(F("big.txt"), big);
    Search("big.txt");
    Select({"big.txt"});
    OpenReplaceBar("cat", "lion");
    // Hidden entries are included so that a leftover working copy shows up whatever its name.
    const QStringList before = QDir(QString::fromStdString(files_)).entryList(QDir::AllEntries | QDir::Hidden |
                                                                              QDir::NoDotAndDotDot);
    prompter_->Answers = {TPromptAnswer::Yes};
    bool clicked = false;
    // Started before the click because the replacement runs inside it: the next line of the test
    // is reached only after the replacement has ended.
    QTimer::singleShot(150, this, [this, &clicked] {
      Find<QPushButton>("bCancelAction")->click();
      clicked = true;
    });
    QTest::mouseClick(Find<QPushButton>("bReplace"), Qt::LeftButton);
    QVERIFY(clicked);  // inside the replace: events are handled while the file is rewritten
    QVERIFY(test::ReadFile(F("big.txt")) == big);
    QVERIFY(Backups("big.txt").isEmpty());
    QCOMPARE(QDir(QString::fromStdString(files_)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             before);
  }

  void replaceDeclinedOrWithoutSelectionChangesNothing() {
    test::WriteFile(F("r1.txt"), "cat\n");
    Search("r1.txt");
    OpenReplaceBar("cat", "lion");
    // Nothing selected.
    QTest::mouseClick(Find<QPushButton>("bReplace"), Qt::LeftButton);
    QCOMPARE(prompter_->Messages,
             std::vector<std::string>{"Select the files you want to perform \"search and replace\" to."});
    // Without a selection the replacement stops at the message, before it asks anything.
    QVERIFY(prompter_->Questions.empty());
    // Selected, answered No.
    Select({"r1.txt"});
    // Drops the message of the first click, so that the emptiness check below speaks only for the
    // declined one.
    prompter_->Messages.clear();
    prompter_->Answers = {TPromptAnswer::No};
    QTest::mouseClick(Find<QPushButton>("bReplace"), Qt::LeftButton);
    QCOMPARE(prompter_->Questions.size(), size_t(1));
    QVERIFY(prompter_->Messages.empty());
    QCOMPARE(test::ReadFile(F("r1.txt")), std::string("cat\n"));
    QVERIFY(Backups("r1.txt").isEmpty());
  }

  void replaceReportsReadOnlyAndBinaryFiles() {
    test::WriteFile(F("r1.txt"), "cat\n");
    test::WriteFile(F("r2.txt"), "cat and cat\n");
    // The length is given because the text holds a zero byte, at which a plain C string would end
    // after "cat". It adds up as 3 + 1 + 5 + 7 = 16.
    test::WriteFile(F("r3.txt"), std::string("cat\0\x01\x02\x03\x04\x05 binary", 16));
    QVERIFY(::chmod(F("r2.txt").c_str(), 0444) == 0);
    Search("r*.txt");
    Select({"r1.txt", "r2.txt", "r3.txt"});
    OpenReplaceBar("cat", "lion");
    prompter_->Answers = {TPromptAnswer::Yes};
    QTest::mouseClick(Find<QPushButton>("bReplace"), Qt::LeftButton);
    QCOMPARE(test::ReadFile(F("r1.txt")), std::string("lion\r\n"));
    QCOMPARE(test::ReadFile(F("r2.txt")), std::string("cat and cat\n"));
    QCOMPARE(test::ReadFile(F("r3.txt")), std::string("cat\0\x01\x02\x03\x04\x05 binary", 16));
    // The files' messages in list order, then the summary.
    std::vector<std::string> m = prompter_->Messages;
    QCOMPARE(m.size(), size_t(3));
    // Only r1.txt counts. The two matches in r2.txt could not be saved, and the one in r3.txt was
    // skipped with its file.
    QCOMPARE(m[2], std::string("1 replacements in a total of 1 affected files"));
    // The list order of r2 and r3 is not assumed: if r3 comes first the two messages are swapped,
    // so m[0] is the one about r2.txt.
    if (Row("r3.txt") < Row("r2.txt")) std::swap(m[0], m[1]);
    // A prefix test: rfind at position 0 matches only at the start, and whatever follows the path
    // is left open.
    QVERIFY2(m[0].rfind("Could not save file: " + F("r2.txt"), 0) == 0, m[0].c_str());
    QCOMPARE(m[1], "binary file skipped: " + F("r3.txt"));
    // Files that failed must not leave the button disabled for the next run.
    QVERIFY(Find<QPushButton>("bReplace")->isEnabled());
  }

  void templatePanelFillsTheFields() {
    auto* panel = Find<QFrame>("panelReplaceTemplate");
    QVERIFY(!panel->isVisible());
    // Opens the replace bar along with the template panel, even though the contents field is still
    // empty.
    Find<QAction>("ActionReplaceTemplate")->trigger();
    QVERIFY(panel->isVisible());
    QVERIFY(Find<QFrame>("panelReplace")->isVisible());
    Find<QLineEdit>("edTemplateFind")->setText("id=%1;");
    Find<QLineEdit>("edTemplateReplace")->setText("key(%1) %1");
    // Only "%1:" and "%1^:" apply the template.
    QCOMPARE(Find<QLineEdit>("edFileContents")->text(), QString());
    Find<QLineEdit>("edTemplateSubValue")->setText("X");
    // Substitution takes two steps: "X" replaces %1^ in "a%1^b", giving "aXb", and that replaces
    // every %1 in both templates, giving "id=aXb;" and "key(aXb) aXb".
    Find<QLineEdit>("edTemplateValue")->setText("a%1^b");
    QCOMPARE(Find<QLineEdit>("edFileContents")->text(), QString("id=aXb;"));
    QCOMPARE(Find<QLineEdit>("edReplaceWith")->text(), QString("key(aXb) aXb"));
    // Changing the inner value alone applies both steps again from the templates, so nothing of
    // the earlier "aXb" remains.
    Find<QLineEdit>("edTemplateSubValue")->setText("YY");
    QCOMPARE(Find<QLineEdit>("edFileContents")->text(), QString("id=aYYb;"));
    QCOMPARE(Find<QLineEdit>("edReplaceWith")->text(), QString("key(aYYb) aYYb"));
    Find<QAction>("ActionReplaceTemplate")->trigger();
    QVERIFY(!panel->isVisible());
  }
};

LODEXA_WINDOW_TEST_MAIN(PreviewWindowTest)
#include "preview_window_test.moc"
