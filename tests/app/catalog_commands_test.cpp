/*
 * Drives the catalog commands over small files in a temporary folder and checks what they leave in
 * the database, the tree, the entry store and the saved files. Real searches fill
 * state.AllEntries, the commands turn those entries into catalogs and edit them, and a scripted
 * prompter and a recording host stand in for the user and the window. The order of steps matters:
 * a plain search must be converted before catalog commands have a node to work on, and a search
 * that adds must be announced before it runs and ended afterwards. Deleting marks entries as
 * removed instead of taking them out, so indices into the store stay valid within a test.
 */
#include "app/catalog_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "base/line_file.h"
#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

using Lines = std::vector<std::string>;
using test::TempDir;
using test::WriteFile;

// Writes most window calls as text into one list, so a test can check both their wording and their
// order. The two file choosers answer from preset names instead.
class THost : public ICatalogHost {
 public:
  Lines Calls;
  std::string SaveName;
  std::string OpenName;
  bool Busy = false;
  int CancelAfter = -1;  // ProgressCancelled answers true from this call on
  // Advances only while CancelAfter is zero or more, because the && in ProgressCancelled stops
  // before the increment otherwise.
  int cancelCalls = 0;
  bool IsBusy() const override { return Busy; }
  void ShowProgress(const std::string& c) override { Calls.push_back("progress " + c); }
  // The old value of the counter is compared, so CancelAfter = 0 cancels on the first call, while
  // 2 gives false, false and then true.
  bool ProgressCancelled() override { return CancelAfter >= 0 && cancelCalls++ >= CancelAfter; }
  void SetStatusText(const std::string& t) override { Calls.push_back("status " + t); }
  void SetCaptionFileName(const std::string& n) override { Calls.push_back("caption " + n); }
  void EnterDatabaseMode() override { Calls.push_back("database mode"); }
  void OpenAddToDatabase(const std::string& caption, const std::string& params) override {
    Calls.push_back("overlay " + caption + "|" + params);
  }
  void ShowOrphans(const Lines& o) override { Calls.push_back("orphans " + std::to_string(o.size())); }
  void AddMessagesPanelLine(const std::string& l) override { Calls.push_back("messages " + l); }
  bool ChooseSaveFile(std::string& f) override {
    // An empty SaveName plays the user cancelling the dialog: the answer is false and f is left
    // untouched.
    if (SaveName.empty()) return false;
    f = SaveName;
    return true;
  }
  bool ChooseDatabaseFile(std::string& f) override {
    if (OpenName.empty()) return false;
    f = OpenName;
    return true;
  }
};

class CommandsTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: db needs state.AllEntries, and commands
  // needs state, db, prompter and host, so commands has to stay last.
  TempDir dir;
  TRunState state;
  TCatalogDatabase db{state.AllEntries};
  TScriptedPrompter prompter;
  THost host;
  TCatalogCommands commands{state, db, prompter, host};

  void SetUp() override {
    // These paths lie inside the temporary folder, which keeps the snapshots, the recent list and
    // the exports of one test apart from those of another.
    commands.Options.SnapshotsDirectory = dir / "snap";
    commands.Options.RecentFile = dir / "recent_catalogs.ini";
    commands.Options.TempFolder = dir.Path();
    test::MakeDirs(dir / "snap");
  }

  // A search run as the window makes it: in the overlay when `adding`.
  void Search(const std::string& paths, bool adding) {
    // Has to come before the run, since it tells the commands that the coming entries belong to a
    // new catalog or to the one set by UpdateCatalog.
    if (adding) commands.BeginAddToDatabaseRun(paths);
    TCatalogRunDispatcher d(db, state);
    d.SearchParametersText = "[path]\r\n" + paths + "\r\n";
    TThreadSearch w(state, &d);
    w.PathsText = paths;
    // Tests below rely on the order of the entries, such as AllEntries[1] being file "2" of the
    // second folder, so a single worker does the search.
    w.Threads = 1;
    w.Run();
    commands.EndRun();
  }

  // Creates the files with one byte each and returns the folder path without a trailing delimiter,
  // the form that the expected change texts contain.
  std::string Folder(const std::string& name, const Lines& files) {
    for (const std::string& f : files) WriteFile(dir / (name + "/" + f), "x");
    return dir / name;
  }

  // Lists names in store order and skips removed slots, so the result can be shorter than
  // AllEntries.Count().
  Lines Names() {
    Lines out;
    for (size_t i = 0; i < state.AllEntries.Count(); ++i) {
      const TFileEntryX& e = state.AllEntries[i];
      if (e.GetAux() != kAuxRemoved) out.push_back(std::string(e.Filename()));
    }
    return out;
  }
};

TEST_F(CommandsTest, ConvertRenameMoveDelete) {
  Search(Folder("a", {"1"}), false);
  // A search without `adding` fills the entries but opens no database; ConvertToCatalog does that.
  EXPECT_FALSE(db.DatabaseOpen);
  commands.ConvertToCatalog();
  EXPECT_TRUE(db.DatabaseOpen);
  EXPECT_EQ(db.Tree.TopLevel(0)->Text(), "[catalog]");
  EXPECT_EQ(db.Catalogs[0]->Node, db.Tree.TopLevel(0));
  EXPECT_EQ(db.FolderTreeText.front(), "[catalog]");
  commands.ConvertToCatalog();  // once only
  EXPECT_EQ(db.Tree.TopLevelCount(), 1u);

  Search(Folder("b", {"2"}), true);
  Search(Folder("c", {"3"}), true);
  ASSERT_EQ(db.Catalogs.size(), 3u);
  // The first recorded change is the adding of folder b, so the conversion before it recorded
  // none.
  EXPECT_EQ(db.DatabaseChanges.front(), "Added new catalog, directories: " + dir / "b");

  TTreeNode* second = db.Catalogs[1]->Node;
  EXPECT_TRUE(commands.CatalogNodeCommandsEnabled(second));
  // The child is a folder inside the catalog, and the catalog commands apply to the catalog's own
  // node.
  EXPECT_FALSE(commands.CatalogNodeCommandsEnabled(second->Child(0)));
  // Dropping the first and last character takes the brackets off: "[abc]" has 5 characters, and 3
  // are taken from position 1.
  const std::string shownName = second->Text().substr(1, second->Text().size() - 2);
  prompter.Inputs.push_back("a[b]>c");
  commands.RenameCatalog(second);
  // Never renamed: the field starts with the name the node shows, without its brackets.
  EXPECT_EQ(prompter.InputPresets.back(), shownName);
  EXPECT_FALSE(shownName.empty());
  // Each of [, ] and > becomes a dot, so "a[b]>c" gives "a.b..c", with two dots where ] and >
  // stood together.
  EXPECT_EQ(db.Catalogs[1]->Description, "a.b..c");
  EXPECT_EQ(second->Text(), "[a.b..c]");
  // The old name in the change text is the description, which was still empty, and not the name
  // shown in the tree.
  EXPECT_EQ(db.DatabaseChanges.back(), "Renamed catalog from \"\" to \"a.b..c\"");
  EXPECT_EQ(prompter.Questions.back(), "Enter new name: ");
  // Renamed once: the field starts with the description (kept as it is here).
  prompter.Inputs.push_back("a.b..c");
  commands.RenameCatalog(second);
  EXPECT_EQ(prompter.InputPresets.back(), "a.b..c");

  commands.MoveCatalogUp(second);
  // The node starts at position 1, goes up to 0, and the two moves down then take it through 1 to
  // 2. The same node object is moved, so `second` stays usable.
  EXPECT_EQ(db.Tree.TopLevel(0), second);
  EXPECT_TRUE(second->Expanded());
  EXPECT_EQ(db.DatabaseChanges.back(), "Rearranged nodes");
  commands.MoveCatalogDown(second);
  commands.MoveCatalogDown(second);
  EXPECT_EQ(db.Tree.TopLevel(2), second);

  prompter.Answers = {TPromptAnswer::No};
  // Moving changed the tree but not db.Catalogs, so index 0 is still the catalog of file "1".
  // Answering No leaves its entries alone.
  commands.DeleteCatalog(db.Catalogs[0]->Node);
  EXPECT_EQ(Names(), (Lines{"1", "2", "3"}));
  prompter.Answers = {TPromptAnswer::Yes};
  commands.DeleteCatalog(db.Catalogs[0]->Node);
  EXPECT_EQ(prompter.Questions.back(), "Are you sure you want to delete the selected catalog?");
  EXPECT_EQ(Names(), (Lines{"2", "3"}));
  // The record of a deleted catalog stays in the list with a null Node, so code that walks
  // db.Catalogs must check Node before using it.
  EXPECT_EQ(db.Catalogs.size(), 3u);
  EXPECT_EQ(db.Catalogs[0]->Node, nullptr);
  EXPECT_EQ(db.DatabaseChanges.back(), "Deleted catalog \"\"");

  // Saved and read back: the remaining catalogs in tree order.
  ASSERT_TRUE(commands.SaveDatabaseAs(dir / "db.txt"));
  // The given extension is replaced, not added to: "db.txt" is saved as "db.lodexa_catalog".
  EXPECT_EQ(db.DatabaseFileName, dir / "db.lodexa_catalog");
  EXPECT_FALSE(db.DatabaseModified);
  // A second state and database make sure that the checks below see what the file holds and not
  // what is still in memory.
  TRunState s2;
  TCatalogDatabase d2(s2.AllEntries);
  std::string m;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(d2, dir / "db.lodexa_catalog", false, m)) << m;
  ASSERT_EQ(d2.Catalogs.size(), 2u);
  // After the moves and the deletion the tree holds the catalog of "3" and then the renamed one.
  // The file follows that order, although "2" comes before "3" in the store.
  EXPECT_EQ(s2.AllEntries[0].Filename(), "3");
  EXPECT_EQ(d2.Catalogs[1]->Description, "a.b..c");
  EXPECT_EQ(d2.Tree.TopLevel(1)->Text(), "[a.b..c]");
}

TEST_F(CommandsTest, UpdateKeepsNodeAndPositionAndMovesTheRange) {
  Search(Folder("a", {"1"}), false);
  commands.ConvertToCatalog();
  std::string b = Folder("b", {"2"});
  Search(b, true);
  Search(Folder("c", {"3"}), true);
  // Record and node pointers are kept across the update, because the test must show that the
  // update reuses both instead of making new ones.
  TCatalogRecord* second = db.Catalogs[1].get();
  TTreeNode* node = second->Node;
  WriteFile(b + "/new", "x");
  commands.UpdateCatalog(node);
  EXPECT_EQ(host.Calls.back(), "overlay Update catalog: |[path]\r\n" + b + "\r\n");
  // UpdateCatalog scans nothing itself. It fills in the overlay and remembers the target, and the
  // next adding search delivers the new entries.
  EXPECT_EQ(db.UpdateTarget, second);
  Search(b, true);
  EXPECT_EQ(db.DatabaseChanges.back(), "Updated catalog (), directories: " + b);
  EXPECT_EQ(second->Node, node);
  EXPECT_EQ(db.Tree.TopLevel(1), node);
  // The store held "1", "2" and "3" at 0 to 2. The update marks slot 1 as removed and appends "2"
  // and "new" at 3 and 4, so the catalog's inclusive range becomes 3 to 4.
  EXPECT_EQ(state.AllEntries[1].GetAux(), kAuxRemoved);
  EXPECT_EQ(second->First(), 3);
  EXPECT_EQ(second->Last(), 4);
  EXPECT_EQ(node->ChildCount(), 1u);  // the subtree was rebuilt, not added to
  ASSERT_TRUE(commands.SaveDatabaseAs(dir / "u"));
  TRunState s2;
  TCatalogDatabase d2(s2.AllEntries);
  std::string m;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(d2, dir / "u.lodexa_catalog", false, m));
  Lines names;
  for (size_t i = 0; i < s2.AllEntries.Count(); ++i) names.push_back(std::string(s2.AllEntries[i].Filename()));
  // Written second (the order of "2" and "new" is the folder's listing order).
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "1");
  // Joining the smaller and the larger name gives "2new" whichever of the two was listed first.
  EXPECT_EQ(std::min(names[1], names[2]) + std::max(names[1], names[2]), "2new");
  EXPECT_EQ(names[3], "3");
}

TEST_F(CommandsTest, UnsavedChangesQuestion) {
  Search(Folder("a", {"1"}), false);
  commands.ConvertToCatalog();
  db.DatabaseDescription = "mine";
  db.AddDatabaseChange("one");
  db.AddDatabaseChange("two");
  // The changes appear in the order they were made, one to a line, and a row of 33 dashes closes
  // the text.
  EXPECT_EQ(commands.UnsavedChangesQuestion(),
            "Save changes to database mine?\r\n\r\nChanges made: \r\none\r\ntwo\r\n\r\n" + std::string(33, '-'));
  prompter.Answers = {TPromptAnswer::Cancel};
  // False tells the caller to stop what it was about to do; the changes remain unsaved.
  EXPECT_FALSE(commands.AskUnsavedChanges());
  EXPECT_TRUE(db.DatabaseModified);
  // Yes without a file name: the save dialog is cancelled, so the changes stay and nothing goes on.
  prompter.Answers = {TPromptAnswer::Yes};
  EXPECT_FALSE(commands.AskUnsavedChanges());
  host.SaveName = dir / "s";
  prompter.Answers = {TPromptAnswer::Yes};
  EXPECT_TRUE(commands.AskUnsavedChanges());
  EXPECT_TRUE(std::filesystem::exists(dir / "s.lodexa_catalog"));
  db.AddDatabaseChange("three");
  prompter.Answers = {TPromptAnswer::No};
  // Answering No drops the change "three" and lets the close go on, which empties both the entries
  // and the catalogs.
  EXPECT_TRUE(commands.CloseDatabase());
  EXPECT_FALSE(db.DatabaseOpen);
  EXPECT_EQ(state.AllEntries.Count(), 0u);
  EXPECT_TRUE(db.Catalogs.empty());
}

TEST_F(CommandsTest, NewOpenAppendSaveAsAndRecent) {
  commands.NewDatabase();
  EXPECT_TRUE(db.DatabaseOpen);
  // A new database sets the caption, switches the mode and then opens the overlay with an empty
  // caption and empty parameters, hence the bare "overlay |".
  EXPECT_EQ(host.Calls, (Lines{"caption new database.lodexa", "database mode", "overlay |"}));
  Search(Folder("a", {"1", "2"}), true);
  ASSERT_TRUE(commands.SaveDatabaseAs(dir / "snap/first.db"));
  EXPECT_TRUE(std::filesystem::exists(dir / "snap/first.lodexa_catalog"));
  // Overwrite question.
  prompter.Answers = {TPromptAnswer::Cancel};
  // "first" and the earlier "first.db" lead to the same file name once the extension is set, so
  // the overwrite question appears. Cancel makes the save answer false.
  EXPECT_FALSE(commands.SaveDatabaseAs(dir / "snap/first"));
  EXPECT_EQ(prompter.Questions.back(), "Catalog first.lodexa_catalog already exists. Overwrite?");

  EXPECT_TRUE(commands.CloseDatabase());
  host.OpenName = "first.lodexa_catalog";  // a bare name: the snapshots folder
  ASSERT_TRUE(commands.OpenDatabase());
  EXPECT_EQ(db.DatabaseFileName, dir / "snap/first.lodexa_catalog");
  // Opening also fills the view, without a separate call to FillViewFromAllEntries.
  EXPECT_EQ(state.ViewEntries.Count(), 2u);
  EXPECT_EQ(host.Calls.back(), "caption first.lodexa_catalog");

  // Append another database.
  Search(Folder("b", {"3"}), true);
  ASSERT_TRUE(commands.SaveDatabaseAs(dir / "second"));
  // The open database was just saved as "second", so appending that file adds its own records a
  // second time and the count must grow.
  const size_t before = state.AllEntries.Count();
  host.OpenName = dir / "second.lodexa_catalog";
  prompter.Answers = {TPromptAnswer::Ok};
  ASSERT_TRUE(commands.AppendDatabase());
  EXPECT_EQ(prompter.Questions.back(), "This will append records into the existing catalog. Continue?");
  EXPECT_GT(state.AllEntries.Count(), before);
  EXPECT_EQ(db.DatabaseChanges.back(), "Appended catalogs from file: " + dir / "second.lodexa_catalog");

  bool enabled = false;
  Lines recent = commands.RecentDatabases(&enabled);
  EXPECT_TRUE(enabled);
  // The list for the menu runs from the newest to the oldest, the reverse of the history file,
  // where the newest line is the last.
  EXPECT_EQ(recent.front(), dir / "second.lodexa_catalog");
  EXPECT_EQ(recent.back(), dir / "snap/first.lodexa_catalog");
  EXPECT_FALSE(commands.OpenRecentDatabase(dir / "gone.lodexa_catalog"));
  EXPECT_EQ(prompter.Messages.back(), "Could not find catalog " + dir / "gone.lodexa_catalog");
}

TEST_F(CommandsTest, RecentFileKeepsElevenLinesWithoutRepeats) {
  for (int i = 0; i < 15; ++i) commands.AppendToCatalogHistory("/p" + std::to_string(i));
  Lines full;
  ASSERT_TRUE(LoadTextLines(commands.Options.RecentFile, full));
  EXPECT_EQ(full.size(), 11u);
  // Of /p0 to /p14 the last eleven remain, /p4 to /p14, so the oldest lines are the ones dropped.
  EXPECT_EQ(full.front(), "/p4");
  commands.AppendToCatalogHistory("/p14");
  commands.AppendToCatalogHistory("/p10");
  Lines lines;
  ASSERT_TRUE(LoadTextLines(commands.Options.RecentFile, lines));
  // The full file loses its oldest line even when a repeat is added: eleven lines lose /p4, then
  // /p14 is taken out and put back at the end, which leaves ten. Adding /p10 moves that line to
  // the end and the count stays at ten.
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.back(), "/p10");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "/p10"), 1);
  EXPECT_EQ(lines.front(), "/p5");
  bool enabled = true;
  // `enabled` starts as true, so the check below proves that a missing history file sets it to
  // false.
  commands.Options.RecentFile = dir / "none.ini";
  EXPECT_TRUE(commands.RecentDatabases(&enabled).empty());
  EXPECT_FALSE(enabled);
}

TEST_F(CommandsTest, FailedOpenLeavesTheDatabaseAndTheView) {
  Search(Folder("a", {"1"}), false);
  commands.ConvertToCatalog();
  commands.FillViewFromAllEntries(0, true);
  const size_t view = state.ViewEntries.Count();
  // The record "x|y" stands in the sixth line, after the version label, its value, the end of the
  // header, the catalog name and the files label. It has two fields, the (2) in the message.
  WriteFile(dir / "bad.lodexa_catalog", "\xEF\xBB\xBF|version|\r\n3\r\n|end-of-header|\r\n[catalog]\r\n|files|\r\nx|y\r\n");
  EXPECT_FALSE(commands.LoadDatabase(dir / "bad.lodexa_catalog", false));
  EXPECT_EQ(prompter.Messages.back(),
            "Malformed record in line 6 of " + dir / "bad.lodexa_catalog" + ": fewer than six fields separated by \"|\" (2)");
  // A failed load must change nothing, so the view, the entries and the still empty file name are
  // compared with the state before it.
  EXPECT_EQ(state.ViewEntries.Count(), view);
  EXPECT_EQ(Names(), (Lines{"1"}));
  EXPECT_TRUE(db.DatabaseFileName.empty());
}

TEST_F(CommandsTest, OpenDialogListing) {
  commands.Options.DesktopFolder = dir / "desk";
  Search(Folder("a", {"1"}), false);
  commands.ConvertToCatalog();
  ASSERT_TRUE(commands.SaveDatabaseAs(dir / "snap/music_2020"));
  commands.Options.Compress = false;
  test::MakeDirs(dir / "other");
  // The test never puts this folder into DatabaseFolders, yet the listing below finds the file, so
  // saving there is enough to make it known.
  ASSERT_TRUE(commands.SaveDatabaseAs(dir / "other/plain"));
  WriteFile(dir / "empty/readme.txt", "x");
  commands.Options.DatabaseFolders.push_back(ForceTrailingDelim(dir / "empty"));
  commands.Options.DatabaseFolders.push_back("/no/such/folder/");
  // Make the modification times differ.
  struct utimbuf old {1000000000, 1000000000};
  utime((dir / "other/plain.lodexa_catalog").c_str(), &old);
  // The second argument serves as the current time. With the file's time set to 1000000000, its
  // age is 259200 + 3600 + 5 seconds, shown as "3d 1h 5s" without the zero minutes.
  std::vector<TDatabaseFileRow> rows = commands.ListDatabaseFiles("", 1000000000 + 3 * 86400 + 3600 + 5);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Database, "music_2020.lodexa_catalog");
  EXPECT_EQ(rows[0].Catalogs, "1");
  EXPECT_EQ(rows[0].Files, "1");
  EXPECT_EQ(rows[0].Path, "");  // in the snapshots folder
  EXPECT_EQ(rows[1].Database, "plain.lodexa_catalog");
  EXPECT_EQ(rows[1].Files, "");  // plain files show no header values
  EXPECT_EQ(rows[1].Path, dir / "other");
  EXPECT_EQ(rows[1].Age, "3d 1h 5s");
  // The folder without databases was marked "-" and is gone the next time; so is the missing one.
  const Lines& folders = commands.Options.DatabaseFolders;
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "-"), 1);
  EXPECT_EQ(commands.ListDatabaseFiles("music").size(), 1u);
  // The filter looks at the whole file name with its extension: "plain" has no underscore of its
  // own, but ".lodexa_catalog" does.
  EXPECT_EQ(commands.ListDatabaseFiles("_").size(), 2u);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "-"), 0);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "/no/such/folder/"), 0);

  std::string chosen;
  // The spaces around the typed name are dropped and the bare name is turned into the full path of
  // the listed file.
  EXPECT_TRUE(commands.AcceptOpenDialogChoice(" music_2020.lodexa_catalog ", chosen));
  EXPECT_EQ(chosen, dir / "snap/music_2020.lodexa_catalog");
  EXPECT_FALSE(commands.AcceptOpenDialogChoice("nothing", chosen));
  EXPECT_EQ(prompter.Messages.back(), "Please select a database/catalog.");
  prompter.Answers = {TPromptAnswer::Yes};
  EXPECT_TRUE(commands.DeleteDatabaseFile(rows[1].FullPath));
  EXPECT_EQ(prompter.Questions.back(), "Are you sure you want to delete database\r\n" + rows[1].FullPath + "?");
  EXPECT_FALSE(std::filesystem::exists(rows[1].FullPath));
}

// Parts that are zero are left out, as in 86461 seconds, which give "1d 1m 1s" without hours. An
// age of zero still shows "0s", so the text is not empty.
TEST(AgeText, Parts) {
  EXPECT_EQ(AgeText(0), "0s");
  EXPECT_EQ(AgeText(59), "59s");
  EXPECT_EQ(AgeText(60), "1m");
  EXPECT_EQ(AgeText(86400 + 61), "1d 1m 1s");
  EXPECT_EQ(AgeText(2 * 3600), "2h");
}

TEST_F(CommandsTest, CleanupOrphansAndInactiveVolumes) {
  std::string a = Folder("a", {"keep", "gone1", "gone2"});
  Search(a, false);
  commands.ConvertToCatalog();
  // Entries of an unplugged disk.
  TEntryStore& all = state.AllEntries;
  const std::string* media = all.InternPath("/media/nobody/NODISK/music");
  all.Append("song1", media, 1, 1, 1, 32);
  all.Append("song2", media, 1, 1, 1, 32);
  // Appending to the store does not widen a catalog, so its range is extended by hand. The last
  // index is inclusive: five entries make it 4.
  db.Catalogs[0]->LastIndex = int32_t(all.Count()) - 1;
  std::filesystem::remove(a + "/gone1");
  std::filesystem::remove(a + "/gone2");
  TCleanupResult r = commands.CatalogCleanup({"/"});
  // The two deleted files lie on the given volume and count as orphans. The songs are missing too,
  // but their volume is not in the list, so it is reported as inactive and they are kept.
  EXPECT_EQ(r.Orphans, (Lines{a + "/gone1", a + "/gone2"}));
  EXPECT_EQ(r.InactiveVolumes, (Lines{"/media/nobody/nodisk/"}));
  // Two entries share the volume, yet it is reported once. The message keeps the case of the path,
  // while the result holds it in lower case.
  EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "messages Volume inactive: /media/nobody/NODISK/"), 1);
  EXPECT_EQ(host.Calls.back(), "orphans 2");
  prompter.Answers = {TPromptAnswer::Ok};
  // Works on the orphans found by the preceding cleanup, so CatalogCleanup has to run first. Once
  // they are removed, a second call finds none.
  commands.RemoveOrphans();
  EXPECT_EQ(prompter.Messages.back(), "2 orphan entries eliminated.");
  EXPECT_EQ(db.DatabaseChanges.back(), "Eliminated 2 orphan entries");
  EXPECT_EQ(Names(), (Lines{"keep", "song1", "song2"}));
  prompter.Answers = {TPromptAnswer::Ok};
  commands.RemoveOrphans();
  EXPECT_EQ(prompter.Messages.back(), "No orphan entries found");

  TCleanupResult again = commands.CatalogCleanup({"/"});
  EXPECT_TRUE(again.Orphans.empty());
  // The songs still cannot be checked, so the message adds that to the plain "No orphan entries
  // found".
  EXPECT_EQ(prompter.Messages.back(), "No orphan entries found. Some inactive/ummounted volumes could not be checked");
  commands.ExportOrphans({"/x", "/y"});
  Lines exported;
  ASSERT_TRUE(LoadTextLines(dir / "export.txt", exported));
  EXPECT_EQ(exported, (Lines{"/x", "/y"}));
  // Cancelled: no outcome shown.
  host.CancelAfter = 0;
  const size_t messages = prompter.Messages.size();
  EXPECT_TRUE(commands.CatalogCleanup({"/"}).Cancelled);
  EXPECT_EQ(prompter.Messages.size(), messages);
}

TEST_F(CommandsTest, DeleteFromCatalogAndBusyRefusals) {
  Search(Folder("a", {"1", "2", "3"}), false);
  commands.ConvertToCatalog();
  commands.FillViewFromAllEntries(0, true);
  // The selection points straight at entries in the store, so it is taken after the search has
  // finished filling it.
  std::vector<TFileEntryX*> selected = {&state.AllEntries[1]};
  prompter.Answers = {TPromptAnswer::Cancel};
  commands.DeleteFromCatalog(selected);
  EXPECT_EQ(state.ViewEntries.Count(), 3u);
  prompter.Answers = {TPromptAnswer::Ok};
  commands.DeleteFromCatalog(selected);
  EXPECT_EQ(prompter.Questions.back(), "Are you sure you want to delete the selected files from the catalog?");
  // The view loses its row, while the store keeps the slot and marks it as removed.
  EXPECT_EQ(state.ViewEntries.Count(), 2u);
  EXPECT_EQ(state.AllEntries[1].GetAux(), kAuxRemoved);
  EXPECT_TRUE(db.DatabaseModified);

  host.Busy = true;
  const size_t questions = prompter.Questions.size();
  commands.DeleteCatalog(db.Catalogs[0]->Node);
  commands.RenameCatalog(db.Catalogs[0]->Node);
  EXPECT_FALSE(commands.SaveDatabase());
  EXPECT_FALSE(commands.OpenDatabase());
  // While the host is busy, the commands must refuse before they ask anything, so the number of
  // questions stays the same.
  EXPECT_EQ(prompter.Questions.size(), questions);
}

}  // namespace
}  // namespace lodexa
