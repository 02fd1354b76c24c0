// The criteria and path editors, the dialog "Select volumes / directories", the drive entries of
// the directory-group menu and a disk search on a snapshot chosen in the dialog. Runs offscreen.
#include <sys/time.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "catalog/snapshot_file.h"
#include "catalog/snapshot_writer.h"
#include "form_main.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "gui/results/results_model.h"
#include "search/criteria.h"
#include "search/entries.h"
#include "search/snapshot_producer.h"
#include "gui/criteria/select_volumes_dialog.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

// Upper limit in milliseconds for waits. They end as soon as their condition holds, so a large
// value costs time only when a test fails.
constexpr int kWait = 20000;

// Sets both the access time and the modification time to `t` seconds. Files written one after the
// other can have nearly equal times, so tests that need a definite newest file set the times
// themselves.
void SetModified(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), tv);
}

// Turns a date literal into a TDateTime. A text that cannot be parsed ends the whole program
// through qFatal, because it is a mistake in the test and not a result.
TDateTime Date(const char* text) {
  TDateTime t = 0;
  if (!StrToDateTimeX(text, t)) qFatal("bad date %s", text);
  return t;
}

// A snapshot of `root` with `files` files of 1 MiB each in `root` and one subfolder.
void WriteSnapshot(const std::string& path, const std::string& root, TDateTime created, int files,
                   const std::string& description = "weekly") {
  TSnapshotWriter w;
  // AddFile is given no folder, so the order of calls places the files: they belong to the folder
  // added last. Adding `sub` before the loop would move them all there.
  w.AddFolder(root, 0, 0, 0);
  for (int i = 0; i < files; ++i) w.AddFile("f" + std::to_string(i), 1024 * 1024, 0, 0, 0);
  // The root and `sub` both count, so the dialog's "Folders" column is expected to show 2 for such
  // a snapshot.
  w.AddFolder(ForceTrailingDelim(root) + "sub", 0, 0, 0);
  TSnapshotHeader h;
  h.Created = created;
  h.RootPath = root;
  h.Description = description;
  std::string error;
  // A QVERIFY here would only leave this helper and let the test run on without its snapshot, so a
  // failed save stops the program.
  if (!w.Save(path, h, error)) qFatal("cannot write snapshot: %s", error.c_str());
}

// Keeps the order of the items, so a comparison with the rows of a list widget checks their order
// too.
QStringList Lines(const std::vector<std::string>& items) {
  QStringList out;
  for (const std::string& s : items) out << BytesToQString(s);
  return out;
}

}  // namespace

// Qt Test runs each private slot as a test, except init, cleanup, initTestCase and the `_data`
// slot. The tests share no files or window: init builds both anew and cleanup drops them. Dialogs
// opened by the window are answered through AnswerDialog, whose outcome is read from dialogSeen_.
class PathsWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  // Lies inside dir_ and is set in init, so each test starts with an empty snapshots directory.
  std::string snapshots_;

  // Looks a control up below a given parent. The dialog tests need this because they work on a
  // TFormSelectVolumes, which a test may also build itself without the main window.
  template <typename T>
  static T* In(QWidget* parent, const char* name) {
    return test::FindControl<T>(parent, name);
  }
  TCaptionedPanel* Panel() { return Find<TCaptionedPanel>("panelFileOperation"); }
  QString PageName() { return Find<QStackedWidget>("pcFileOperation")->currentWidget()->objectName(); }

  // Answers the next "Select volumes / directories" dialog with `answer` once it is shown.
  bool dialogSeen_ = false;
  // Call this before the click that opens the dialog: the click returns only when the dialog has
  // closed, so the answer must come from a timer running meanwhile. `answer` has to close the
  // dialog, or the click never returns. Callers check dialogSeen_ afterwards, since without a
  // dialog the answer and its checks would silently not run.
  void AnswerDialog(std::function<void(TFormSelectVolumes*)> answer) {
    dialogSeen_ = false;
    auto* timer = new QTimer(this);
    timer->setInterval(10);
    // `answer` is captured by value because the timer fires after AnswerDialog has returned.
    // Locals that the caller's lambda holds by reference must live until the dialog has been
    // answered.
    connect(timer, &QTimer::timeout, this, [this, timer, answer] {
      // There is no modal widget until the dialog opens, and the cast also gives null for a modal
      // widget of another type. In both cases the timer simply tries again 10 ms later.
      auto* d = qobject_cast<TFormSelectVolumes*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      // Stopped before `answer` runs, because the answer may process events and a further tick
      // would then answer twice. The timer is in the middle of its own signal here, so it is
      // deleted later and not at once.
      timer->stop();
      timer->deleteLater();
      dialogSeen_ = true;
      answer(d);
    });
    timer->start();
  }
  // Finds the row by the file name in column 0, which the dialog keeps hidden. Making it the
  // current row triggers the same reaction as a user's choice. If no row matches, the selection
  // stays as it was.
  static void ChooseSnapshot(TFormSelectVolumes* d, const std::string& fileName) {
    auto* list = In<QTreeWidget>(d, "lvSnapshots");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == BytesToQString(fileName))
        list->setCurrentItem(list->topLevelItem(i));
  }
  // Returns the file names in row order, so comparing the list checks the sorting as well as the
  // contents.
  static QStringList SnapshotCaptions(TFormSelectVolumes* d) {
    auto* list = In<QTreeWidget>(d, "lvSnapshots");
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
  }
  // Finds the column by its header text, so a test does not depend on the order of columns. `row`
  // must exist, as the item is used without a null check; callers compare the list of captions
  // first.
  static QString Cell(TFormSelectVolumes* d, int row, const char* caption) {
    auto* list = In<QTreeWidget>(d, "lvSnapshots");
    for (int c = 0; c < list->columnCount(); ++c)
      if (list->headerItem()->text(c) == caption) return list->topLevelItem(row)->text(c);
    qFatal("no column %s", caption);
  }
  // Emits the label's signal directly, so the test need not know where in the label the link text
  // is drawn.
  static void ClickLink(QWidget* d, const char* name) { emit In<QLabel>(d, name)->linkActivated("#"); }

  // Sorted, because the order in which a search delivers its results does not matter to these
  // tests. An expected list must be sorted in the same way.
  QStringList ResultPaths() {
    QStringList rows;
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r) rows << BytesToQString(FullPath(*m->EntryAt(r)));
    rows.sort();
    return rows;
  }
  // Runs a disk search from the first page's fields and returns when it has finished, so
  // ResultPaths can be read right after it. A timeout is recorded as a failure, but the QVERIFY
  // leaves only this helper and the calling test goes on.
  void Search(const QString& filename, const QString& directory) {
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(directory);
    // The spy must exist before the click, or a search that ends quickly could send its signal
    // unseen and the wait would time out.
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  // Runs before each test and each data row. The window is pointed at the temporary snapshots
  // directory before it is shown, and it must be active because several tests check the keyboard
  // focus.
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    snapshots_ = *dir_ / "snapshots";
    test::MakeDirs(snapshots_);
    MakeWindow();
    w_->SetSnapshotsDirectory(snapshots_);
    w_->show();
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
  }
  // The window goes first, so it no longer exists when the directory it was working with is
  // removed.
  void cleanup() {
    w_.reset();
    dir_.reset();
  }

  void snapshotsDirectoryDefaultsToSettingsFolder() {
    // A second window is needed, because init has already replaced the directory of w_.
    TFormMain fresh(prompter_.get(), desktop_.get());
    QVERIFY(!fresh.SnapshotsDirectory().empty());
    QCOMPARE(QString::fromStdString(fresh.SnapshotsDirectory()), QString::fromStdString(AppSettingsPath()));
  }

  // The OK rule of both editors, on both pages, by button and by Ctrl+Enter.
  void editorsJoinLines_data() {
    // Each row gives the editor's text and the field text that OK must make of it. The editors
    // split a field by the same separators when they open, so the joined text has to keep the
    // items apart.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two patterns") << "*.mp3\n*.wma\n"
                                  << "*.mp3; *.wma";
    // Lines are trimmed, and a line of nothing but blanks or tabs is dropped, so only two items
    // remain of the seven line breaks.
    QTest::newRow("blank lines and blanks") << "\n  *.mp3  \n\n\t\n *.wma\n\n"
                                            << "*.mp3; *.wma";
    QTest::newRow("exclusion") << "*.txt\n-old*\n"
                               << "*.txt; -old*";
    // A line that contains a semicolon forces the bar as separator. Joined with "; " the text
    // would read "a;b; c" and the first line would fall apart into two items.
    QTest::newRow("semicolon keeps bars") << "a;b\nc\n"
                                          << "a;b| c";
    // Without a semicolon in any line, a bar counts as a separator too: "x|y" becomes "x;y", and
    // the next line is joined with "; ".
    QTest::newRow("bar inside a line") << "x|y\nz"
                                       << "x;y; z";
    QTest::newRow("one line, no newline") << "  single  "
                                          << "single";
    // The expected text is empty, so OK must also clear a field that held something.
    QTest::newRow("only blanks") << "  \n\n \n"
                                 << "";
  }
  void editorsJoinLines() {
    QFETCH(QString, lines);
    QFETCH(QString, expected);
    // Names the controls of one run. The two pages have their own fields and buttons, but they
    // share the editors and OK buttons, so a run also shows that the result goes back to the field
    // the editor was opened for.
    struct TCase {
      const char* Field;
      const char* Button;
      const char* Editor;
      const char* Ok;
      bool Page2;
    };
    const TCase cases[] = {
        {"edtFilenameSubstring", "bCriteriaEditor", "ed_Criteria", "bCriteriaOK", false},
        {"edtDirectoryEdit", "bPathEditor", "ed_SearchPaths", "bSearchPathsOK", false},
        {"edtFilenameSubstring_x", "bCriteriaEditor_x", "ed_Criteria", "bCriteriaOK", true},
        {"edtDirectoryEdit_x", "bPathEditor_x", "ed_SearchPaths", "bSearchPathsOK", true},
    };
    for (const TCase& c : cases) {
      // Four fields and two ways to confirm make eight runs for each data row.
      for (bool byKey : {false, true}) {
        // The page must be in front, or its button could not be clicked and its field could not
        // take the focus back.
        if (c.Page2)
          w_->findChild<QStackedWidget*>("pcMain")->setCurrentWidget(Find<QWidget>("tsRefineSearch"));
        else
          w_->findChild<QStackedWidget*>("pcMain")->setCurrentWidget(Find<QWidget>("tsSearch"));
        auto* field = Find<QLineEdit>(c.Field);
        // A known text to start from. It must appear in the editor with a line break added, and it
        // must be gone after OK.
        field->setText("before");
        QTest::mouseClick(Find<QToolButton>(c.Button), Qt::LeftButton);
        QVERIFY(Panel()->isVisible());
        auto* editor = Find<QPlainTextEdit>(c.Editor);
        QCOMPARE(editor->toPlainText(), QString("before\n"));
        editor->setPlainText(lines);
        if (byKey)
          QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        else
          QTest::mouseClick(Find<QPushButton>(c.Ok), Qt::LeftButton);
        QVERIFY(!Panel()->isVisible());
        QCOMPARE(field->text(), expected);
        // The focus may return only when pending events have been processed, so this is polled and
        // not compared once.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(field), kWait);
      }
    }
  }

  // F2 opens the criteria editor in a Filename field and the path editor in a Directory field,
  // each with the field's items one per line; Esc and Close leave the field as it was.
  void f2OpensTheFieldsEditorAndEscLeavesItAlone() {
    struct TCase {
      const char* Field;
      bool Page2;
      const char* Text;
      const char* Page;
      const char* Editor;
      const char* Caption;
      const char* Lines;
    };
    // The second case holds the split rule: with a bar in the text, only bars separate, so
    // "/tmp/b;c" stays one line. The first has no bar and is split at its semicolons into three
    // lines.
    const TCase cases[] = {
        {"edtFilenameSubstring", false, "*.mp3; -live*; *.wma", "tsSearchCriteria", "ed_Criteria",
         "Define search criteria", "*.mp3\n-live*\n*.wma\n"},
        {"edtDirectoryEdit", false, "/tmp/a | /tmp/b;c", "tsSearchPaths", "ed_SearchPaths",
         "Define search paths", "/tmp/a\n/tmp/b;c\n"},
        {"edtFilenameSubstring_x", true, "report", "tsSearchCriteria", "ed_Criteria",
         "Define search criteria", "report\n"},
        {"edtDirectoryEdit_x", true, "/data; -/data/old", "tsSearchPaths", "ed_SearchPaths",
         "Define search paths", "/data\n-/data/old\n"},
    };
    for (const TCase& c : cases) {
      for (bool byClose : {false, true}) {
        w_->findChild<QStackedWidget*>("pcMain")->setCurrentWidget(
            Find<QWidget>(c.Page2 ? "tsRefineSearch" : "tsSearch"));
        auto* field = Find<QLineEdit>(c.Field);
        field->setText(c.Text);
        // The key press has to reach a field that really has the focus, as F2 picks the editor by
        // the field it is pressed in.
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), kWait);
        QTest::keyClick(field, Qt::Key_F2);
        QVERIFY2(Panel()->isVisible(), c.Field);
        QCOMPARE(PageName(), QString(c.Page));
        QCOMPARE(Panel()->Caption(), QString(c.Caption));
        auto* editor = Find<QPlainTextEdit>(c.Editor);
        QCOMPARE(editor->toPlainText(), QString(c.Lines));
        QTRY_VERIFY_WITH_TIMEOUT(editor->hasFocus(), kWait);
        // The editor's text is changed first. Otherwise the field would look the same whether Esc
        // and Close discard the text or take it over.
        editor->setPlainText("changed\nlines");
        if (byClose)
          QTest::mouseClick(In<QToolButton>(Panel(), "bClosePanel"), Qt::LeftButton);
        else
          QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!Panel()->isVisible());
        QCOMPARE(field->text(), QString(c.Text));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(field), kWait);
      }
    }
    // F2 elsewhere opens nothing.
    auto* size = Find<QWidget>("edtSizeFrom");
    // The size field has no editor of its own, so the panel must stay closed.
    size->setFocus();
    QTest::keyClick(size, Qt::Key_F2);
    QVERIFY(!Panel()->isVisible());
  }

  // The snapshot list: header columns, newest first, the filter, all and last snapshots.
  void dialogListsFiltersAndShowsLastSnapshots() {
    // In these names the slashes of the root path have become underscores, followed by the date
    // and a distinct ending. "_media_disk10" also begins with "_media_disk1", which makes it the
    // critical case for the filter.
    const std::string a1 = snapshots_ + "/_media_disk1_2025-01-02_030405_aaaa.snapshot";
    const std::string a2 = snapshots_ + "/_media_disk1_2026-03-04_050607_bbbb.snapshot";
    const std::string b1 = snapshots_ + "/_media_disk2_2025-06-01_000000_cccc.snapshot";
    const std::string c1 = snapshots_ + "/_media_disk10_2026-05-01_000000_dddd.snapshot";
    // 1500 files are enough to show the thousands separator in the "Files" column, "1,500".
    WriteSnapshot(a1, "/media/disk1", Date("2025-01-02 03:04:05"), 1500, "first");
    WriteSnapshot(a2, "/media/disk1", Date("2026-03-04 05:06:07"), 3, "second");
    WriteSnapshot(b1, "/media/disk2", Date("2025-06-01 00:00:00"), 1);
    WriteSnapshot(c1, "/media/disk10", Date("2026-05-01 00:00:00"), 1);
    // A file of another kind in the same directory. It is missing from all the lists expected
    // below.
    test::WriteFile(snapshots_ + "/notes.txt", "not a snapshot");
    // The newest of a drive is the latest file time; the list order is the date taken.
    SetModified(a1, 1000000);
    SetModified(a2, 2000000);

    // Each entry carries its root in brackets. "/media/none" has no snapshot and so gives no row,
    // and disk10 has a snapshot but is not among the drives, so it is missing until all snapshots
    // are shown.
    TFormSelectVolumes d(snapshots_, {"disk1 (/media/disk1)", "disk2 (/media/disk2)", "none (/media/none)"});
    // Shown without a modal loop, so the test keeps control and can check the dialog step by step.
    d.show();
    auto* showAll = In<QLabel>(&d, "HTLabelx_ShowAllSnapshots");
    auto* showLast = In<QLabel>(&d, "HTLabelx_ShowLastSnapshots");
    auto* filter = In<QLineEdit>(&d, "edSnapshotFilter");
    // On opening: one row per drive that has a snapshot, its newest.
    QCOMPARE(SnapshotCaptions(&d), QStringList({"_media_disk1_2026-03-04_050607_bbbb.snapshot",
                                                "_media_disk2_2025-06-01_000000_cccc.snapshot"}));
    // The links tell which view is active: only "show all" in the view of last snapshots, only
    // "show last" in the view of all, and both while a filter is set.
    QVERIFY(showAll->isVisible());
    QVERIFY(!showLast->isVisible());
    // The column is hidden from the user but still holds the file name, which ChooseSnapshot and
    // SnapshotCaptions rely on.
    QVERIFY(In<QTreeWidget>(&d, "lvSnapshots")->isColumnHidden(0));
    QCOMPARE(Cell(&d, 0, "Root path"), QString("/media/disk1"));
    QCOMPARE(Cell(&d, 0, "Date taken"), QString("2026-03-04 05:06:07"));
    QCOMPARE(Cell(&d, 0, "Description"), QString("second"));
    QCOMPARE(Cell(&d, 0, "Files"), QString("3"));
    QCOMPARE(Cell(&d, 0, "Folders"), QString("2"));
    // Three files of 1 MiB each, as WriteSnapshot made them.
    QCOMPARE(Cell(&d, 0, "Size"), QString("3.00MB"));
    // The age depends on the day the test runs, so only its presence can be checked.
    QVERIFY(!Cell(&d, 0, "Age").isEmpty());

    // The filter is a name prefix: disk1's snapshots, newest first; not disk10's.
    filter->setText("/media/disk1");
    QCOMPARE(SnapshotCaptions(&d), QStringList({"_media_disk1_2026-03-04_050607_bbbb.snapshot",
                                                "_media_disk1_2025-01-02_030405_aaaa.snapshot"}));
    QCOMPARE(Cell(&d, 1, "Files"), QString("1,500"));
    QCOMPARE(Cell(&d, 1, "Date taken"), QString("2025-01-02 03:04:05"));
    QCOMPARE(Cell(&d, 1, "Description"), QString("first"));
    QVERIFY(showAll->isVisible());
    QVERIFY(showLast->isVisible());
    // The prefix names a whole folder: /media/disk is not the beginning of /media/disk1.
    filter->setText("/media/disk");
    QCOMPARE(SnapshotCaptions(&d), QStringList());

    // "show all snapshots" empties the filter and lists every snapshot, newest first.
    ClickLink(&d, "HTLabelx_ShowAllSnapshots");
    QCOMPARE(filter->text(), QString());
    // Sorted by the date taken across all roots: May 2026, March 2026, June 2025, January 2025.
    // Disk1's two snapshots are therefore not next to each other.
    QCOMPARE(SnapshotCaptions(&d), QStringList({"_media_disk10_2026-05-01_000000_dddd.snapshot",
                                                "_media_disk1_2026-03-04_050607_bbbb.snapshot",
                                                "_media_disk2_2025-06-01_000000_cccc.snapshot",
                                                "_media_disk1_2025-01-02_030405_aaaa.snapshot"}));
    QVERIFY(!showAll->isVisible());
    QVERIFY(showLast->isVisible());

    // "show last snapshots" goes back to one row per drive and empties the filter.
    filter->setText("/media/disk2");
    // The filter leaves one row here, so the two rows after the click show that it was really
    // lifted.
    QCOMPARE(SnapshotCaptions(&d).size(), 1);
    ClickLink(&d, "HTLabelx_ShowLastSnapshots");
    QCOMPARE(filter->text(), QString());
    QCOMPARE(SnapshotCaptions(&d).size(), 2);
    QVERIFY(!showLast->isVisible());
    QVERIFY(showAll->isVisible());

    // Choosing a row puts its file name into the path field; a double click is OK.
    ChooseSnapshot(&d, "_media_disk2_2025-06-01_000000_cccc.snapshot");
    QCOMPARE(In<QLineEdit>(&d, "edPath")->text(), QString("_media_disk2_2025-06-01_000000_cccc.snapshot"));
    auto* list = In<QTreeWidget>(&d, "lvSnapshots");
    QSignalSpy accepted(&d, &QDialog::accepted);
    // The current row is disk2's, while the double click goes to row 0, disk1's newest. The
    // selected path must therefore follow the row that was clicked.
    emit list->itemDoubleClicked(list->topLevelItem(0), 1);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(QString::fromStdString(d.SelectedPath()),
             QString("_media_disk1_2026-03-04_050607_bbbb.snapshot"));
  }

  // A drive fills the path field and the filter with its root and lists its folders; a folder
  // does the same with its path; Enter in the path field is OK, Esc is Cancel.
  void dialogDrivesAndFolders() {
    const std::string root = *dir_ / "vol";
    test::MakeDirs(root + "/alpha/inner");
    test::MakeDirs(root + "/beta");
    // Only folders belong in the folder list, so this file must not raise the count of two below.
    test::WriteFile(root + "/file.txt", "x");
    const std::string alphaSnap =
        snapshots_ + "/" + SnapshotFileName(root + "/alpha", Date("2026-01-01 10:00:00"), "u1");
    const std::string volSnap = snapshots_ + "/" + SnapshotFileName(root, Date("2026-01-02 10:00:00"), "u2");
    WriteSnapshot(alphaSnap, root + "/alpha", Date("2026-01-01 10:00:00"), 1);
    WriteSnapshot(volSnap, root, Date("2026-01-02 10:00:00"), 1);

    // "nolabel" has no root in brackets. It still appears as a drive entry, but it adds no
    // snapshot to the list.
    TFormSelectVolumes d(snapshots_, {"nolabel", "vol (" + root + ")"});
    d.show();
    auto* drives = In<QListWidget>(&d, "lbDrives");
    auto* folders = In<QListWidget>(&d, "lbFolders");
    auto* path = In<QLineEdit>(&d, "edPath");
    auto* filter = In<QLineEdit>(&d, "edSnapshotFilter");
    QCOMPARE(drives->count(), 2);
    QCOMPARE(drives->item(1)->text(), BytesToQString("vol (" + root + ")"));
    // The newest snapshot of the drive "vol" is listed on opening.
    QCOMPARE(SnapshotCaptions(&d), QStringList({BytesToQString(volSnap.substr(snapshots_.size() + 1))}));

    drives->setCurrentRow(1);
    // A drive's root is written with a trailing slash, while a folder's path further down has
    // none.
    QCOMPARE(path->text(), BytesToQString(root + "/"));
    QCOMPARE(filter->text(), BytesToQString(root + "/"));
    // There are exactly two entries, so the drive's root offers no ".."; that appears only after a
    // folder below it has been entered.
    QCOMPARE(folders->count(), 2);
    QCOMPARE(folders->item(0)->text(), QString("alpha"));
    QCOMPARE(folders->item(1)->text(), QString("beta"));
    // The filter of the root lists the root's and alpha's snapshots (their names begin alike).
    QCOMPARE(SnapshotCaptions(&d).size(), 2);

    folders->setCurrentRow(0);
    QCOMPARE(path->text(), BytesToQString(root + "/alpha"));
    QCOMPARE(filter->text(), BytesToQString(root + "/alpha"));
    // The filter is now the folder's path, which the root's own snapshot name does not match.
    QCOMPARE(SnapshotCaptions(&d), QStringList({BytesToQString(alphaSnap.substr(snapshots_.size() + 1))}));
    // A double click enters the folder; ".." goes back up.
    emit folders->itemDoubleClicked(folders->item(0));
    QCOMPARE(QString::fromStdString(d.ListedFolder()), BytesToQString(root + "/alpha"));
    QCOMPARE(folders->count(), 2);
    QCOMPARE(folders->item(0)->text(), QString(".."));
    QCOMPARE(folders->item(1)->text(), QString("inner"));
    // Row 0 is now "..", so the subfolder is at row 1.
    folders->setCurrentRow(1);
    QCOMPARE(path->text(), BytesToQString(root + "/alpha/inner"));

    // Esc is Cancel, Enter in the path field OK.
    QSignalSpy rejected(&d, &QDialog::rejected);
    QTest::keyClick(path, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    // The same dialog is shown again after the cancel, and it still holds the path chosen before.
    d.show();
    QSignalSpy accepted(&d, &QDialog::accepted);
    // Enter in the filter field must not close the dialog; only Enter in the path field counts as
    // OK.
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(accepted.count(), 0);
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(QString::fromStdString(d.SelectedPath()), BytesToQString(root + "/alpha/inner"));
  }

  // The window's dialog lists the newest snapshot of each of the machine's drives.
  void windowDialogUsesTheMachinesDrives() {
    // The drives are those of the machine running the test, so the expected list is built from
    // them and not written out.
    const std::vector<std::string> names = GetDriveDisplayNames();
    QVERIFY(!names.empty());
    QStringList expected;
    int n = 0;
    for (const std::string& name : names) {
      const std::string root = DriveNameToDriveLetter(name);
      // A name without a root cannot have a snapshot of its own, so nothing is expected for it.
      if (root.empty()) continue;
      const std::string older =
          SnapshotFileName(root, Date("2025-01-01 00:00:00"), "old" + std::to_string(n));
      const std::string newer =
          SnapshotFileName(root, Date("2025-02-01 00:00:00"), "new" + std::to_string(n));
      WriteSnapshot(snapshots_ + "/" + older, root, Date("2025-01-01 00:00:00"), 1);
      WriteSnapshot(snapshots_ + "/" + newer, root, Date("2025-02-01 00:00:00"), 1);
      // The file times agree with the dates in the names, so the newer file is the newest by
      // either measure.
      SetModified(snapshots_ + "/" + older, 1000000);
      SetModified(snapshots_ + "/" + newer, 2000000);
      if (!expected.contains(BytesToQString(newer))) expected << BytesToQString(newer);
      ++n;
    }
    QStringList listed, drives;
    AnswerDialog([&](TFormSelectVolumes* d) {
      // The values are only collected here and compared after the click. A failed check inside the
      // lambda would return before reject() and leave the dialog open.
      listed = SnapshotCaptions(d);
      auto* list = In<QListWidget>(d, "lbDrives");
      for (int i = 0; i < list->count(); ++i) drives << list->item(i)->text();
      d->reject();
    });
    Find<QLineEdit>("edtDirectoryEdit")->setText("/unchanged");
    QTest::mouseClick(Find<QToolButton>("bSelectVolumes"), Qt::LeftButton);
    QVERIFY(dialogSeen_);
    QCOMPARE(drives, Lines(names));
    QCOMPARE(listed, expected);
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), QString("/unchanged"));
  }

  // "Select volumes" replaces the Directory field with the choice, on both pages.
  void selectVolumesFillsTheDirectoryField() {
    const std::string snap = SnapshotFileName("/media/disk7", Date("2026-01-01 00:00:00"), "zz");
    WriteSnapshot(snapshots_ + "/" + snap, "/media/disk7", Date("2026-01-01 00:00:00"), 2);
    AnswerDialog([&](TFormSelectVolumes* d) {
      // The dialog opens with the snapshots of the machine's drives only, and /media/disk7 need
      // not be one of them.
      ClickLink(d, "HTLabelx_ShowAllSnapshots");
      ChooseSnapshot(d, snap);
      QTest::mouseClick(In<QPushButton>(d, "bOK"), Qt::LeftButton);
    });
    Find<QLineEdit>("edtDirectoryEdit")->setText("/old");
    QTest::mouseClick(Find<QToolButton>("bSelectVolumes"), Qt::LeftButton);
    QVERIFY(dialogSeen_);
    // The field gets the bare file name without the directory.
    // searchOnChosenSnapshotMatchesLiveFolder shows that a search accepts it in this form.
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), BytesToQString(snap));

    const std::string folder = *dir_ / "picked";
    test::MakeDirs(folder);
    w_->findChild<QStackedWidget*>("pcMain")->setCurrentWidget(Find<QWidget>("tsRefineSearch"));
    AnswerDialog([&](TFormSelectVolumes* d) {
      In<QLineEdit>(d, "edPath")->setText(BytesToQString(folder));
      QTest::keyClick(In<QLineEdit>(d, "edPath"), Qt::Key_Return);
    });
    QTest::mouseClick(Find<QToolButton>("bSelectVolumes_x"), Qt::LeftButton);
    QVERIFY(dialogSeen_);
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit_x")->text(), BytesToQString(folder));
    // Cancel changes nothing.
    AnswerDialog([&](TFormSelectVolumes* d) {
      // Another path is typed before Cancel, so the unchanged field shows that the typed text was
      // dropped.
      In<QLineEdit>(d, "edPath")->setText("/somewhere/else");
      QTest::mouseClick(In<QPushButton>(d, "bCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(Find<QToolButton>("bSelectVolumes_x"), Qt::LeftButton);
    QVERIFY(dialogSeen_);
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit_x")->text(), BytesToQString(folder));
  }

  // "Add directory or snapshot" appends the choice as a line; a line already there (any case,
  // blanks around) is refused with a message.
  void pathEditorAddsChoicesAndRefusesDuplicates() {
    auto* field = Find<QLineEdit>("edtDirectoryEdit");
    field->setText("/Data/Music");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F2);
    auto* editor = Find<QPlainTextEdit>("ed_SearchPaths");
    QCOMPARE(editor->toPlainText(), QString("/Data/Music\n"));
    // Answers one dialog with `path` and OK. The answer is prepared before the link is clicked,
    // because the click returns only after the dialog has closed.
    auto add = [&](const QString& path) {
      AnswerDialog([path](TFormSelectVolumes* d) {
        In<QLineEdit>(d, "edPath")->setText(path);
        QTest::mouseClick(In<QPushButton>(d, "bOK"), Qt::LeftButton);
      });
      ClickLink(Find<QWidget>("tsSearchPaths"), "HTLabelx_AddDirectory");
      QVERIFY(dialogSeen_);
    };
    add("/data/video");
    QCOMPARE(editor->toPlainText(), QString("/Data/Music\n/data/video\n"));
    QVERIFY(prompter_->Messages.empty());
    // Trimmed and compared without regard to case, this equals "/Data/Music" from the first line.
    // The editor stays as it was and one message is recorded.
    add("  /DATA/music ");
    QCOMPARE(editor->toPlainText(), QString("/Data/Music\n/data/video\n"));
    QCOMPARE(prompter_->Messages, std::vector<std::string>{"Directory or snapshot already exists"});
    // A last line without line break gets one before the new line.
    editor->setPlainText("/a");
    // "/a" has no line break at its end, so simply appending would give "/a/b". The expected text
    // has both lines, each ended by a break.
    add("/b");
    QCOMPARE(editor->toPlainText(), QString("/a\n/b\n"));
    // Cancel adds nothing.
    AnswerDialog([](TFormSelectVolumes* d) { d->reject(); });
    ClickLink(Find<QWidget>("tsSearchPaths"), "HTLabelx_AddDirectory");
    QVERIFY(dialogSeen_);
    QCOMPARE(editor->toPlainText(), QString("/a\n/b\n"));
    // "Create group from listed paths" asks for the group's name; cancelled, the lines stay.
    ClickLink(Find<QWidget>("tsSearchPaths"), "HTLabelx_CreateGroup");
    QCOMPARE(prompter_->Questions.back(), std::string("Enter a name for the new group"));
    QVERIFY(prompter_->Hints.empty());
    QTest::mouseClick(Find<QPushButton>("bSearchPathsOK"), Qt::LeftButton);
    // The field still held "/Data/Music" until now, as only OK writes the editor's lines back.
    QCOMPARE(field->text(), QString("/a; /b"));
  }

  // The drive entries of the directory-group menu put the mount points of the core's drive lists
  // into the disk Directory field and tick "search in subdirectories".
  void driveEntriesFillTheDirectoryField() {
    auto* field = Find<QLineEdit>("edtDirectoryEdit");
    auto* recursive = Find<QCheckBox>("chkRecursive");
    QVERIFY(Find<QToolButton>("bDirectoryGroups")->menu() != nullptr);
    QVERIFY(Find<QToolButton>("bDirectoryGroups_x")->menu() != nullptr);
    const std::string local = GetLocalDrives();
    QVERIFY(!local.empty());
    std::vector<std::string> aliases;
    // The alias of a drive is its mount point with one slash and "$": "/home" gives "/home/$",
    // while "/" already ends in a slash and gives "/$".
    for (const std::string& m : SplitX(local, ";")) aliases.push_back((EndsWith(m, "/") ? m : m + "/") + "$");
    const struct {
      const char* Action;
      std::string Expected;
    } cases[] = {{"ActionLocalDrives", local},
                 {"ActionAllDrives", GetAllDrives()},
                 {"ActionLocalDrivesCached", Join(aliases, "; ")}};
    for (const auto& c : cases) {
      // Both controls are set back for each entry, so an effect left over from the entry before
      // cannot pass the checks.
      field->setText("/before");
      recursive->setChecked(false);
      Find<QAction>(c.Action)->trigger();
      QCOMPARE(field->text(), BytesToQString(c.Expected));
      QVERIFY(recursive->isChecked());
    }
    // Each local drive is among all drives; the cached entry names one alias per local drive.
    for (const std::string& m : SplitX(local, ";"))
      QVERIFY(Contains("; " + GetAllDrives() + ";", "; " + m + ";"));
    // The Clear entry empties the field of the page shown.
    Find<QAction>("ActionClearDirectory")->trigger();
    QCOMPARE(field->text(), QString());
    // A text that is not a known entry must lead to a message. The comparison with the whole list
    // also shows that the entries before it gave none.
    w_->ApplyDirectoryGroupEntry("Something else");
    QCOMPARE(prompter_->Messages, std::vector<std::string>{"Unknown option"});
  }

  // "Local drives (cached)" searches the newest snapshot of every local drive, not the drives.
  void cachedLocalDrivesSearchTheirSnapshots() {
    QStringList expected;
    int i = 0;
    for (const std::string& m : SplitX(GetLocalDrives(), ";")) {
      if (m.empty()) continue;
      // The number keeps the snapshots and the files in them apart from drive to drive, so each
      // expected result belongs to one drive.
      const std::string tag = std::to_string(i++);
      const std::string older =
          snapshots_ + "/" + SnapshotFileName(m, Date("2025-01-01 00:00:00"), "o" + tag);
      const std::string newer =
          snapshots_ + "/" + SnapshotFileName(m, Date("2025-02-01 00:00:00"), "n" + tag);
      for (const std::string& path : {older, newer}) {
        TSnapshotWriter w;
        w.AddFolder(m, 0, 0, 0);
        // The pattern "cached*" fits both names, so a search that took the older snapshot would
        // show up as a "cachedold" result. The files exist only in the snapshots, so a search of
        // the drives themselves would not find them.
        w.AddFile((path == newer ? "cachednew" : "cachedold") + tag + ".bin", 10, 0, 0, 0);
        TSnapshotHeader h;
        h.RootPath = m;
        h.Created = Date(path == newer ? "2025-02-01 00:00:00" : "2025-01-01 00:00:00");
        std::string error;
        QVERIFY2(w.Save(path, h, error), error.c_str());
      }
      SetModified(older, 1000000);
      SetModified(newer, 2000000);
      expected << BytesToQString(ForceTrailingDelim(m) + "cachednew" + tag + ".bin");
    }
    // Without a local drive both lists would be empty and the comparison would prove nothing.
    QVERIFY(!expected.isEmpty());
    expected.sort();
    Find<QAction>("ActionLocalDrivesCached")->trigger();
    // The directory text is the one the menu entry has just put into the field, so the search runs
    // on exactly those aliases.
    Search("cached*", Find<QLineEdit>("edtDirectoryEdit")->text());
    QCOMPARE(ResultPaths(), expected);
    QVERIFY(prompter_->Messages.empty());
  }

  // A disk search on a snapshot chosen in the dialog finds what the search of the live folder finds.
  void searchOnChosenSnapshotMatchesLiveFolder() {
    const std::string root = *dir_ / "live";
    test::WriteFile(root + "/music/rock/song.mp3", std::string(300, 'a'));
    test::WriteFile(root + "/music/jazz/tune.mp3", std::string(200, 'c'));
    test::WriteFile(root + "/music/jazz/notes.txt", "n");
    test::WriteFile(root + "/docs/plan.mp3", std::string(10, 'e'));
    TSnapshotRequest request;
    request.Root = root;
    request.SnapshotsDirectory = snapshots_;
    request.Description = "test";
    TRunState state;
    // Taken from the real folder and not put together by hand, so its paths come from the same
    // files that the live search reads.
    TSnapshotResult taken = TakeSnapshot(request, state);
    QVERIFY2(taken.Ok, taken.Error.c_str());
    const std::string fileName = taken.Path.substr(taken.Path.rfind('/') + 1);

    Search("*.mp3", BytesToQString(root));
    const QStringList live = ResultPaths();
    // Three of the four files match. The fixed number also keeps two empty results from passing as
    // equal later.
    QCOMPARE(live.size(), 3);

    AnswerDialog([&](TFormSelectVolumes* d) {
      // The test folder is not one of the machine's drives, so its snapshot has to be brought into
      // the list by the filter.
      In<QLineEdit>(d, "edSnapshotFilter")->setText(BytesToQString(root));
      QCOMPARE(SnapshotCaptions(d), QStringList({BytesToQString(fileName)}));
      QCOMPARE(Cell(d, 0, "Root path"), BytesToQString(root));
      // All four files are counted, notes.txt too, as the snapshot covers the whole folder and not
      // just the later search pattern.
      QCOMPARE(Cell(d, 0, "Files"), QString("4"));
      ChooseSnapshot(d, fileName);
      QTest::mouseClick(In<QPushButton>(d, "bOK"), Qt::LeftButton);
    });
    QTest::mouseClick(Find<QToolButton>("bSelectVolumes"), Qt::LeftButton);
    QVERIFY(dialogSeen_);
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), BytesToQString(fileName));
    Search("*.mp3", BytesToQString(fileName));
    QCOMPARE(ResultPaths(), live);
    // Through the alias of the folder too.
    Search("*.mp3", BytesToQString(root + "/$"));
    // The folder with "$" stands for its newest snapshot. There is only one here, so the results
    // must be the same again.
    QCOMPARE(ResultPaths(), live);
    QVERIFY(prompter_->Messages.empty());
  }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the output of
// moc has to be included here, after the class.
LODEXA_WINDOW_TEST_MAIN(PathsWindowTest)
#include "paths_window_test.moc"
