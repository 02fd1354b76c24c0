/*
 * Checks searches whose search path is a catalog database file, where the records in the file take
 * the place of a walk over folders. Rec and DatabaseText build such files as plain text, while a
 * few tests write them with Save_Database_V3. RunSearch then connects run state, database,
 * dispatcher and worker, runs the search and copies the outcome into a RunResult. The tests
 * compare its hits, messages, folder tree and recorded folders, which come from the same run and
 * have to agree.
 */
#include "search/catalog_query.h"

#include <gtest/gtest.h>

#include "base/line_file.h"
#include "base/text.h"
#include "catalog/catalog_model.h"
#include "catalog/database_file.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr const char* kD = "2020-05-06 07:08:09.000";
// The UTF-8 byte order mark, three bytes long; the test that works out a line number cuts it off
// first.
const std::string kBom = "\xEF\xBB\xBF";

// Builds one record: name, path, size, created, modified, attributes. Nothing is escaped, so the
// name and path must hold no "|" or line break of their own. Attribute 16 makes the record a
// folder.
std::string Rec(const std::string& name, const std::string& path, int64_t size = 1, int attributes = 32,
                const std::string& modified = kD) {
  return name + "|" + path + "|" + std::to_string(size) + "|" + kD + "|" + modified + "|" + std::to_string(attributes);
}

// A plain database file with the given catalogs (each a list of record lines).
std::string DatabaseText(const std::vector<std::vector<std::string>>& catalogs) {
  // The count and the ">" lines of the tree are both taken from the list of catalogs, so the
  // header agrees with the bodies that follow.
  std::string t = kBom + "|version|\r\n3\r\n|catalogs_count|\r\n" + std::to_string(catalogs.size()) +
                  "\r\n|tree|\r\n";
  for (size_t i = 0; i < catalogs.size(); ++i) t += ">c" + std::to_string(i) + "\r\n";
  t += "|end-of-header|\r\n";
  for (const auto& c : catalogs) {
    t += "[catalog]\r\n|description|\r\n\r\n|search parameters|\r\n[filename]|||x|||[path]|||y\r\n|created|\r\n";
    t += std::string(kD) + "\r\n|updated|\r\n" + kD + "\r\n\r\n|files|\r\n";
    for (const std::string& r : c) t += r + "\r\n";
  }
  return t;
}

// Filename has to stay the first member: calls such as RunSearch(file, {"*.txt"}) fill it by
// position and leave the rest at the defaults, which search every size without contents.
struct RunOptions {
  std::string Filename;
  bool Recurse = true;
  bool Contents = false;
  std::string SnapshotsDir;
  int64_t MinSize = -1;
  bool Cancel = false;
};

// Holds copies only, because the state and database they come from end with RunSearch.
struct RunResult {
  std::vector<std::string> All;  // path + "|" + name
  std::vector<std::string> View;
  std::vector<std::string> Messages;
  std::vector<std::string> Tree;
  std::vector<std::vector<std::string>> VolumeDirs;
  int64_t Folders = 0, Candidate = 0;
  std::string CurrentDir;
};

RunResult RunSearch(const std::string& paths, const RunOptions& o = {}) {
  RunResult r;
  TRunState s;
  s.SnapshotsDirectory = o.SnapshotsDir;
  // The database works on the entry store inside the run state, so the state is declared first and
  // destroyed last.
  TCatalogDatabase db(s.AllEntries);
  TCatalogRunDispatcher d(db, s);
  TThreadSearch w(s, &d);
  TCCQuery q;
  w.CatalogQuery = &q;
  w.Criteria.IncludeText = o.Filename;
  w.Criteria.MinSize = o.MinSize;
  w.PathsText = paths;
  w.Recurse = o.Recurse;
  w.ContentsActive = o.Contents;
  // One thread keeps the order of the hits repeatable, which the exact list comparisons need.
  w.Threads = 1;
  // Must come before Run, so that the worker finds the request at its start.
  if (o.Cancel) s.RequestCancel();
  w.Run();
  for (size_t i = 0; i < s.AllEntries.Count(); ++i) {
    // An entry's Index is its place in the store; sorting and the catalog's row range rely on
    // that.
    EXPECT_EQ(s.AllEntries[i].Index, int32_t(i));
    r.All.push_back(s.AllEntries[i].Path() + "|" + std::string(s.AllEntries[i].Filename()));
  }
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i)
    r.View.push_back(s.ViewEntries[i]->Path() + "|" + std::string(s.ViewEntries[i]->Filename()));
  r.Messages = s.MessageList.From(0);
  // The tree is built after the run, from the folders recorded in the volumes while it ran.
  db.CreateTreeViewNodes();
  r.Tree = db.Tree.ToLines();
  if (db.CurrentCatalog) {
    for (auto& v : db.CurrentCatalog->Volumes) {
      std::vector<std::string> dirs;
      for (int32_t i = 0; i < v->Count(); ++i) dirs.push_back(v->Directory(size_t(i)));
      r.VolumeDirs.push_back(dirs);
    }
    // The one catalog of the run covers all its entries. Without hits the range is empty: 0 to -1.
    EXPECT_EQ(db.CurrentCatalog->First(), 0);
    EXPECT_EQ(db.CurrentCatalog->Last(), int32_t(s.AllEntries.Count()) - 1);
  }
  r.Folders = s.FolderCount;
  r.Candidate = w.CandidateBytes;
  r.CurrentDir = s.CurrentSearchDirectory();
  return r;
}

using Lines = std::vector<std::string>;

TEST(CatalogQuery, BothCatalogsInFileOrder) {
  TempDir dir;
  const std::string file = dir / "two.lodexa_catalog";
  WriteFile(file, DatabaseText({{Rec("a.txt", "/m/x"), Rec("b.doc", "/m/x")}, {Rec("c.txt", "/n")}}));
  RunResult r = RunSearch(file, {"*.txt"});
  EXPECT_EQ(r.All, (Lines{"/m/x|a.txt", "/n|c.txt"}));
  EXPECT_EQ(r.View, r.All);
  EXPECT_TRUE(r.Messages.empty());
  EXPECT_EQ(r.CurrentDir, file);
  // Each record has size 1, so 2 shows that only the two matching files are added up, not b.doc.
  EXPECT_EQ(r.Candidate, 2);
  // Folders of a catalog appear with their full paths under "(file name)".
  EXPECT_EQ(r.Tree, (Lines{"(two.lodexa_catalog)", "\t/", "\t\tm", "\t\t\tx", "\t\tn"}));
}

TEST(CatalogQuery, CompressedAndPlainGiveTheSameHits) {
  TempDir dir;
  TEntryStore store;
  TCatalogDatabase db(store);
  db.PrepareRunCatalog({"/a"}, "", false);
  // Every third file is a .bin, which makes 1000 of 3000. With 100 files to a folder there are 30
  // folders, and each holds some hits.
  for (int i = 0; i < 3000; ++i)
    store.Append("f" + std::to_string(i) + (i % 3 ? ".txt" : ".bin"), store.InternPath("/a/" + std::to_string(i / 100)),
                 i, 1, 1, 32);
  // The entries went straight into the store, so the end of the catalog's row range has to be set
  // by hand before saving.
  db.CurrentCatalog->LastIndex = int32_t(store.Count()) - 1;
  ASSERT_TRUE(Save_Database_V3(db, dir / "p.lodexa_catalog", false).Ok);
  ASSERT_TRUE(Save_Database_V3(db, dir / "z.lodexa_catalog", true).Ok);
  RunResult p = RunSearch(dir / "p.lodexa_catalog", {"*.bin"});
  RunResult z = RunSearch(dir / "z.lodexa_catalog", {"*.bin"});
  EXPECT_EQ(p.All.size(), 1000u);
  EXPECT_EQ(p.All, z.All);
  EXPECT_EQ(p.VolumeDirs, z.VolumeDirs);
  EXPECT_EQ(p.VolumeDirs[0].size(), 30u);
}

TEST(CatalogQuery, BareNameIsTakenFromTheSnapshotsFolderAndMissingFilesAreTold) {
  TempDir dir;
  WriteFile(dir / "snap/d.lodexa_catalog", DatabaseText({{Rec("a.txt", "/x")}}));
  RunOptions o;
  o.SnapshotsDir = dir / "snap";
  // A name without a folder is looked up in SnapshotsDirectory. A full path is used as given, and
  // a missing file leaves a message instead of ending the run with an error.
  RunResult r = RunSearch("d.lodexa_catalog", o);
  EXPECT_EQ(r.All, (Lines{"/x|a.txt"}));
  EXPECT_EQ(r.Tree.front(), "(d.lodexa_catalog)");
  RunResult none = RunSearch(dir / "missing.lodexa_catalog", o);
  EXPECT_TRUE(none.All.empty());
  EXPECT_EQ(none.Messages, (Lines{"Catalog database not found: " + (dir / "missing.lodexa_catalog")}));
}

// Both settings limit the walk over real folders. The records of a catalog are all searched, those
// in /top/deep/er and /top/cache included.
TEST(CatalogQuery, RecurseOffAndExcludedFoldersDoNotApply) {
  TempDir dir;
  const std::string file = dir / "d.lodexa_catalog";
  WriteFile(file, DatabaseText({{Rec("a.txt", "/top"), Rec("b.txt", "/top/deep/er"), Rec("c.txt", "/top/cache")}}));
  RunOptions o;
  o.Recurse = false;
  EXPECT_EQ(RunSearch(file, o).All.size(), 3u);
  EXPECT_EQ(RunSearch(file + ";-cache").All.size(), 3u);
}

// A folder is recorded whenever the path differs from that of the record before, so /a is listed
// twice. The tree merges equal paths into one node.
TEST(CatalogQuery, NonConsecutiveFoldersAreRecordedAgainButBuiltOnce) {
  TempDir dir;
  const std::string file = dir / "d.lodexa_catalog";
  WriteFile(file, DatabaseText({{Rec("1", "/a"), Rec("2", "/b"), Rec("3", "/a")}}));
  RunResult r = RunSearch(file);
  EXPECT_EQ(r.VolumeDirs[0], (Lines{"/a", "/b", "/a"}));
  EXPECT_EQ(r.Tree, (Lines{"(d.lodexa_catalog)", "\t/", "\t\ta", "\t\tb"}));
}

// The hit before the nameless record stays and "2" after it is not read, but the next file of the
// search paths is still searched.
TEST(CatalogQuery, EmptyNameStopsTheFileOnly) {
  TempDir dir;
  WriteFile(dir / "a.lodexa_catalog", DatabaseText({{Rec("1", "/a"), Rec("", "/a"), Rec("2", "/a")}}));
  WriteFile(dir / "b.lodexa_catalog", DatabaseText({{Rec("3", "/b")}}));
  RunResult r = RunSearch(dir / "a.lodexa_catalog;" + dir / "b.lodexa_catalog");
  EXPECT_EQ(r.All, (Lines{"/a|1", "/b|3"}));
  EXPECT_EQ(r.Messages, (Lines{"General error. Empty filename. Exiting"}));
}

TEST(CatalogQuery, MalformedNumbersAreReportedWithTheLine) {
  TempDir dir;
  const std::string file = dir / "a.lodexa_catalog";
  std::string text = DatabaseText({{Rec("1.txt", "/a"), "2.txt|/a|zz|" + std::string(kD) + "|" + kD + "|32",
                                    Rec("3.txt", "/a")}});
  WriteFile(file, text);
  size_t line = 0;
  // Works out the expected number from the text itself: lines count from 1 and include the header,
  // so a longer header does not break the test.
  std::vector<std::string> lines = SplitLines(text.substr(3));
  for (size_t i = 0; i < lines.size(); ++i)
    if (StartsWith(lines[i], "2.txt")) line = i + 1;
  RunResult r = RunSearch(file, {"*.txt"});
  EXPECT_EQ(r.All, (Lines{"/a|1.txt"}));
  ASSERT_EQ(r.Messages.size(), 1u);
  EXPECT_EQ(r.Messages[0], "Catalog " + file + ", line " + std::to_string(line) +
                               ": the size \"zz\" does not parse; the rest of the catalog is not searched");
}

TEST(CatalogQuery, FiltersSizeDateAndNames) {
  TempDir dir;
  const std::string file = dir / "a.lodexa_catalog";
  WriteFile(file, DatabaseText({{Rec("big.txt", "/a", 5000), Rec("small.txt", "/a", 10), Rec(".", "/a"),
                                 Rec("..", "/a"), Rec("dir", "/a", 0, 16)}}));
  RunOptions o;
  o.MinSize = 100;
  // The folder has size 0 and falls under the limit like small.txt. Without a limit it is a hit,
  // while "." and ".." never are.
  EXPECT_EQ(RunSearch(file, o).All, (Lines{"/a|big.txt"}));
  RunResult all = RunSearch(file);
  EXPECT_EQ(all.All, (Lines{"/a|big.txt", "/a|small.txt", "/a|dir"}));
  EXPECT_EQ(all.Folders, 1);
  // With contents text, directories are not queued and files go to the contents run.
  RunOptions c;
  c.Contents = true;
  EXPECT_TRUE(RunSearch(file, c).View.empty());
}

// Names match without case for every letter, as on disk.
TEST(CatalogQuery, NamesFoldEveryLetter) {
  TempDir dir;
  const std::string file = dir / "a.lodexa_catalog";
  WriteFile(file, DatabaseText({{Rec("\xC3\x89T\xC3\x89.md", "/a", 10), Rec("ete.md", "/a", 10),
                                 Rec("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91.txt", "/a", 10)}}));
  // A field without wildcards matches a part of the name: "été" finds ÉTÉ.md. Case is folded but
  // accents count, so ete.md is no hit. A field with only an exclusion finds everything else.
  struct Case {
    const char* Field;
    Lines Found;
  } cases[] = {
      {"été", {"/a|ÉTÉ.md"}},
      {"*ÉTÉ*", {"/a|ÉTÉ.md"}},
      {"-été", {"/a|ete.md", "/a|ΣΟΦΊΑ.txt"}},
      {"σοφία", {"/a|ΣΟΦΊΑ.txt"}},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.Filename = c.Field;
    EXPECT_EQ(RunSearch(file, o).All, c.Found) << c.Field;
  }
}

// Names and paths may contain the format's own separators, "|" and line breaks, or bytes that are
// not UTF-8, and they come back unchanged from a saved file. An entry marked as removed is not
// saved.
TEST(CatalogQuery, OddNamesAndRemovedEntries) {
  TempDir dir;
  TEntryStore store;
  TCatalogDatabase db(store);
  db.PrepareRunCatalog({"/a"}, "", false);
  store.Append("x|y\nz", store.InternPath("/a/b|c"), 1, 1, 1, 32);
  store.Append("gone", store.InternPath("/a"), 1, 1, 1, 32).SetAux(kAuxRemoved);
  store.Append("\xFFkeep", store.InternPath("/a"), 1, 1, 1, 32);
  // The last of the three rows, counted from 0; the removed one still has its row.
  db.CurrentCatalog->LastIndex = 2;
  ASSERT_TRUE(Save_Database_V3(db, dir / "o.lodexa_catalog", true).Ok);
  RunResult r = RunSearch(dir / "o.lodexa_catalog");
  EXPECT_EQ(r.All, (Lines{"/a/b|c|x|y\nz", "/a|\xFFkeep"}));
}

TEST(CatalogQuery, MixedWithADirectory) {
  TempDir dir;
  test::MakeDirs(dir / "tree/sub");
  WriteFile(dir / "tree/sub/f.txt", "x");
  WriteFile(dir / "x.lodexa_catalog", DatabaseText({{Rec("g.txt", "/elsewhere")}}));
  RunResult r = RunSearch(dir / "tree;" + dir / "x.lodexa_catalog", {"*.txt"});
  // Hits follow the order of the search paths. The real folder gets a node with its full path, the
  // catalog one with its file name in brackets.
  EXPECT_EQ(r.All, (Lines{dir / "tree/sub|f.txt", "/elsewhere|g.txt"}));
  EXPECT_EQ(r.Tree, (Lines{dir / "tree", "\tsub", "(x.lodexa_catalog)", "\t/", "\t\telsewhere"}));
}

TEST(CatalogQuery, CancelBeforeTheStartReadsNothing) {
  TempDir dir;
  WriteFile(dir / "a.lodexa_catalog", DatabaseText({{Rec("1", "/a")}}));
  RunOptions o;
  o.Cancel = true;
  EXPECT_TRUE(RunSearch(dir / "a.lodexa_catalog", o).All.empty());
}

TEST(CatalogQuery, DamagedBodyIsReported) {
  TempDir dir;
  TEntryStore store;
  TCatalogDatabase db(store);
  db.PrepareRunCatalog({"/a"}, "", false);
  for (int i = 0; i < 5000; ++i) store.Append("n" + std::to_string(i), store.InternPath("/a"), i, 1, 1, 32);
  db.CurrentCatalog->LastIndex = int32_t(store.Count()) - 1;
  const std::string file = dir / "t.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(db, file, true).Ok);
  std::string bytes = test::ReadFile(file);
  // Cuts the end off the compressed body and leaves the header whole. The file must be longer than
  // 100 bytes, or the length would wrap around and nothing would be cut; 5000 records see to that.
  WriteFile(file, bytes.substr(0, bytes.size() - 100));
  RunResult r = RunSearch(file);
  ASSERT_EQ(r.Messages.size(), 1u);
  // Only the word is checked, so the rest of the message may change.
  EXPECT_NE(r.Messages[0].find("truncated"), std::string::npos);
}

}  // namespace
}  // namespace lodexa
