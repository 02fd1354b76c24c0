// Catalog databases in the window, driven as a user would: new database, "Add catalog", save,
// close, reopen through the open dialog, offline search, update, rename, cleanup, the question
// about unsaved changes and failed or cancelled loads. Runs offscreen.
#include "form_main.h"
#include "gui/catalog/catalog_mode.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <filesystem>

#include "app/catalog_commands.h"
#include "app/desktop_services.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "catalog/database_file.h"
#include "gui/tree/folder_tree_model.h"
#include "progress_panel.h"
#include "gui/results/results_model.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace lodexa;

namespace {

constexpr int kWait = 20000;

}  // namespace

class CatalogWindowTest : public QObject, protected test::TWindowFixture {
  Q_OBJECT

 private:
  std::string saveName_;  // what the save dialog answers ("" cancels it)

  QString D(const std::string& rel) { return BytesToQString(*dir_ / rel); }
  QStringList Rows() {
    QStringList rows;
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r) rows << BytesToQString(FullPath(*m->EntryAt(r)));
    rows.sort();
    return rows;
  }
  QStringList TopNodes() {
    QStringList nodes;
    TFolderTreeModel* t = w_->TreeModel();
    for (int r = 0; r < t->rowCount(); ++r) nodes << t->data(t->index(r, 0), Qt::DisplayRole).toString();
    return nodes;
  }
  void ClickLink(const char* name) {
    WaitIdle();
    QLabel* l = Find<QLabel>(name);
    QVERIFY(l->isVisible());
    emit l->linkActivated("#");
  }
  // A disk search from the "Add to database" overlay, which must be open.
  void RunInOverlay(const QString& filename, const QString& directory) {
    auto* overlay = Find<TCaptionedPanel>("panelAddToDatabase");
    QVERIFY(overlay->isVisible());
    auto* fields = Find<QWidget>("panelDiskSearch");
    QVERIFY(overlay->isAncestorOf(fields));
    QVERIFY(overlay->isAncestorOf(Find<QPushButton>("bSearch")));
    QVERIFY(!Find<QStackedWidget>("pcMain")->isEnabled());
    QVERIFY(!Find<QPushButton>("bSearchDatabase")->isEnabled());
    Find<QLineEdit>("edtFilenameSubstring")->setText(filename);
    Find<QLineEdit>("edtDirectoryEdit")->setText(directory);
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    // The fields are back on their page, the overlay is gone, the window is in database mode.
    QVERIFY(!overlay->isVisible());
    QVERIFY(!overlay->isAncestorOf(fields));
    QVERIFY(Find<QWidget>("tsSearch")->isAncestorOf(fields));
    QVERIFY(Find<QStackedWidget>("pcMain")->isEnabled());
    QCOMPARE(Find<QStackedWidget>("pcMain")->currentWidget(), Find<QWidget>("tsRefineSearch"));
  }
  // "New database" and one catalog of `directory`.
  void NewDatabaseWith(const QString& filename, const QString& directory) {
    WaitIdle();
    Find<QAction>("ActionNewDatabase")->trigger();
    QCOMPARE(Find<TCaptionedPanel>("panelAddToDatabase")->Caption(), QString("Add to database"));
    QCOMPARE(w_->windowTitle(), QString("Lodexa - new database.lodexa"));
    RunInOverlay(filename, directory);
  }
  // A command refused while the window is busy (a filter rebuild after a tree selection) would be
  // lost: wait as a user would.
  void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!w_->Busy(), kWait); }
  void Save(const std::string& name) {
    WaitIdle();
    saveName_ = *dir_ / name;
    Find<QAction>("ActionSaveDatabase")->trigger();
  }
  bool Load(const std::string& path) {
    QSignalSpy done(w_.get(), &TFormMain::DatabaseLoadFinished);
    if (!QTest::qWaitFor([this] { return !w_->Busy(); }, kWait)) return false;
    if (!w_->OpenDatabaseFile(path)) return false;
    if (!done.wait(kWait)) return false;
    return done.first().first().toBool();
  }
  // The folder tree's pop-up on a top-level node; the action of that name.
  QAction* TreeAction(int topRow, const char* name) {
    auto* tree = Find<QTreeView>("tvMainResults");
    QModelIndex index = w_->TreeModel()->index(topRow, 0);
    tree->scrollTo(index);
    QRect r = tree->visualRect(index);
    emit tree->customContextMenuRequested(r.center());
    QMenu* menu = nullptr;
    for (QMenu* m : w_->findChildren<QMenu*>("TreePopupMenu"))
      if (m->isVisible()) menu = m;
    if (!menu) qFatal("no tree menu");
    QAction* a = menu->findChild<QAction*>(name);
    if (!a) qFatal("no tree action %s", name);
    // Opening the menu selected the node, whose filter rebuild runs first, as for a user.
    if (!QTest::qWaitFor([this] { return !w_->Busy(); }, kWait)) qFatal("window stays busy");
    menu->close();  // deleted later: the action stays until events are processed again
    return a;
  }

 private slots:
  void initTestCase() { test::QuietOffscreenWarnings(); }
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->Path();
    test::WriteFile(d + "/disk1/rock/song.mp3", std::string(300, 'a'));
    test::WriteFile(d + "/disk1/rock/live.mp3", std::string(200, 'b'));
    test::WriteFile(d + "/disk1/jazz/tune.mp3", std::string(100, 'c'));
    test::WriteFile(d + "/disk1/jazz/notes.txt", "d");
    test::WriteFile(d + "/disk2/pop/hit.mp3", std::string(50, 'e'));
    MakeWindow();
    saveName_.clear();
    w_->Catalog().ChooseSaveFile = [this](std::string& f) {
      if (saveName_.empty()) return false;
      f = saveName_;
      return true;
    };
    w_->show();
  }
  void cleanup() {
    // Nothing may be left to ask on the way out.
    w_->Database().DatabaseModified = false;
    w_.reset();
    dir_.reset();
  }

  void fileMenuStatesFollowTheDatabase() {
    for (const char* a : {"ActionSaveDatabase", "ActionSaveDatabaseAs", "ActionCloseDatabase", "ActionCatalogCleanup"})
      QVERIFY2(!Find<QAction>(a)->isEnabled(), a);
    QVERIFY(Find<QAction>("ActionNewDatabase")->isEnabled());
    QCOMPARE(Find<QAction>("ActionOpenDatabase")->shortcut(), QKeySequence("Ctrl+O"));
    QCOMPARE(Find<QAction>("ActionSaveDatabase")->shortcut(), QKeySequence("Ctrl+S"));
    NewDatabaseWith("*.mp3", D("disk1"));
    for (const char* a : {"ActionSaveDatabase", "ActionSaveDatabaseAs", "ActionCloseDatabase", "ActionCatalogCleanup"})
      QVERIFY2(Find<QAction>(a)->isEnabled(), a);
  }

  void overlayClosedWithoutRunGivesTheFieldsBack() {
    Find<QAction>("ActionNewDatabase")->trigger();
    auto* overlay = Find<TCaptionedPanel>("panelAddToDatabase");
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->isAncestorOf(Find<QWidget>("panelDiskSearch")));
    QCOMPARE(w_->focusWidget(), Find<QLineEdit>("edtFilenameSubstring"));
    QTest::mouseClick(overlay->findChild<QWidget*>("bClosePanel"), Qt::LeftButton);
    QVERIFY(!overlay->isVisible());
    QVERIFY(Find<QWidget>("tsSearch")->isAncestorOf(Find<QWidget>("panelDiskSearch")));
    QVERIFY(Find<QWidget>("tsSearch")->isAncestorOf(Find<QPushButton>("bSearch")));
    QVERIFY(Find<QStackedWidget>("pcMain")->isEnabled());
    QVERIFY(Find<QPushButton>("bSearchDatabase")->isEnabled());
    // The empty database stays open in database mode.
    QVERIFY(w_->Database().DatabaseOpen);
    QCOMPARE(Find<QStackedWidget>("pcMain")->currentWidget(), Find<QWidget>("tsRefineSearch"));
    QVERIFY(Find<QLabel>("bAddToDatabase")->isVisible());
    // Disk Search outside the overlay in database mode turns into a search of the database.
    QMetaObject::invokeMethod(w_.get(), [this] { w_->DiskSearch(); });
    QTRY_VERIFY_WITH_TIMEOUT(!prompter_->Messages.empty(), kWait);
    QCOMPARE(prompter_->Messages.back(), std::string("Will use refine search instead"));
    QCOMPARE(w_->State().AllEntries.Count(), size_t(0));
  }

  void addCatalogsSaveCloseReopenAndSearchOffline() {
    NewDatabaseWith("*.mp3", D("disk1"));
    QCOMPARE(Rows(), QStringList({D("disk1/jazz/tune.mp3"), D("disk1/rock/live.mp3"), D("disk1/rock/song.mp3")}));
    QCOMPARE(Find<QLabel>("HTLabelx_NewDiskSearch")->text().contains("Close database"), true);
    QCOMPARE(Find<QPushButton>("bSearchDatabase")->text(), QString("Search database"));
    QVERIFY(Find<QLabel>("bAddToDatabase")->isVisible());
    QCOMPARE(TopNodes(), QStringList({"[new catalog]"}));

    // A second catalog through "Add catalog".
    ClickLink("bAddToDatabase");
    QCOMPARE(Find<TCaptionedPanel>("panelAddToDatabase")->Caption(), QString("Add to database"));
    QVERIFY(Find<QCheckBox>("chkRecursive")->isChecked());
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), QString());
    RunInOverlay("*.mp3", D("disk2"));
    QCOMPARE(TopNodes(), QStringList({"[new catalog]", "[new catalog]"}));
    QCOMPARE(w_->Database().Catalogs.size(), size_t(2));
    QCOMPARE(w_->State().AllEntries.Count(), size_t(4));
    QVERIFY(w_->Database().DatabaseModified);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - new database.lodexa"));

    // Save: the dialog's name gets the catalog extension; the file loads in the core.
    Save("music");
    const std::string file = *dir_ / "music.lodexa_catalog";
    QVERIFY(std::filesystem::exists(file));
    QCOMPARE(w_->windowTitle(), QString("Lodexa - music.lodexa_catalog"));
    QVERIFY(!w_->Database().DatabaseModified);
    {
      TLoadedDatabase loaded;
      QVERIFY(ReadDatabaseFile(file, loaded).Ok());
      QCOMPARE(loaded.Catalogs.size(), size_t(2));
      QCOMPARE(loaded.Entries.Count(), size_t(4));
    }
    // The recent menu lists it.
    auto* recent = Find<QMenu>("menuRecentDatabases");
    QVERIFY(recent->isEnabled());
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(recent->actions().first()->text(), BytesToQString(file));

    // Close: no question (nothing changed), caption back, view and tree empty, disk-search page.
    ClickLink("HTLabelx_NewDiskSearch");
    QVERIFY(prompter_->Questions.empty());
    QCOMPARE(w_->windowTitle(), QString("Lodexa"));
    QCOMPARE(w_->ResultsModel()->rowCount(), 0);
    QCOMPARE(w_->TreeModel()->rowCount(), 0);
    QVERIFY(!w_->Database().DatabaseOpen);
    QCOMPARE(Find<QStackedWidget>("pcMain")->currentWidget(), Find<QWidget>("tsSearch"));
    QVERIFY(!Find<QAction>("ActionSaveDatabase")->isEnabled());

    // The disk goes away; the database still lists it.
    std::filesystem::copy_file(file, *dir_ / "junk.lodexa_catalog");
    std::filesystem::remove_all(*dir_ / "disk1");

    // Reopen through the open dialog: filter, the row's columns, Enter.
    bool dialogSeen = false;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QString("Open catalog database "));
      auto* list = dialog->findChild<QTreeWidget*>("lvCatalogs");
      dialog->findChild<QLineEdit*>("edCatalogFilter")->setText("mus");
      QCOMPARE(list->topLevelItemCount(), 1);
      QTreeWidgetItem* row = list->topLevelItem(0);
      QCOMPARE(row->text(0), QString("music.lodexa_catalog"));
      QCOMPARE(row->text(4), QString("2"));
      QCOMPARE(row->text(5), QString("4"));
      dialog->findChild<QLineEdit*>("edCatalogFilter")->setText("nothing-like-it");
      QCOMPARE(list->topLevelItemCount(), 0);
      dialog->findChild<QLineEdit*>("edCatalogFilter")->setText("");
      // Del on a row deletes that file after the question.
      QCOMPARE(list->topLevelItemCount(), 2);
      list->setCurrentItem(list->findItems("junk.lodexa_catalog", Qt::MatchExactly).value(0));
      prompter_->Answers = {TPromptAnswer::Yes};
      QTest::keyClick(list, Qt::Key_Delete);
      QVERIFY(!std::filesystem::exists(*dir_ / "junk.lodexa_catalog"));
      QCOMPARE(list->topLevelItemCount(), 1);
      QVERIFY(prompter_->Questions.back().find("Are you sure you want to delete database") == 0);
      list->setCurrentItem(list->findItems("music.lodexa_catalog", Qt::MatchExactly).value(0));
      QTest::keyClick(list, Qt::Key_Return);
      dialogSeen = true;
    });
    QSignalSpy loaded(w_.get(), &TFormMain::DatabaseLoadFinished);
    Find<QAction>("ActionOpenDatabase")->trigger();
    QVERIFY(dialogSeen);
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - music.lodexa_catalog"));
    QVERIFY(Find<QLabel>("bAddToDatabase")->isVisible());
    QCOMPARE(Rows(), QStringList({D("disk1/jazz/tune.mp3"), D("disk1/rock/live.mp3"), D("disk1/rock/song.mp3"),
                                  D("disk2/pop/hit.mp3")}));
    QCOMPARE(Find<QLabel>("labelFilesCount_x")->text(), QString("4"));
    // The Path column names the catalog of each row.
    TResultsModel* m = w_->ResultsModel();
    for (int r = 0; r < m->rowCount(); ++r)
      QCOMPARE(m->data(m->index(r, 2), Qt::DisplayRole).toString(),
               "new catalog : " + BytesToQString(m->EntryAt(r)->Path()));

    // A search of the database finds files that are no longer on disk.
    Find<QLineEdit>("edtFilenameSubstring_x")->setText("song");
    QSignalSpy rebuilt(w_.get(), &TFormMain::RebuildFinished);
    QTest::mouseClick(Find<QPushButton>("bSearchDatabase"), Qt::LeftButton);
    QVERIFY(rebuilt.wait(kWait));
    QCOMPARE(Rows(), QStringList({D("disk1/rock/song.mp3")}));
  }

  void diskSearchOfACatalogFileListsItsEntries() {
    NewDatabaseWith("*.mp3", D("disk1"));
    Save("music");
    ClickLink("HTLabelx_NewDiskSearch");
    QVERIFY(!w_->Database().DatabaseOpen);
    // The disk is gone; a search path naming the database still finds what it held.
    std::filesystem::remove_all(*dir_ / "disk1");
    Find<QLineEdit>("edtFilenameSubstring")->setText("s*.mp3");
    Find<QLineEdit>("edtDirectoryEdit")->setText(D("music.lodexa_catalog"));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(Rows(), QStringList({D("disk1/rock/song.mp3")}));
  }

  void renameAndUpdateCatalog() {
    NewDatabaseWith("*", D("disk1"));
    const size_t before = w_->State().ViewEntries.Count();
    QCOMPARE(before, size_t(6));  // four files, two folders

    prompter_->Inputs.push_back("my[music]");
    QAction* rename = TreeAction(0, "ActionRenameCatalog");
    QVERIFY(rename->isEnabled());
    rename->trigger();
    QCOMPARE(TopNodes(), QStringList({"[my.music.]"}));

    test::WriteFile(*dir_ / "disk1/jazz/new.mp3", "n");
    QAction* update = TreeAction(0, "ActionUpdateCatalog");
    QVERIFY(update->isEnabled());
    update->trigger();
    QCOMPARE(Find<TCaptionedPanel>("panelAddToDatabase")->Caption(), QString("Update catalog: my.music."));
    // The criteria of the catalog's last search come back.
    QCOMPARE(Find<QLineEdit>("edtDirectoryEdit")->text(), D("disk1"));
    QCOMPARE(Find<QLineEdit>("edtFilenameSubstring")->text(), QString("*"));
    RunInOverlay("*", D("disk1"));

    // Still one catalog in its place; the old entries are removed, the new range holds seven.
    QCOMPARE(TopNodes(), QStringList({"[my.music.]"}));
    TCatalogDatabase& db = w_->Database();
    QCOMPARE(db.Catalogs.size(), size_t(1));
    size_t live = 0;
    for (size_t i = 0; i < db.AllEntries.Count(); ++i) live += db.AllEntries[i].GetAux() != -1;
    QCOMPARE(live, size_t(7));
    QVERIFY(Rows().contains(D("disk1/jazz/new.mp3")));
    QCOMPARE(Rows().size(), 7);
    QVERIFY(db.DatabaseChanges.back().rfind("Updated catalog (my.music.), directories: ", 0) == 0);

    // The catalog commands are disabled on a folder node (not a catalog's root).
    auto* tree = Find<QTreeView>("tvMainResults");
    QModelIndex child = w_->TreeModel()->index(0, 0, w_->TreeModel()->index(0, 0));
    QVERIFY(child.isValid());
    tree->scrollTo(child);
    emit tree->customContextMenuRequested(tree->visualRect(child).center());
    QMenu* menu = nullptr;
    for (QMenu* m : w_->findChildren<QMenu*>("TreePopupMenu"))
      if (m->isVisible()) menu = m;
    QVERIFY(menu);
    for (const char* a : {"ActionUpdateCatalog", "ActionRenameCatalog", "ActionDeleteCatalog", "ActionMoveCatalogUp",
                          "ActionMoveCatalogDown"})
      QVERIFY2(!menu->findChild<QAction*>(a)->isEnabled(), a);
    QVERIFY(menu->findChild<QAction*>("ActionInsertNewCatalog")->isEnabled());
    menu->close();
  }

  void unsavedChangesQuestion() {
    NewDatabaseWith("*.mp3", D("disk1"));
    QVERIFY(w_->Database().DatabaseModified);

    // Cancel: the database stays open.
    prompter_->Answers = {TPromptAnswer::Cancel};
    ClickLink("HTLabelx_NewDiskSearch");
    QCOMPARE(prompter_->Questions.size(), size_t(1));
    QVERIFY(prompter_->Questions[0].rfind("Save changes to database ?\r\n\r\nChanges made: \r\nAdded new catalog, directories: ",
                                          0) == 0);
    QVERIFY(w_->Database().DatabaseOpen);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - new database.lodexa"));
    QCOMPARE(w_->ResultsModel()->rowCount(), 3);

    // Closing the window asks the same; Cancel keeps it open.
    prompter_->Answers = {TPromptAnswer::Cancel};
    QVERIFY(!w_->close());
    QVERIFY(w_->isVisible());
    QCOMPARE(prompter_->Questions.size(), size_t(2));

    // Yes saves first (through the save dialog), then closes.
    prompter_->Answers = {TPromptAnswer::Yes};
    saveName_ = *dir_ / "kept.lodexa_catalog";
    ClickLink("HTLabelx_NewDiskSearch");
    QVERIFY(std::filesystem::exists(*dir_ / "kept.lodexa_catalog"));
    QVERIFY(!w_->Database().DatabaseOpen);
    QCOMPARE(w_->windowTitle(), QString("Lodexa"));

    // No discards: nothing is written.
    NewDatabaseWith("*.mp3", D("disk2"));
    prompter_->Answers = {TPromptAnswer::No};
    saveName_ = *dir_ / "discarded.lodexa_catalog";
    ClickLink("HTLabelx_NewDiskSearch");
    QVERIFY(!std::filesystem::exists(*dir_ / "discarded.lodexa_catalog"));
    QVERIFY(!w_->Database().DatabaseOpen);
    QCOMPARE(w_->ResultsModel()->rowCount(), 0);

    // Yes with the save dialog cancelled does not go on.
    NewDatabaseWith("*.mp3", D("disk2"));
    prompter_->Answers = {TPromptAnswer::Yes};
    saveName_.clear();
    ClickLink("HTLabelx_NewDiskSearch");
    QVERIFY(w_->Database().DatabaseOpen);

    // Closing the window with No discards and closes.
    prompter_->Answers = {TPromptAnswer::No};
    QVERIFY(w_->close());
    QVERIFY(!w_->isVisible());
    QVERIFY(!std::filesystem::exists(*dir_ / "discarded.lodexa_catalog"));
  }

  void failedAndCancelledLoadsKeepTheOpenDatabase() {
    NewDatabaseWith("*.mp3", D("disk1"));
    Save("good");
    const QStringList rows = Rows();
    const std::string bad = *dir_ / "bad.lodexa_catalog";
    test::WriteFile(bad, "this is not a catalog database\n\x01\x02\x03");
    TLoadedDatabase probe;
    const TLoadResult expected = ReadDatabaseFile(bad, probe);
    QVERIFY(!expected.Ok());

    QVERIFY(!Load(bad));
    QCOMPARE(prompter_->Messages.back(), expected.Message);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - good.lodexa_catalog"));
    QCOMPARE(Rows(), rows);
    QCOMPARE(w_->Database().DatabaseFileName, *dir_ / "good.lodexa_catalog");
    QVERIFY(!w_->Catalog().Loading());

    // Cancel on the progress panel: no message, nothing changes.
    NewDatabaseWith("*.mp3", D("disk2"));
    Save("other");
    const size_t messages = prompter_->Messages.size();
    QSignalSpy done(w_.get(), &TFormMain::DatabaseLoadFinished);
    QVERIFY(w_->OpenDatabaseFile(*dir_ / "good.lodexa_catalog"));
    QVERIFY(w_->Busy());
    auto* progress = Find<TProgressPanel>("ProgressPanel");
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->Caption(), QString("Loading catalog"));
    QVERIFY(!Find<QStackedWidget>("pcMain")->isEnabled());
    // A second load or a disk search is refused meanwhile.
    QVERIFY(!w_->OpenDatabaseFile(*dir_ / "good.lodexa_catalog"));
    QTest::mouseClick(Find<QPushButton>("bCancelAction"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(done.first().first().toBool(), false);
    QCOMPARE(prompter_->Messages.size(), messages);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - other.lodexa_catalog"));
    QCOMPARE(Rows(), QStringList({D("disk2/pop/hit.mp3")}));
    QVERIFY(!w_->Busy());
    QVERIFY(!progress->isVisible());
    QVERIFY(Find<QStackedWidget>("pcMain")->isEnabled());

    // And a good load replaces it.
    QVERIFY(Load(*dir_ / "good.lodexa_catalog"));
    QCOMPARE(Rows(), rows);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - good.lodexa_catalog"));
  }

  void cleanupListsAndRemovesOrphans() {
    NewDatabaseWith("*.mp3", D("disk1"));
    std::filesystem::remove(*dir_ / "disk1/rock/live.mp3");
    Find<QAction>("ActionCatalogCleanup")->trigger();
    auto* panel = Find<TCaptionedPanel>("panelFileOperation");
    QVERIFY(panel->isVisible());
    QCOMPARE(Find<QStackedWidget>("pcFileOperation")->currentWidget(), Find<QWidget>("tsRemoveFromCatalog"));
    auto* orphans = Find<QListWidget>("lbOrphans");
    QCOMPARE(orphans->count(), 1);
    QCOMPARE(orphans->item(0)->text(), D("disk1/rock/live.mp3"));

    prompter_->Answers = {TPromptAnswer::Ok};
    QTest::mouseClick(Find<QPushButton>("bRemoveFromCatalog"), Qt::LeftButton);
    QCOMPARE(prompter_->Messages.back(), std::string("1 orphan entries eliminated."));
    QVERIFY(!panel->isVisible());
    QCOMPARE(w_->Database().DatabaseChanges.back(), std::string("Eliminated 1 orphan entries"));

    // Saved and loaded again, the removed file is gone.
    Save("clean");
    QVERIFY(Load(*dir_ / "clean.lodexa_catalog"));
    QCOMPARE(Rows(), QStringList({D("disk1/jazz/tune.mp3"), D("disk1/rock/song.mp3")}));

    // "Delete From Catalog" takes the selected row out of the view and of the next save.
    auto* list = w_->findChild<QAbstractItemView*>("lvMainResults");
    int songRow = -1;
    for (int r = 0; r < w_->ResultsModel()->rowCount(); ++r)
      if (BytesToQString(FullPath(*w_->ResultsModel()->EntryAt(r))) == D("disk1/rock/song.mp3")) songRow = r;
    QVERIFY(songRow >= 0);
    list->selectionModel()->select(w_->ResultsModel()->index(songRow, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(Find<QAction>("ActionDeleteFromCatalog")->shortcut(), QKeySequence("Ctrl+Del"));
    prompter_->Answers = {TPromptAnswer::Cancel};
    Find<QAction>("ActionDeleteFromCatalog")->trigger();
    QCOMPARE(Rows().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(Status(2).startsWith("Selected"), kWait);
    prompter_->Answers = {TPromptAnswer::Ok};
    Find<QAction>("ActionDeleteFromCatalog")->trigger();
    QCOMPARE(prompter_->Questions.back(), std::string("Are you sure you want to delete the selected files from the catalog?"));
    QCOMPARE(Rows(), QStringList({D("disk1/jazz/tune.mp3")}));
    // The removed file is no longer the selection: not in the status bar, not in the preview.
    QCOMPARE(Status(2), QString());
    QCOMPARE(w_->State().SelectedEntries.Count(), size_t(0));
    QTest::qWait(400);  // the preview timer's step
    QCOMPARE(Status(2), QString());
    QVERIFY(!Find<QWidget>("pagecontrol_Bottom")->isVisible());
    Save("unused");  // the open database keeps its file
    QVERIFY(!std::filesystem::exists(*dir_ / "unused.lodexa_catalog"));
    QVERIFY(Load(*dir_ / "clean.lodexa_catalog"));
    QCOMPARE(Rows(), QStringList({D("disk1/jazz/tune.mp3")}));

    // Nothing missing: the message, no page.
    Find<QAction>("ActionCatalogCleanup")->trigger();
    QCOMPARE(prompter_->Messages.back(), std::string("No orphan entries found."));
    QVERIFY(!panel->isVisible());
  }

  void plainDiskSearchConvertsIntoACatalog() {
    // A plain disk search, then "Insert new catalog" from the tree: the first result becomes a
    // catalog of the database and a second one is added beside it.
    Find<QLineEdit>("edtFilenameSubstring")->setText("*.mp3");
    Find<QLineEdit>("edtDirectoryEdit")->setText(D("disk1"));
    QSignalSpy done(w_.get(), &TFormMain::DiskSearchFinished);
    QTest::mouseClick(Find<QPushButton>("bSearch"), Qt::LeftButton);
    QVERIFY(done.wait(kWait));
    QCOMPARE(TopNodes(), QStringList({D("disk1")}));
    QVERIFY(!w_->Database().DatabaseOpen);

    TreeAction(0, "ActionInsertNewCatalog")->trigger();
    QVERIFY(w_->Database().DatabaseOpen);
    QCOMPARE(TopNodes(), QStringList({"[catalog]"}));
    RunInOverlay("*.mp3", D("disk2"));
    QCOMPARE(TopNodes(), QStringList({"[catalog]", "[new catalog]"}));
    QCOMPARE(w_->State().AllEntries.Count(), size_t(4));
    QCOMPARE(w_->Database().Catalogs.size(), size_t(2));
  }

  void recentMenuAndStartArgumentOpenADatabase() {
    NewDatabaseWith("*.mp3", D("disk2"));
    Save("pop");
    const std::string file = *dir_ / "pop.lodexa_catalog";
    ClickLink("HTLabelx_NewDiskSearch");
    QCOMPARE(w_->windowTitle(), QString("Lodexa"));

    auto* recent = Find<QMenu>("menuRecentDatabases");
    QAction* item = nullptr;
    for (QAction* a : recent->actions())
      if (a->text() == BytesToQString(file)) item = a;
    QVERIFY(item);
    QSignalSpy loaded(w_.get(), &TFormMain::DatabaseLoadFinished);
    item->trigger();
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(w_->windowTitle(), QString("Lodexa - pop.lodexa_catalog"));
    QCOMPARE(Rows(), QStringList({D("disk2/pop/hit.mp3")}));
    ClickLink("HTLabelx_NewDiskSearch");

    // The first argument of the program, relative to the current folder.
    QVERIFY(!w_->OpenDatabaseArgument("missing.lodexa_catalog", dir_->Path()));
    QVERIFY(!w_->OpenDatabaseArgument(dir_->Path() + "/disk2", "/"));
    QVERIFY(w_->OpenDatabaseArgument("pop.lodexa_catalog", dir_->Path()));
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(loaded.last().first().toBool(), true);
    QCOMPARE(w_->windowTitle(), QString("Lodexa - pop.lodexa_catalog"));
    QCOMPARE(w_->Database().DatabaseFileName, file);
  }

  void appendMoveAndDeleteCatalogs() {
    NewDatabaseWith("*.mp3", D("disk1"));
    Save("a");
    ClickLink("HTLabelx_NewDiskSearch");
    NewDatabaseWith("*.mp3", D("disk2"));
    prompter_->Inputs.push_back("second");
    TreeAction(0, "ActionRenameCatalog")->trigger();

    // Append through the dialog, the file typed in its field.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->findChild<QLineEdit*>("edCatalogFile")->setText(D("a.lodexa_catalog"));
      QTest::mouseClick(dialog->findChild<QPushButton*>("bOpenCatalogOk"), Qt::LeftButton);
    });
    prompter_->Answers = {TPromptAnswer::Ok};
    QSignalSpy loaded(w_.get(), &TFormMain::DatabaseLoadFinished);
    Find<QAction>("ActionAppendDatabase")->trigger();
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(prompter_->Questions.back(), std::string("This will append records into the existing catalog. Continue?"));
    QCOMPARE(TopNodes(), QStringList({"[second]", "[new catalog]"}));
    QCOMPARE(w_->State().AllEntries.Count(), size_t(4));
    QCOMPARE(w_->windowTitle(), QString("Lodexa - new database.lodexa"));

    TreeAction(0, "ActionMoveCatalogDown")->trigger();
    QCOMPARE(TopNodes(), QStringList({"[new catalog]", "[second]"}));
    TreeAction(1, "ActionMoveCatalogUp")->trigger();
    QCOMPARE(TopNodes(), QStringList({"[second]", "[new catalog]"}));

    // Delete: No keeps it, Yes removes the catalog and its rows.
    prompter_->Answers = {TPromptAnswer::No};
    TreeAction(0, "ActionDeleteCatalog")->trigger();
    QCOMPARE(TopNodes().size(), 2);
    prompter_->Answers = {TPromptAnswer::Yes};
    TreeAction(0, "ActionDeleteCatalog")->trigger();
    QCOMPARE(TopNodes(), QStringList({"[new catalog]"}));
    QVERIFY(!Rows().contains(D("disk2/pop/hit.mp3")));

    Save("merged");
    QVERIFY(std::filesystem::exists(*dir_ / "merged.lodexa_catalog"));
    QVERIFY(Load(*dir_ / "merged.lodexa_catalog"));
    QCOMPARE(w_->Database().Catalogs.size(), size_t(1));
    QCOMPARE(Rows(), QStringList({D("disk1/jazz/tune.mp3"), D("disk1/rock/live.mp3"), D("disk1/rock/song.mp3")}));
  }

  void cleanupReportsInactiveVolumes() {
    NewDatabaseWith("*.mp3", D("disk2"));
    w_->Catalog().Commands().Options.Compress = false;
    Save("plain");
    // The catalog's files move to a disk that is not mounted.
    const std::string file = *dir_ / "plain.lodexa_catalog";
    std::string text = test::ReadFile(file);
    const std::string from = dir_->Path() + "/disk2", to = "/mnt/lodexa-absent-volume/disk2";
    size_t at = 0, replaced = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
      text.replace(at, from.size(), to);
      at += to.size();
      ++replaced;
    }
    QVERIFY(replaced > 0);
    test::WriteFile(file, text);
    QVERIFY(Load(file));
    QCOMPARE(Rows(), QStringList({"/mnt/lodexa-absent-volume/disk2/pop/hit.mp3"}));

    Find<QAction>("ActionCatalogCleanup")->trigger();
    QCOMPARE(prompter_->Messages.back(),
             std::string("No orphan entries found. Some inactive/ummounted volumes could not be checked"));
    auto* inactive = Find<QListWidget>("lbInactiveVolumes");
    QCOMPARE(inactive->count(), 1);
    QCOMPARE(inactive->item(0)->text(), QString("/mnt/lodexa-absent-volume/"));
    QVERIFY(!Find<TCaptionedPanel>("panelFileOperation")->isVisible());
    QCOMPARE(Rows().size(), 1);
  }
};

LODEXA_WINDOW_TEST_MAIN(CatalogWindowTest)
#include "catalog_window_test.moc"
