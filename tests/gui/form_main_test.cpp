// The window driven as a user would: real disk searches on a temporary tree, pause, resume and
// cancel, sorting, filters, refine runs, the folder tree, duplicates and exports. Runs offscreen.
#include "form_main.h"
#include "gui/run/search_runs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeView>
#include <QtTest>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "gui/tree/folder_tree_model.h"
#include "progress_panel.h"
#include "results/sort.h"
#include "gui/results/results_model.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

constexpr int kWait = 20000;

}  // namespace

class FormMainTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  // Full paths of the rows, in view order.
  QStringList Rows() {
    QStringList rows;
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r) rows << BytesToQString(FullPath(*m->EntryAt(r)));
    return rows;
  }
  QStringList RowNames() {
    QStringList rows;
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r) rows << m->data(m->index(r, 1), Qt::DisplayRole).toString();
    return rows;
  }
  QString Rel(const QString& full) { return full.mid(int(dir_->Path().size())); }

  void Search(const QString& filename, const QString& directory) {
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(directory);
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }
  // Every two neighbouring rows are in the order of the sort comparison (ties by row id).
  void ExpectSortedBy(int column, bool descending) {
    TSortSpec spec;
    spec.Column = column;
    spec.Descending = descending;
    TResultsModel* m = w_->ResultsModel();
    for (int r = 1; r < m->rowCount(); ++r)
      QVERIFY(CompareEntries(*m->EntryAt(r - 1), *m->EntryAt(r), spec) < 0);
  }
  static QStringList Sorted(QStringList l) {
    l.sort();
    return l;
  }
  void WaitRebuild(const std::function<void()>& action) {
    QSignalSpy done(w_.get(), &TFormMain::RebuildFinished);
    action();
    QVERIFY(done.wait(kWait));
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    test::WriteFile(d + "/music/rock/song.mp3", std::string(300, 'a'));
    test::WriteFile(d + "/music/rock/live.mp3", std::string(300, 'b'));
    test::WriteFile(d + "/music/jazz/tune.mp3", std::string(300, 'c'));
    test::WriteFile(d + "/music/jazz/notes.txt", std::string(40, 'd'));
    test::WriteFile(d + "/docs/plan.txt", std::string(5000, 'e'));
    test::WriteFile(d + "/docs/old/report.txt", std::string(12, 'f'));
    test::WriteFile(d + "/odd\xff/bytes.txt", "g");
    MakeWindow();
    w_->show();
  }
  void cleanup() {
    w_.reset();
    dir_.reset();
  }

  void diskSearchFillsListCountersAndTree() {
    QString root = BytesToQString(dir_->Path());
    Search("*", root);
    // Seven files and six folders (music, rock, jazz, docs, old, odd\xff).
    QCOMPARE(w_->ResultsModel()->rowCount(), 13);
    QCOMPARE(Find<QLabel>("labelFilesCount")->text(), QString("13"));
    QCOMPARE(Find<QLabel>("labelFilesCount_x")->text(), QString("13"));
    QCOMPARE(Status(0), QString("Ready"));
    QVERIFY(Status(1).startsWith("Folders: 6, Files: 7 Size: "));
    QCOMPARE(w_->windowTitle(), "Lodexa - Disk results: " + root);
    QVERIFY(Find<QLabel>("HTLabelx_RefineResults")->isVisible());
    QVERIFY(Find<QPushButton>("bSearch")->isVisible());
    QVERIFY(!Find<QPushButton>("bPause")->isVisible());
    // The tree: the search path on top, folders below it; the count label counts every node.
    TFolderTreeModel* tree = w_->TreeModel();
    QCOMPARE(tree->rowCount(), 1);
    QCOMPARE(tree->data(tree->index(0, 0), Qt::DisplayRole).toString(), root);
    QCOMPARE(Find<QLabel>("labelFoldersCount")->text(), QString("(7)"));
    // At the end of the run the search path's node is expanded.
    QVERIFY(Find<QTreeView>("tvMainResults")->isExpanded(tree->index(0, 0)));
    QCOMPARE(tree->rowCount(tree->index(0, 0)), 3);
    QVERIFY(w_->Runs().Ticks() > 0);
    // Row colours of plain rows and the column texts.
    TResultsModel* m = w_->ResultsModel();
    int plan = RowNames().indexOf("plan.txt");
    QCOMPARE(m->data(m->index(plan, 3), Qt::DisplayRole).toString(), QString("4.88 kb"));
    QCOMPARE(m->data(m->index(plan, 6), Qt::DisplayRole).toString(), QString("A      "));
  }

  void pauseResumeAndCancel() {
    Find<QLineEdit>("edtFilenameSubstring")->setText("*");
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    // The worker cannot pass its synchronised call before this handler returns, so the pause
    // certainly comes before the first folder.
    w_->DiskSearch();
    QTest::mouseClick(Find<QPushButton>("bPause"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("bPause")->text(), QString("Resume"));
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    QTest::qWait(150);
    QVERIFY(w_->DiskSearchRunning());
    QCOMPARE(w_->State().AllEntries.Count(), size_t(0));
    QVERIFY(Find<QAction>("Action_CancelSearch")->isEnabled());
    QTest::mouseClick(Find<QPushButton>("bPause"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("bPause")->text(), QString("Pause"));
    QVERIFY(done.wait(kWait));
    QCOMPARE(w_->State().AllEntries.Count(), size_t(13));

    // Pause, then cancel: the pause is released, the run ends, the state text ends at "Ready".
    w_->DiskSearch();
    w_->TogglePause();
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    QTest::mouseClick(Find<QPushButton>("bCancel"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(Status(0), QString("Ready"));
    QVERIFY(!w_->State().PauseRequested());
    QVERIFY(!w_->State().Cancelled());
    QVERIFY(w_->State().AllEntries.Count() < 13);
    QVERIFY(Find<QPushButton>("bSearch")->isVisible());
    QVERIFY(!Find<QAction>("Action_CancelSearch")->isEnabled());
  }

  void escapeRespectsOpenPanels() {
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->DiskSearch();
    w_->TogglePause();
    auto* messages = w_->findChild<TCaptionedPanel*>("panelMessages");
    messages->ShowCentered();
    Find<QAction>("Action_CancelSearch")->trigger();
    QCOMPARE(prompter_->Hints, std::vector<std::string>{"Messages is open"});
    QVERIFY(!w_->State().Cancelled());
    messages->hide();
    Find<QAction>("Action_CancelSearch")->trigger();
    QVERIFY(w_->State().Cancelled());
    QVERIFY(done.wait(kWait));
  }

  void closeDuringRunClosesAfterTheRun() {
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->DiskSearch();
    w_->TogglePause();
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    QVERIFY(!w_->close());
    QVERIFY(w_->isVisible());
    QVERIFY(w_->State().CloseRequested);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), kWait);
    QVERIFY(!w_->DiskSearchRunning());
  }

  // The worker waits on the window thread for its synchronised call when the window goes away:
  // the window delivers that call itself and waits for the worker, instead of hanging.
  void destroyedDuringRunDoesNotHang() {
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    w_->DiskSearch();
    QVERIFY(w_->DiskSearchRunning());
    w_.reset();
    QVERIFY(!w_);
    // A new window searches normally afterwards.
    w_ = std::make_unique<TFormMain>(prompter_.get(), desktop_.get());
    w_->ApplicationInFront = [] { return true; };
    Search("*.txt", BytesToQString(dir_->Path()));
    QCOMPARE(w_->ResultsModel()->rowCount(), 4);
  }

  void startRefusals() {
    // An empty directory field does nothing.
    Find<QLineEdit>("edtDirectoryEdit")->setText("   ");
    w_->DiskSearch();
    QVERIFY(!w_->DiskSearchRunning());
    QVERIFY(prompter_->Messages.empty());
    // An invalid filename expression does not start.
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    Find<QLineEdit>("edtFilenameSubstring")->setText("(x");
    Find<QCheckBox>("cbFilename_regexpr")->setChecked(true);
    w_->DiskSearch();
    QVERIFY(!w_->DiskSearchRunning());
    QCOMPARE(prompter_->Messages.size(), size_t(1));
    QVERIFY(QString::fromStdString(prompter_->Messages[0]).startsWith("Regular expression (x is not valid."));
    Find<QCheckBox>("cbFilename_regexpr")->setChecked(false);
    // On the refine page a disk search turns into a refine run.
    Search("*.mp3", BytesToQString(dir_->Path()));
    w_->EnterRefineMode();
    QCOMPARE(Find<QPushButton>("bSearchDatabase")->text(), QString("Refine results"));
    Find<QLineEdit>("edtFilenameSubstring_x")->setText("tune");
    WaitRebuild([&] { w_->DiskSearch(); });
    QCOMPARE(prompter_->Messages.back(), std::string("Will use refine search instead"));
    QCOMPARE(RowNames(), QStringList{"tune.mp3"});
  }

  void sortByColumnsKeepsSelection() {
    Search("*", BytesToQString(dir_->Path() + "/music"));
    auto* header = w_->findChild<QTableView*>("lvMainResults")->horizontalHeader();
    // Size, ascending: folders on top, then larger files first; equal sizes in row order.
    WaitRebuild([&] {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(3) + 5, 5));
    });
    QCOMPARE(header->sortIndicatorSection(), 3);
    QStringList names = RowNames();
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2), (QSet<QString>{"rock", "jazz"}));
    QCOMPARE(names.last(), QString("notes.txt"));
    ExpectSortedBy(kSortSize, false);
    // Select two files, sort by name descending: they stay selected.
    TResultsModel* m = w_->ResultsModel();
    auto* sel = w_->findChild<QTableView*>("lvMainResults")->selectionModel();
    for (const char* name : {"song.mp3", "live.mp3"}) {
      int r = RowNames().indexOf(name);
      sel->select(QItemSelection(m->index(r, 0), m->index(r, 7)), QItemSelectionModel::Select);
    }
    QCOMPARE(w_->State().SelectedEntries.Count(), size_t(2));
    WaitRebuild([&] { w_->SortByColumn(1); });
    WaitRebuild([&] { w_->SortByColumn(1); });
    QCOMPARE(RowNames(), (QStringList{"rock", "jazz", "tune.mp3", "song.mp3", "notes.txt", "live.mp3"}));
    QModelIndexList rows = sel->selectedRows();
    QStringList selected;
    for (const QModelIndex& i : rows) selected << m->data(m->index(i.row(), 1), Qt::DisplayRole).toString();
    selected.sort();
    QCOMPARE(selected, (QStringList{"live.mp3", "song.mp3"}));
    // Shift+2 in the list sorts by Size as a header click.
    auto* list = w_->findChild<QTableView*>("lvMainResults");
    WaitRebuild([&] { QTest::keyClick(list, Qt::Key_At, Qt::ShiftModifier); });
    QCOMPARE(w_->SortState().Column, 3);
  }

  void resultsFilterAndHideFolders() {
    Search("*", BytesToQString(dir_->Path()));
    auto* filter = Find<QLineEdit>("edListViewFilter");
    WaitRebuild([&] { QTest::keyClicks(filter, "mp3 -live"); });
    // Row order is walk order: music/jazz before music/rock.
    QCOMPARE(RowNames(), (QStringList{"tune.mp3", "song.mp3"}));
    WaitRebuild([&] { filter->setText("\"music/r\""); });
    QCOMPARE(Sorted(RowNames()), (QStringList{"live.mp3", "song.mp3"}));
    WaitRebuild([&] { Find<QPushButton>("bClearFilter")->click(); });
    QCOMPARE(w_->ResultsModel()->rowCount(), 13);
    // Clearing an already empty box still rebuilds.
    WaitRebuild([&] { Find<QPushButton>("bClearFilter")->click(); });
    WaitRebuild([&] { Find<QCheckBox>("cbHideFolders")->setChecked(true); });
    QCOMPARE(w_->ResultsModel()->rowCount(), 7);
    QCOMPARE(Status(1), QString("Files: 7 Size: 5.81KB, 5,953 bytes"));
  }

  void refineRunWithCriteria() {
    Search("*", BytesToQString(dir_->Path()));
    QTest::mouseClick(Find<QPushButton>("bRefineResults"), Qt::LeftButton);
    QCOMPARE(Find<QStackedWidget>("pcMain")->currentWidget()->objectName(), QString("tsRefineSearch"));
    Find<QLineEdit>("edtFilenameSubstring_x")->setText("*.txt;-notes");
    Find<QLineEdit>("edtDirectoryEdit_x")->setText(BytesToQString(dir_->Path() + "/docs"));
    WaitRebuild([&] { QTest::keyClick(Find<QLineEdit>("edtFilenameSubstring_x"), Qt::Key_Return); });
    QCOMPARE(RowNames(), (QStringList{"plan.txt", "report.txt"}));
    Find<QSpinBox>("edtSizeFrom_x")->setValue(1);
    QTest::keyClick(Find<QSpinBox>("edtSizeFrom_x"), Qt::Key_K);
    QCOMPARE(Find<QComboBox>("cbbByteUnit_x")->currentText(), QString("kb"));
    WaitRebuild([&] { Find<QPushButton>("bSearchDatabase")->click(); });
    QCOMPARE(RowNames(), QStringList{"plan.txt"});
    // Back to the disk search page.
    w_->LeaveRefineMode();
    QCOMPARE(Find<QStackedWidget>("pcMain")->currentWidget()->objectName(), QString("tsSearch"));
  }

  void folderTreeSelectionFilterAndFindNext() {
    Search("*", BytesToQString(dir_->Path()));
    auto* tv = Find<QTreeView>("tvMainResults");
    TFolderTreeModel* tree = w_->TreeModel();
    QModelIndex root = tree->index(0, 0);
    QModelIndex music;
    for (int r = 0; r < tree->rowCount(root); ++r)
      if (tree->data(tree->index(r, 0, root), Qt::DisplayRole).toString() == "music")
        music = tree->index(r, 0, root);
    QVERIFY(music.isValid());
    WaitRebuild([&] { tv->setCurrentIndex(music); });
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit_x")->text(), BytesToQString(dir_->Path() + "/music/"));
    QCOMPARE(w_->ResultsModel()->rowCount(), 6);
    QVERIFY(Find<QLabel>("HTLabelx_ShowAll")->isVisibleTo(w_.get()));
    // The tree's pop-up commands act on that folder.
    const std::string folder = dir_->Path() + "/music/";
    w_->CopyTreePath();
    w_->OpenTreeFolder();
    w_->TerminalInTreeFolder();
    QCOMPARE(desktop_->Calls,
             (std::vector<std::string>{"clipboard " + folder, "open " + folder, "terminal " + folder}));
    // Show all brings every entry back.
    WaitRebuild([&] { w_->ShowAllFolders(); });
    QCOMPARE(w_->ResultsModel()->rowCount(), 13);
    QVERIFY(Find<QLineEdit>("edtDirectoryEdit_x")->text().isEmpty());

    // A folder whose name is not valid UTF-8 survives the trip through the tree and the field.
    QModelIndex odd;
    for (int r = 0; r < tree->rowCount(root); ++r)
      if (QStringToBytes(tree->data(tree->index(r, 0, root), Qt::DisplayRole).toString()) == "odd\xff")
        odd = tree->index(r, 0, root);
    QVERIFY(odd.isValid());
    WaitRebuild([&] { tv->setCurrentIndex(odd); });
    QCOMPARE(RowNames(), QStringList{"bytes.txt"});

    // Folder filter: the matching folders of the run in a list in front of the tree.
    auto* filter = Find<QLineEdit>("edTreeviewFilter");
    filter->setText("ROCK");
    QTest::keyClick(filter, Qt::Key_Return);
    auto* list = Find<QListWidget>("ListBox1x");
    QCOMPARE(Find<QStackedWidget>("folderStack")->currentWidget(), list);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), BytesToQString(dir_->Path() + "/music/rock"));
    WaitRebuild([&] { list->setCurrentRow(0); });  // chosen after 600 ms
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit_x")->text(), BytesToQString(dir_->Path() + "/music/rock"));
    QCOMPARE(Sorted(RowNames()), (QStringList{"live.mp3", "song.mp3"}));
    // Find next: the next node whose text contains the filter, then none further.
    filter->setText("o");
    WaitRebuild([&] { QTest::keyClick(filter, Qt::Key_F3); });
    QCOMPARE(Find<QStackedWidget>("folderStack")->currentWidget(), tv);
    QString first = BytesToQString(w_->Database().Tree.Selected()->Text());
    WaitRebuild([&] { QTest::keyClick(filter, Qt::Key_F3); });
    QString second = BytesToQString(w_->Database().Tree.Selected()->Text());
    QVERIFY(first != second);
    QVERIFY(first.toLower().contains('o') && second.toLower().contains('o'));
  }

  void treeSelectionDuringRunIsIgnored() {
    Search("*", BytesToQString(dir_->Path()));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->DiskSearch();
    w_->TogglePause();
    QTRY_COMPARE_WITH_TIMEOUT(Status(0), QString("[Paused]"), kWait);
    TFolderTreeModel* tree = w_->TreeModel();
    QModelIndex root = tree->index(0, 0);
    if (root.isValid()) Find<QTreeView>("tvMainResults")->setCurrentIndex(root);
    QVERIFY(w_->Database().Tree.Selected() == nullptr);
    QVERIFY(Find<QLineEdit>("edtDirectoryEdit_x")->text().isEmpty());
    w_->TogglePause();
    QVERIFY(done.wait(kWait));
  }

  void spotDuplicates() {
    Search("*", BytesToQString(dir_->Path()));
    WaitRebuild([&] { Find<QAction>("ActionSpotDuplicates")->trigger(); });
    // The three 300-byte files form group 1; nothing else has a twin.
    QCOMPARE(Sorted(RowNames()), (QStringList{"live.mp3", "song.mp3", "tune.mp3"}));
    ExpectSortedBy(kSortSize, false);
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < 3; ++r) QCOMPARE(m->data(m->index(r, 7), Qt::DisplayRole).toString(), QString("1"));
    QVERIFY(Find<QCheckBox>("cbFilterDuplicates")->isChecked());
    QVERIFY(Find<QCheckBox>("cbFilterDuplicates")->isVisibleTo(w_.get()));
    QCOMPARE(m->data(m->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(0xBD, 0xFB, 0xED));
    // Unchecking the filter shows everything again, marks kept.
    WaitRebuild([&] { Find<QCheckBox>("cbFilterDuplicates")->setChecked(false); });
    QCOMPARE(m->rowCount(), 13);
  }

  void progressPanelDelayAndCancel() {
    auto* p = w_->findChild<TProgressPanel*>("ProgressPanel");
    QVERIFY(p);
    p->Start("Searching in catalog", 1000);  // a delay that does not pass during this test
    p->Report("processing record 1000 of 5000", 1000, 5000);
    QVERIFY(p->isHidden());
    QCOMPARE(p->Status(), QString("processing record 1000 of 5000"));
    QCOMPARE(p->findChild<QProgressBar*>()->value(), 20);
    p->Start("Preparing files", 0);  // no delay: at once, status and bar emptied
    QVERIFY(p->isVisible());
    QCOMPARE(p->Status(), QString());
    QCOMPARE(p->findChild<QProgressBar*>()->value(), 0);
    QTest::mouseClick(p->findChild<QPushButton*>("bCancelAction"), Qt::LeftButton);
    QVERIFY(w_->State().Cancelled());
    QVERIFY(w_->State().ActionCancelRequested);
    p->Finish();
    QVERIFY(p->isHidden());
  }

  void exportCopyAndNotice() {
    // An empty view exports nothing.
    w_->SaveResultsToCsv();
    QCOMPARE(prompter_->Messages.back(), std::string("No results to export"));
    QVERIFY(desktop_->Calls.empty());

    w_->ApplicationInFront = [] { return false; };
    Search("*.mp3", BytesToQString(dir_->Path()));
    QVERIFY(w_->FinishedNoticeShown());
    QVERIFY(w_->findChild<QFrame*>("FinishedNotice")->isVisible());

    w_->SaveResultsToCsv();
    const std::string file = w_->LastExportFile();
    QVERIFY(QString::fromStdString(file).contains("/export_"));
    QVERIFY(QString::fromStdString(file).endsWith(".csv"));
    QCOMPARE(desktop_->Calls.back(), "open " + file);
    QString text = QString::fromUtf8(QByteArray::fromStdString(test::ReadFile(file)));
    QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QString("\xEF\xBB\xBF"
                               "Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes"));
    TResultsModel* m = w_->ResultsModel();
    QVERIFY(lines[1].startsWith("\"" + m->data(m->index(0, 1), Qt::DisplayRole).toString() + "\"\t\"" +
                                m->data(m->index(0, 2), Qt::DisplayRole).toString() + "\"\t300\t"));

    // Copy filenames: the selected rows in list order.
    auto* list = w_->findChild<QTableView*>("lvMainResults");
    list->selectionModel()->select(QItemSelection(m->index(2, 0), m->index(2, 7)),
                                   QItemSelectionModel::Select);
    list->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(0, 7)),
                                   QItemSelectionModel::Select);
    w_->CopyFilenames();
    QCOMPARE(QString::fromStdString(desktop_->Clipboard), Rows()[0] + "\n" + Rows()[2]);
    QCOMPARE(Status(3), QString("Copied 2 lines to clipboard"));
    // Selection statistics after the preview timer.
    QTRY_COMPARE_WITH_TIMEOUT(Status(2), QString("Selected Files: 2 Size: 600b, 600 bytes"), kWait);
    // Select all, then a deselect-all empties the selection.
    w_->SelectAllResults();
    QCOMPARE(w_->State().SelectedEntries.Count(), size_t(3));
    list->clearSelection();
    QCOMPARE(w_->State().SelectedEntries.Count(), size_t(0));
    QCOMPARE(Status(2), QString());
  }
};

LODEXA_WINDOW_TEST_MAIN(FormMainTest)
#include "form_main_test.moc"
