// The counts a database states (its header, the status line, the open dialog) against the records
// it really holds, after every catalog command.
#include <gtest/gtest.h>

#include <functional>

#include "app/catalog_commands.h"
#include "base/text.h"
#include "catalog/database_file.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

using Lines = std::vector<std::string>;
using test::TempDir;
using test::WriteFile;

// Keeps just the latest status text. The other host methods have default bodies in ICatalogHost,
// which is also why the append case can use a plain ICatalogHost.
class TStatusHost : public ICatalogHost {
 public:
  std::string Status;
  void SetStatusText(const std::string& t) override { Status = t; }
};

// The members are public because the case functions reach them through a CatalogCounts reference,
// which protected members would not allow.
class CatalogCounts : public ::testing::Test {
 public:
  TempDir dir;
  TRunState state;
  TCatalogDatabase db{state.AllEntries};
  TScriptedPrompter prompter;
  TStatusHost host;
  TCatalogCommands commands{state, db, prompter, host};

  void SetUp() override {
    commands.Options.SnapshotsDirectory = dir / "snap";
    commands.Options.RecentFile = dir / "recent_catalogs.ini";
    commands.Options.TempFolder = dir.Path();
    test::MakeDirs(dir / "snap");
  }

  void Search(const std::string& paths, bool adding) {
    // An insert and the second half of an update both come through here; what was set before the
    // run decides which of them it is.
    if (adding) commands.BeginAddToDatabaseRun(paths);
    TCatalogRunDispatcher d(db, state);
    d.SearchParametersText = "[path]\r\n" + paths + "\r\n";
    TThreadSearch w(state, &d);
    w.PathsText = paths;
    w.Threads = 1;
    w.Run();
    commands.EndRun();
  }

  std::string Folder(const std::string& name, const Lines& files) {
    for (const std::string& f : files) WriteFile(dir / (name + "/" + f), "x");
    return dir / name;
  }

  // Three catalogs of 3, 2 and 4 files (their folders are entries too).
  void ThreeCatalogs() {
    Search(Folder("a", {"1", "2", "3"}), false);
    commands.ConvertToCatalog();
    Search(Folder("b", {"4", "5"}), true);
    Search(Folder("c", {"6", "7", "8", "9"}), true);
    ASSERT_EQ(db.Catalogs.size(), 3u);
  }

  // The entries a save must write: in a catalog that has a node, neither removed nor nameless.
  int64_t LiveEntries() const {
    int64_t n = 0;
    for (const auto& c : db.Catalogs) {
      // A deleted catalog keeps its record but has no node, and a save leaves it out.
      if (!c->Node) continue;
      // Last is inclusive. The index is signed, so a range whose Last lies below its First is
      // passed over instead of wrapping round.
      for (int64_t i = c->First(); i <= c->Last(); ++i) {
        const TFileEntryX& e = state.AllEntries[size_t(i)];
        if (e.GetAux() != kAuxRemoved && e.NameLen != 0) ++n;
      }
    }
    return n;
  }
  int64_t CatalogsWithNodes() const {
    int64_t n = 0;
    for (const auto& c : db.Catalogs) n += c->Node ? 1 : 0;
    return n;
  }
};

// The name is used three times: in the failure trace, in the name of the saved file and as the
// filter of the open dialog listing.
struct TCountCase {
  const char* Name;
  std::function<void(CatalogCounts&)> Command;
};

// Rebuilds the same database for each case, runs one command and compares the live entries,
// counted by hand, with the stored count, the status text, the file header, the records read back
// and the dialog row.
TEST_F(CatalogCounts, HeaderAndStatusEqualTheRecordsAfterEveryCommand) {
  const std::vector<TCountCase> cases = {
      {"insert", [](CatalogCounts& t) { t.Search(t.Folder("d", {"x", "y"}), true); }},
      {"update",
       [](CatalogCounts& t) {
         // Catalogs[1] comes from folder b. UpdateCatalog only sets the target, so the search of
         // the same folder must follow to complete the update.
         t.commands.UpdateCatalog(t.db.Catalogs[1]->Node);
         t.Search(t.dir / "b", true);
       }},
      {"rename",
       [](CatalogCounts& t) {
         t.prompter.Inputs.push_back("renamed");
         t.commands.RenameCatalog(t.db.Catalogs[0]->Node);
       }},
      {"delete catalog",
       [](CatalogCounts& t) {
         t.prompter.Answers = {TPromptAnswer::Yes};
         t.commands.DeleteCatalog(t.db.Catalogs[2]->Node);
       }},
      {"move", [](CatalogCounts& t) { t.commands.MoveCatalogUp(t.db.Catalogs[2]->Node); }},
      {"fix", [](CatalogCounts& t) { t.commands.FixCatalogs(); }},
      {"delete from catalog",
       [](CatalogCounts& t) {
         t.prompter.Answers = {TPromptAnswer::Ok};
         const size_t n = t.state.AllEntries.Count();
         // The update before each case appended the new entries of folder a last, so the two final
         // slots belong to the first catalog and not to folder c.
         t.commands.DeleteFromCatalog({&t.state.AllEntries[n - 1], &t.state.AllEntries[n - 2]});
       }},
      {"cleanup",
       [](CatalogCounts& t) {
         ::unlink((t.dir / "c/7").c_str());
         ::unlink((t.dir / "c/8").c_str());
         // The files must be gone from the disk before this call, as the cleanup finds orphans by
         // looking for them. The next case gets both back, since Folder writes its files again.
         t.commands.CatalogCleanup({"/"});
         t.prompter.Answers = {TPromptAnswer::Ok};
         t.commands.RemoveOrphans();
       }},
      {"append",
       [](CatalogCounts& t) {
         // Builds a separate database with its own state, so its entries reach the tested one
         // through the saved file alone.
         TRunState otherState;
         TCatalogDatabase other{otherState.AllEntries};
         TScriptedPrompter p;
         ICatalogHost h;
         TCatalogCommands oc{otherState, other, p, h};
         oc.Options.SnapshotsDirectory = t.dir / "snap";
         TCatalogRunDispatcher d(other, otherState);
         TThreadSearch w(otherState, &d);
         w.PathsText = t.Folder("e", {"p", "q", "r"});
         w.Threads = 1;
         w.Run();
         oc.EndRun();
         oc.ConvertToCatalog();
         ASSERT_TRUE(Save_Database_V3(other, t.dir / "other.lodexa_catalog", true).Ok);
         // The true asks for an append, so the loaded catalog joins the three already there
         // instead of replacing them.
         ASSERT_TRUE(t.commands.LoadDatabase(t.dir / "other.lodexa_catalog", true));
       }},
  };
  for (const TCountCase& c : cases) {
    SCOPED_TRACE(c.Name);
    state.ViewEntries.Clear();
    state.SelectedEntries.Clear();
    db.Clear();
    // Set back by hand so that the plain search in ThreeCatalogs starts without an open database,
    // as it does in a new fixture.
    db.DatabaseOpen = false;
    ThreeCatalogs();
    // Every case starts from a database with an update behind it (its old entries stay as
    // removed slots in memory).
    commands.UpdateCatalog(db.Catalogs[0]->Node);
    // Completes the update and leaves removed slots behind. Counting slots instead of live entries
    // would therefore give too high a number in every case.
    Search(dir / "a", true);
    c.Command(*this);
    const int64_t live = LiveEntries();
    EXPECT_EQ(StoredRecordCount(db), live);

    const std::string file = dir / (std::string("counts ") + c.Name + ".lodexa_catalog");
    ::unlink(file.c_str());
    // The file was unlinked just before, so no overwrite question can come up that the case has no
    // answer for.
    ASSERT_TRUE(commands.SaveDatabaseAs(file));
    EXPECT_EQ(host.Status, "Exported " + std::to_string(live) + " records");
    TLoadedDatabase loaded;
    const TLoadResult r = ReadDatabaseFile(file, loaded);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(r.Warning, "");
    // The header states a number and the entries are counted after reading; both are compared with
    // the live count, so two equal mistakes in the file would still show.
    EXPECT_EQ(loaded.Header.FilesCount, live);
    EXPECT_EQ(int64_t(loaded.Entries.Count()), live);
    EXPECT_EQ(loaded.Header.CatalogsCount, CatalogsWithNodes());
    EXPECT_EQ(int64_t(loaded.Catalogs.size()), CatalogsWithNodes());

    // The open dialog reads the same header.
    commands.Options.DatabaseFolders = {dir.Path() + "/"};
    bool listed = false;
    for (const TDatabaseFileRow& row : commands.ListDatabaseFiles(c.Name)) {
      // Files of earlier cases lie in the same folder and the filter matches on part of a name, so
      // the full path picks the right row.
      if (row.FullPath != file) continue;
      listed = true;
      EXPECT_EQ(row.Files, FormatN(0, double(live)));
      EXPECT_EQ(row.Catalogs, std::to_string(CatalogsWithNodes()));
    }
    EXPECT_TRUE(listed);

    // Loaded again, the status line counts the records, not the slots.
    ASSERT_TRUE(commands.LoadDatabase(file, false));
    EXPECT_EQ(host.Status, "Loaded " + FormatN(0, double(live)) + " records");
    EXPECT_FALSE(db.DatabaseModified);
  }
}

// Wrong counts in a header do not make the file unreadable: the load succeeds with a warning and
// marks the database as modified, and a save then writes the right numbers.
TEST_F(CatalogCounts, LoadTellsWhenTheHeaderCountsAreWrongAndTheNextSaveMendsThem) {
  ThreeCatalogs();
  const std::string file = dir / "x.lodexa_catalog";
  // Saved without compression, because the header is edited as plain text below.
  ASSERT_TRUE(Save_Database_V3(db, file, false).Ok);
  // A header that counts 99 files in 7 catalogs for the 12 records in 3 catalogs.
  std::string text = test::ReadFile(file);
  const int64_t live = LiveEntries();
  // The label is replaced together with its number, so the same digits elsewhere in the file stay
  // as they are.
  text = ReplaceAll(text, "|files_count|\r\n" + std::to_string(live) + "\r\n", "|files_count|\r\n99\r\n");
  text = ReplaceAll(text, "|catalogs_count|\r\n3\r\n", "|catalogs_count|\r\n7\r\n");
  WriteFile(file, text);

  TLoadedDatabase loaded;
  TLoadResult r = ReadDatabaseFile(file, loaded);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(r.Warning, "The header of " + file + " counts 99 files in 7 catalogs; the file holds " +
                           std::to_string(live) + " records in 3 catalogs. The next save writes the true counts.");

  prompter.Messages.clear();
  ASSERT_TRUE(commands.LoadDatabase(file, false));
  // One message, with the same text that the reader returned: the command passes the warning on
  // and adds none of its own.
  ASSERT_EQ(prompter.Messages.size(), 1u);
  EXPECT_EQ(prompter.Messages[0], r.Warning);
  EXPECT_TRUE(db.DatabaseModified);  // closing offers the save that mends the header
  // Saves under the name it was loaded from, which is why reading `file` again shows the corrected
  // header.
  ASSERT_TRUE(commands.SaveDatabase());
  TLoadedDatabase again;
  r = ReadDatabaseFile(file, again);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(r.Warning, "");
  EXPECT_EQ(again.Header.FilesCount, live);
  EXPECT_EQ(again.Header.CatalogsCount, 3);
}

}  // namespace
}  // namespace lodexa
