// The window's panels as a user meets them: the window fits 1024 x 700 whatever rows appear, the
// hidden columns, the folder tree's pop-up on the first right click, the state every panel writes
// and reads back, and the counters and status after the view changes. Runs offscreen.
#include "form_main.h"

#include <sys/stat.h>
#include "gui/catalog/catalog_mode.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "gui/catalog/open_catalog_dialog.h"
#include "gui/criteria/select_volumes_dialog.h"
#include "gui/results/results_model.h"
#include "gui/state_store.h"
#include "gui/tree/folder_tree_model.h"
#include "results/sort.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {
constexpr int kWait = 20000;
}  // namespace

class PanelsWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  void Search(const QString& filename, const QString& contents = QString()) {
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    Find<QLineEdit>("edFileContents")->setText(contents);
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
  }
  // The window keeps 1024 pixels: nothing shown asks for more.
  void ExpectFits(const char* state) {
    QApplication::processEvents();
    w_->resize(1024, 700);
    QApplication::processEvents();
    if (w_->minimumSizeHint().width() > 1024 || w_->width() != 1024)
      QFAIL(qPrintable(QString("%1: the window needs %2 pixels, is %3 wide")
                           .arg(state)
                           .arg(w_->minimumSizeHint().width())
                           .arg(w_->width())));
  }

  // Every control below `root` that a user works with has a name a screen reader can say and can
  // be reached from the keyboard. The parts of composite controls (the edit of a spin box, the
  // scroll buttons of a tab bar, the clear button of a field, the header of a list) belong to their control.
  void ExpectNamedAndReachable(QWidget* root, const char* what) {
    QStringList faults;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
                           qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                           qobject_cast<QTextEdit*>(w);
      if (!control || qobject_cast<QHeaderView*>(w)) continue;
      QWidget* parent = w->parentWidget();
      if (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent) ||
          qobject_cast<QLineEdit*>(parent) || qobject_cast<QMenuBar*>(parent) || qobject_cast<QTabBar*>(parent) || qobject_cast<QAbstractScrollArea*>(parent) ||
          (parent && qobject_cast<QAbstractScrollArea*>(parent->parentWidget())))
        continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
      const QString id = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
      if (name.isEmpty()) faults << id + ": no accessible name";
      if (!(w->focusPolicy() & Qt::TabFocus)) faults << id + ": not reached with Tab";
    }
    if (!faults.isEmpty()) QFAIL(qPrintable(QString(what) + ": " + faults.join("; ")));
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    test::WriteFile(d + "/music/rock/song.mp3", std::string(300, 'a'));
    test::WriteFile(d + "/music/jazz/notes.txt", "some notes\n");
    test::WriteFile(d + "/docs/plan.txt", "the plan\n" + std::string(328794, 'e'));
    test::WriteFile(d + "/docs/old/report.txt", "a report\n");
    MakeWindow();
    w_->show();
  }
  void cleanup() {
    w_.reset();
    dir_.reset();
  }

  void fitsIn1024x700WhateverRowsAppear() {
    ExpectFits("at start");
    // A contents search: the contents counters, "files matching content search", the replace link.
    Search("*", "plan");
    QVERIFY(Find<QWidget>("panelContentStats")->isHidden());  // hidden again at the end
    QVERIFY(Find<QCheckBox>("cbFilterContents")->isVisible());
    ExpectFits("after a contents search");
    // The replace bar with its template panel.
    QTest::keyClick(w_.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Find<QWidget>("panelReplaceTemplate")->isVisible());
    ExpectFits("with the replace bar and its template");
    // Duplicates: "filter: possible duplicates" shows.
    QSignalSpy rebuilt(w_.get(), &TFormMain::RebuildFinished);
    Find<QAction>("ActionSpotDuplicates")->trigger();
    QVERIFY(rebuilt.wait(kWait));
    QVERIFY(Find<QCheckBox>("cbFilterDuplicates")->isVisible());
    ExpectFits("with the duplicates filter");
    // A selection fills the selection panel of the status bar; the refine page.
    w_->SelectAllResults();
    w_->EnterRefineMode();
    ExpectFits("on the refine page with a selection");
  }

  void everyControlHasANameAndAKeyboardPath() {
    ExpectNamedAndReachable(w_.get(), "the window");
    TFormSelectVolumes volumes(dir_->Path(), {"disk (/media/disk)"}, w_.get());
    ExpectNamedAndReachable(&volumes, "Select volumes / directories");
    TOpenCatalogDialog catalogs(w_->Catalog().Commands(), w_.get());
    ExpectNamedAndReachable(&catalogs, "Open catalog database");
  }

  void rowidAndAuxColumnsHiddenAtStart() {
    auto* view = Find<QTableView>("lvMainResults");
    QVERIFY(view->isColumnHidden(kSortRowId));
    QVERIFY(view->isColumnHidden(kSortAux));
    for (int c : {kSortFilename, kSortPath, kSortSize, kSortCreated, kSortModified, kSortAttributes})
      QVERIFY(!view->isColumnHidden(c));
    // The model still has them: sorting by row id and the marks use them.
    QCOMPARE(w_->ResultsModel()->headerData(kSortRowId, Qt::Horizontal, Qt::DisplayRole).toString(), QString("rowid"));
  }

  void totalSizeKeepsItsFraction() {
    Search("plan.txt");
    // 328,794 + 9 bytes are 0.31 MB: "0.3 MB", not "0.0 MB".
    QCOMPARE(Find<QLabel>("labelTotalSize")->text(), QString("0.3 MB"));
    QCOMPARE(Find<QLabel>("labelTotalSize_x")->text(), QString("0.3 MB"));
  }

  void refineCountersFollowTheView() {
    Search("*");
    QCOMPARE(Find<QLabel>("labelFilesCount_x")->text(), QString("9"));  // 4 files, 5 folders
    w_->EnterRefineMode();
    Find<QLineEdit>("edtFilenameSubstring_x")->setText("*.txt");
    QSignalSpy rebuilt(w_.get(), &TFormMain::RebuildFinished);
    QTest::mouseClick(Find<QPushButton>("bSearchDatabase"), Qt::LeftButton);
    QVERIFY(rebuilt.wait(kWait));
    QCOMPARE(w_->ResultsModel()->rowCount(), 3);
    QCOMPARE(Find<QLabel>("labelFilesCount_x")->text(), QString("3"));
    QCOMPARE(Find<QLabel>("labelTotalSize_x")->text(), QString("0.3 MB"));
    // The disk-search page keeps the totals of the disk search.
    QCOMPARE(Find<QLabel>("labelFilesCount")->text(), QString("9"));
  }

  void treePopupOnFirstRightClick() {
    Search("*");
    auto* tree = Find<QTreeView>("tvMainResults");
    tree->expandAll();
    QApplication::processEvents();
    // A folder node that is not selected.
    QModelIndex node = w_->TreeModel()->index(0, 0, w_->TreeModel()->index(0, 0));
    QVERIFY(node.isValid());
    QVERIFY(!tree->selectionModel()->isSelected(node));
    const QPoint at = tree->visualRect(node).center();
    QSignalSpy rebuilt(w_.get(), &TFormMain::RebuildFinished);
    // A right click as the desktop delivers it: the press, then the pop-up request.
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &request);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // One click: the pop-up is up, and the node it was asked for is selected (a filter rebuild).
    QTRY_VERIFY_WITH_TIMEOUT(w_->findChild<QMenu*>("TreePopupMenu") &&
                                 w_->findChild<QMenu*>("TreePopupMenu")->isVisible(),
                             kWait);
    auto* menu = w_->findChild<QMenu*>("TreePopupMenu");
    QVERIFY(menu->isEnabled());
    QStringList items;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) items << a->text();
    QVERIFY(items.contains("Open folder") && items.contains("Insert new catalog"));
    QTRY_VERIFY_WITH_TIMEOUT(rebuilt.count() > 0, kWait);
    QVERIFY(tree->selectionModel()->isSelected(node));
    QVERIFY(Find<QLineEdit>("edtDirectoryEdit_x")->text().endsWith(
        TFolderTreeModel::NodeOf(node) ? BytesToQString(TFolderTreeModel::NodeOf(node)->Text()) + "/" : "?"));
    menu->close();
  }

  void stateRoundTripsThroughTheStore() {
    // Values with brackets, blanks at either end and bytes that are not UTF-8 come back exactly.
    Find<QLineEdit>("edtFilenameSubstring")->setText("[draft ");
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(" /tmp/odd\xff dir"));
    Find<QSpinBox>("edtSizeFrom")->setValue(12);
    Find<QCheckBox>("chkRecursive")->setChecked(false);
    Find<QCheckBox>("chkDateAfter")->setChecked(true);
    Find<QLineEdit>("edtFilenameSubstring_x")->setText("  two blanks");
    Find<QLineEdit>("edFileContents")->setText("[Qq]ueue");
    Find<QCheckBox>("cbFileContents_regexpr")->setChecked(true);
    Find<QCheckBox>("cbWholeWords")->setChecked(true);
    Find<QLineEdit>("edListViewFilter")->setText("mp3 -live");
    Find<QCheckBox>("cbPreview")->setChecked(false);
    Find<QAction>("ActionPreviewShowAllLines")->setChecked(true);
    auto* view = Find<QTableView>("lvMainResults");
    view->setColumnWidth(kSortPath, 411);
    view->setColumnHidden(kSortCreated, true);
    TStateStore store;
    w_->SaveState(store);

    auto prompter = std::make_unique<TScriptedPrompter>();
    TRecordingDesktopServices desktop;
    TFormMain fresh(prompter.get(), &desktop);
    fresh.RestoreState(store);
    auto find = [&fresh](const char* name) { return test::FindControl<QWidget>(&fresh, name); };
    QCOMPARE(static_cast<QLineEdit*>(find("edtFilenameSubstring"))->text(), QString("[draft "));
    QCOMPARE(QStringToBytes(static_cast<QLineEdit*>(find("edtDirectoryEdit"))->text()), std::string(" /tmp/odd\xff dir"));
    QCOMPARE(static_cast<QSpinBox*>(find("edtSizeFrom"))->value(), 12);
    QVERIFY(!static_cast<QCheckBox*>(find("chkRecursive"))->isChecked());
    QVERIFY(static_cast<QCheckBox*>(find("chkDateAfter"))->isChecked());
    QCOMPARE(static_cast<QLineEdit*>(find("edtFilenameSubstring_x"))->text(), QString("  two blanks"));
    QCOMPARE(static_cast<QLineEdit*>(find("edFileContents"))->text(), QString("[Qq]ueue"));
    QVERIFY(static_cast<QCheckBox*>(find("cbFileContents_regexpr"))->isChecked());
    QVERIFY(static_cast<QCheckBox*>(find("cbWholeWords"))->isChecked());
    QCOMPARE(static_cast<QLineEdit*>(find("edListViewFilter"))->text(), QString("mp3 -live"));
    QVERIFY(!static_cast<QCheckBox*>(find("cbPreview"))->isChecked());
    QVERIFY(test::FindControl<QAction>(&fresh, "ActionPreviewShowAllLines")->isChecked());
    auto* freshView = test::FindControl<QTableView>(&fresh, "lvMainResults");
    QCOMPARE(freshView->columnWidth(kSortPath), 411);
    QVERIFY(freshView->isColumnHidden(kSortCreated));
    QVERIFY(freshView->isColumnHidden(kSortRowId));
    // A store without keys (or with values that do not parse) leaves the window as it was.
    TStateStore broken;
    broken.Set("Criteria.Disk.SizeFrom", "abc");
    broken.Set("Results.ColumnWidths", "1,2,x");
    fresh.RestoreState(broken);
    QCOMPARE(static_cast<QSpinBox*>(find("edtSizeFrom"))->value(), 12);
    QCOMPARE(freshView->columnWidth(kSortPath), 411);
  }

  void sessionFileBringsTheWindowBack() {
    const std::string file = dir_->Path() + "/lodexa.Session.ini";
    w_->OpenSession(file);  // none yet: the window keeps its defaults
    QCOMPARE(Find<QLineEdit>("edtFilenameSubstring")->text(), QString("*.mp3; *.wma"));
    Find<QLineEdit>("edtFilenameSubstring")->setText("[0-9]*.txt");
    Find<QLineEdit>("edtDirectoryEdit")->setText(BytesToQString(dir_->Path()));
    Find<QSpinBox>("edtSizeFrom")->setValue(123456789);
    Find<QComboBox>("cbbByteUnit")->setCurrentText("MB");
    Find<QCheckBox>("chkRecursive")->setChecked(false);
    Find<QCheckBox>("chkDateAfter")->setChecked(true);
    Find<QLineEdit>("edFileContents")->setText("line one");
    Find<QCheckBox>("cbFileContents_regexpr")->setChecked(true);
    Find<QLineEdit>("edListViewFilter")->setText("mp3 -live");
    Find<QTableView>("lvMainResults")->setColumnWidth(kSortPath, 377);
    w_->resize(1100, 720);
    QVERIFY(w_->close());
    std::string text = test::ReadFile(file);
    QVERIFY(text.find("[edtFilenameSubstring.Text]\r\n>[0-9]*.txt\r\n") != std::string::npos);
    QVERIFY(text.find("[Form Position and Size]") != std::string::npos);

    auto prompter = std::make_unique<TScriptedPrompter>();
    TRecordingDesktopServices desktop;
    TFormMain again(prompter.get(), &desktop);
    again.OpenSession(file);
    auto find = [&again](const char* name) { return test::FindControl<QWidget>(&again, name); };
    QCOMPARE(static_cast<QLineEdit*>(find("edtFilenameSubstring"))->text(), QString("[0-9]*.txt"));
    QCOMPARE(static_cast<QLineEdit*>(find("edtDirectoryEdit"))->text(), BytesToQString(dir_->Path()));
    // Sizes are stored with single precision: nine digits come back as the nearest such value.
    QCOMPARE(static_cast<QSpinBox*>(find("edtSizeFrom"))->value(), 123456792);
    QCOMPARE(static_cast<QComboBox*>(find("cbbByteUnit"))->currentText(), QString("MB"));
    QVERIFY(!static_cast<QCheckBox*>(find("chkRecursive"))->isChecked());
    QVERIFY(static_cast<QCheckBox*>(find("chkDateAfter"))->isChecked());
    QCOMPARE(static_cast<QLineEdit*>(find("edFileContents"))->text(), QString("line one"));
    QVERIFY(static_cast<QCheckBox*>(find("cbFileContents_regexpr"))->isChecked());
    QCOMPARE(static_cast<QLineEdit*>(find("edListViewFilter"))->text(), QString("mp3 -live"));
    QCOMPARE(test::FindControl<QTableView>(&again, "lvMainResults")->columnWidth(kSortPath), 377);
    QCOMPARE(again.width(), 1100);
    QCOMPARE(again.height(), 720);
    // Nothing changed: closing leaves the file as it is (not even rewritten).
    struct stat before, after;
    QCOMPARE(::stat(file.c_str(), &before), 0);
    QVERIFY(again.close());
    QCOMPARE(::stat(file.c_str(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(test::ReadFile(file), text);

    // A damaged file: the window starts with its defaults for what does not read.
    test::WriteFile(file, std::string("\xff\xfe[edtSizeFrom.Value]\r\n>many\r\n[cbbByteUnit.ItemIndex]\r\n>9\r\n\0\0", 40));
    TFormMain damaged(prompter.get(), &desktop);
    damaged.OpenSession(file);
    QCOMPARE(test::FindControl<QSpinBox>(&damaged, "edtSizeFrom")->value(), 0);
    QCOMPARE(test::FindControl<QComboBox>(&damaged, "cbbByteUnit")->currentText(), QString("bytes"));
    QCOMPARE(test::FindControl<QLineEdit>(&damaged, "edtFilenameSubstring")->text(), QString("*.mp3; *.wma"));
  }

  void startArgumentsFillTheFieldsAndSearch() {
    const std::string d = dir_->Path();
    // A folder, relative to the folder the program was started in.
    w_->ApplyStartArguments({"docs"}, d);
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), BytesToQString(d + "/docs"));
    QCOMPARE(w_->windowTitle(), "Lodexa - " + BytesToQString(d + "/docs"));
    QVERIFY(!w_->DiskSearchRunning());

    // A search-parameters file.
    test::WriteFile(d + "/saved.lodexa",
                    "[filename]\r\n*.txt\r\n[path]\r\n" + d + "/music\r\n[file_contents]\r\nnotes\r\n");
    w_->ApplyStartArguments({"saved.lodexa"}, d);
    QCOMPARE(Find<QLineEdit>("edtFilenameSubstring")->text(), QString("*.txt"));
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), BytesToQString(d + "/music"));
    QCOMPARE(Find<QLineEdit>("edFileContents")->text(), QString("notes"));

    // Criteria switches fill the fields and search once the window is up.
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    w_->ApplyStartArguments({"fn=*.mp3", "path=" + d, "contents="}, d);
    QCOMPARE(Find<QLineEdit>("edtFilenameSubstring")->text(), QString("*.mp3"));
    QVERIFY(done.wait(kWait));
    QCOMPARE(w_->ResultsModel()->rowCount(), 1);
    QCOMPARE(std::string(w_->ResultsModel()->EntryAt(0)->Filename()), std::string("song.mp3"));
  }

  void keysDatesAndFieldMarks() {
    auto base = [](QWidget* w) { return w->palette().color(QPalette::Base); };
    const QColor active(0xE0, 0xEE, 0xFF), invalid(0xFF, 0xAA, 0xAA);
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    // Ctrl+4 goes to the contents field; F4 toggles "enable preview".
    QTest::keyClick(w_.get(), Qt::Key_4, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), Find<QWidget>("edFileContents"));
    const bool preview = Find<QCheckBox>("cbPreview")->isChecked();
    QTest::keyClick(w_.get(), Qt::Key_F4);
    QCOMPARE(Find<QCheckBox>("cbPreview")->isChecked(), !preview);

    // "Last N days" of the date pop-up sets both pages.
    auto* after = Find<QDateEdit>("dtpDateAfter");
    emit after->customContextMenuRequested(QPoint(2, 2));
    QMenu* menu = nullptr;
    for (QMenu* m : w_->findChildren<QMenu*>("DatePopupMenu"))
      if (m->isVisible()) menu = m;
    QVERIFY(menu);
    QAction* five = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == "Last 5 days") five = a;
    QVERIFY(five);
    five->trigger();
    menu->close();
    const QDate today = QDate::currentDate();
    for (const char* sfx : {"", "_x"}) {
      const QString s(sfx);
      QCOMPARE(Find<QDateEdit>(qPrintable("dtpDateAfter" + s))->date(), today.addDays(-5));
      QVERIFY(Find<QCheckBox>(qPrintable("chkDateAfter" + s))->isChecked());
      QCOMPARE(Find<QDateEdit>(qPrintable("dtpDateBefore" + s))->date(), today);
      QVERIFY(!Find<QCheckBox>(qPrintable("chkDateBefore" + s))->isChecked());
    }
    // Marks: what narrows a disk search is light blue, an expression that does not compile light red.
    QCOMPARE(base(after), active);
    QVERIFY(base(Find<QDateEdit>("dtpDateBefore")) != active);
    Find<QSpinBox>("edtSizeFrom")->setValue(5);
    QCOMPARE(base(Find<QSpinBox>("edtSizeFrom")), active);
    Find<QSpinBox>("edtSizeFrom")->setValue(0);
    QVERIFY(base(Find<QSpinBox>("edtSizeFrom")) != active);
    Find<QLineEdit>("edtFilenameSubstring")->setText("a(b");
    QVERIFY(base(Find<QLineEdit>("edtFilenameSubstring")) != invalid);
    Find<QCheckBox>("cbFilename_regexpr")->setChecked(true);
    QCOMPARE(base(Find<QLineEdit>("edtFilenameSubstring")), invalid);
    Find<QLineEdit>("edtFilenameSubstring")->setText("a(b)");
    QVERIFY(base(Find<QLineEdit>("edtFilenameSubstring")) != invalid);
    Find<QLineEdit>("edFileContents")->setText("word");
    QCOMPARE(base(Find<QLineEdit>("edFileContents")), active);
    Find<QCheckBox>("cbFileContents_regexpr")->setChecked(true);
    Find<QLineEdit>("edFileContents")->setText("[x");
    QCOMPARE(base(Find<QLineEdit>("edFileContents")), invalid);
  }

  void logPageIsAListOfTheRunMessages() {
    test::WriteFile(dir_->Path() + "/docs/data.bin", std::string("plan\x01\x02\x03\x04\x05\x06", 10));
    Search("*", "plan");
    auto* log = Find<QListView>("lbLog");
    QAbstractItemModel* m = log->model();
    QVERIFY(m->rowCount() >= 1);
    QCOMPARE(m->index(m->rowCount() - 1, 0).data().toString(),
             BytesToQString("skipping binary file: " + dir_->Path() + "/docs/data.bin"));
    // Showing the page shows the newest line.
    auto* pages = Find<QTabWidget>("pagecontrol_Bottom");
    pages->show();
    pages->setCurrentWidget(Find<QWidget>("tsLog"));
    QApplication::processEvents();
    QVERIFY(log->visualRect(m->index(m->rowCount() - 1, 0)).intersects(log->viewport()->rect()));
  }
};

LODEXA_WINDOW_TEST_MAIN(PanelsWindowTest)
#include "panels_window_test.moc"
