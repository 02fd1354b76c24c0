/*
 * Saves catalog databases to disk and loads them back, checking the exact layout, the rebuilt
 * store and tree, and what is left alone when something fails. A fixture fills a store and a
 * database the way a search run does; tests then save plain or zlib-compressed and load into a
 * second, empty database. A derived fixture starts from a good saved file and a database with
 * unsaved changes, and feeds damaged variants to the loader to show that the open data stays as it
 * was. The remaining tests cover header reading, section lookup and the parsing of single records.
 */
#include "catalog/database_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "base/line_file.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/record_line.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTimeParts p;
  p.Year = y;
  p.Month = mo;
  p.Day = d;
  p.Hour = h;
  p.Minute = mi;
  p.Second = s;
  p.Millisecond = ms;
  return EncodeDateTime(p);
}

// Filled by position in the tests: {"sub", "/a", 0, 16} sets the attributes, while shorter lists
// keep 32.
struct TFakeEntry {
  std::string Name, Path;
  int64_t Size = 0;
  uint32_t Attributes = 32;
};

// A database as runs would build it: each catalog from one "search" adding entries folder by folder.
class DatabaseFixture : public ::testing::Test {
 protected:
  // db is built from store, so store has to be declared first: members are constructed in this
  // order and destroyed in reverse.
  TEntryStore store;
  TCatalogDatabase db{store};
  std::vector<std::string> messages;

  void SetUp() override {
    db.ShowMessage = [this](const std::string& m) { messages.push_back(m); };
  }

  // Adds a catalog through the same steps a run takes. The first call makes a one-catalog
  // result; `adding` makes a database with more.
  TCatalogRecord* AddCatalog(const std::vector<std::string>& roots, const std::vector<TFakeEntry>& entries,
                             bool adding, const std::string& params = "[filename]\r\n*.txt\r\n") {
    db.PrepareRunCatalog(roots, params, adding);
    TCatalogRecord* c = db.CurrentCatalog;
    // FirstIndex is taken before the appends and LastIndex after them, both inclusive. Four
    // entries in an empty store give 0 to 3. With no entries and one record already stored, First
    // is 1 and Last is 0, which is how an empty catalog looks.
    c->FirstIndex = int32_t(store.Count());
    const std::string* lastPath = nullptr;
    for (const TFakeEntry& e : entries) {
      // The last root that is a prefix of the path wins, and a path matching none goes to volume
      // 0. With roots /a and /b, /b/deep/er belongs to volume 1.
      size_t volume = 0;
      for (size_t i = 0; i < roots.size(); ++i)
        if (e.Path.rfind(roots[i], 0) == 0) volume = i;
      // Consecutive entries of one folder share a single AddDirectory call and one interned path.
      // A folder that comes back after another one is added again.
      if (!lastPath || *lastPath != e.Path) {
        c->Volumes[volume]->AddDirectory(e.Path);
        lastPath = store.InternPath(e.Path);
      }
      // The modified time is passed before the created time, while a written record has created
      // first. Only the modified time carries milliseconds here.
      store.Append(e.Name, lastPath, e.Size, At(2013, 5, 2, 17, 45, 40, 512), At(2013, 3, 1, 8, 0, 12), e.Attributes);
    }
    c->LastIndex = int32_t(store.Count()) - 1;
    db.CreateTreeViewNodes();
    db.ExpandLastCatalogNodes();
    db.RefreshFolderTreeText();
    return c;
  }

  // Makes the one-catalog result a database (as "Convert to catalog" does).
  void Convert() {
    // The new node goes in at row 0, so TopLevel(1) is the next node still to be moved; each move
    // shortens the top level until the catalog node is alone.
    TTreeNode* top = db.Tree.Add(nullptr, "[catalog]", TTreeNodeKind::Catalog, 0);
    while (db.Tree.TopLevelCount() > 1) db.Tree.Move(db.Tree.TopLevel(1), top);
    db.Catalogs[0]->Node = top;
    db.DatabaseOpen = true;
  }

  // Puts the record line, index and aux value of an entry into one string, so comparing two lists
  // covers values, order and numbering at once.
  std::vector<std::string> Snapshot(const TEntryStore& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.Count(); ++i) {
      std::string line;
      AppendRecordLine(line, s[i]);
      out.push_back(line + "#" + std::to_string(s[i].Index) + "#" + std::to_string(s[i].GetAux()));
    }
    return out;
  }
};

TEST_F(DatabaseFixture, PlainFileLayout) {
  AddCatalog({"/work"}, {{"report.pdf", "/work/docs", 512}, {"a.txt", "/work", 3}}, false);
  db.DatabaseDescription = "my disks";
  TempDir dir;
  const std::string file = dir / "d.lodexa_catalog";
  TSaveResult r = Save_Database_V3(db, file, false);
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(r.Message, "Exported 2 records");
  const std::string bytes = ReadFile(file);
  ASSERT_EQ(bytes.substr(0, 3), kBom);
  std::vector<std::string> lines = SplitLines(bytes.substr(3));
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[0], "|version|");
  EXPECT_EQ(lines[1], "3");
  EXPECT_EQ(lines[2], "|lodexa version|");
  EXPECT_EQ(lines[3], std::string(LODEXA_VERSION) + " build:" + LODEXA_BUILD_NUMBER);
  EXPECT_EQ(lines[4], "|saved on|");
  EXPECT_EQ(lines[6], "|created|");
  EXPECT_EQ(lines[8], "|updated|");
  EXPECT_EQ(lines[10], "|description|");
  EXPECT_EQ(lines[11], "my disks");
  EXPECT_EQ(lines[12], "|catalogs_count|");
  EXPECT_EQ(lines[13], "1");
  EXPECT_EQ(lines[14], "|files_count|");
  EXPECT_EQ(lines[15], "2");
  EXPECT_EQ(lines[16], "|tree|");
  // A plain search result: the search-path node is the top-level node.
  EXPECT_EQ(lines[17], "/work");
  EXPECT_EQ(lines[18], "\tdocs");
  EXPECT_EQ(lines[19], "|end-of-header|");
  EXPECT_EQ(lines[20], "[catalog]");
  EXPECT_EQ(lines[21], "|description|");
  EXPECT_EQ(lines[22], "");
  EXPECT_EQ(lines[23], "|search parameters|");
  // Each line break of the parameters is written as |||, so the two lines of
  // "[filename]\r\n*.txt\r\n" fit on one line of the file.
  EXPECT_EQ(lines[24], "[filename]|||*.txt|||");
  EXPECT_EQ(lines[25], "|created|");
  EXPECT_EQ(lines[27], "|updated|");
  EXPECT_EQ(lines[29], "");
  EXPECT_EQ(lines[30], "|files|");
  EXPECT_EQ(lines[31], "report.pdf|/work/docs|512|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512|32");
  EXPECT_EQ(lines[32], "a.txt|/work|3|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512|32");
  EXPECT_TRUE(EndsWith(bytes, "|32\r\n"));
  // A completed save leaves the modified mark off; SaveRefusals shows that a refused one leaves it
  // set.
  EXPECT_FALSE(db.DatabaseModified);
}

TEST_F(DatabaseFixture, CompressedFileLayout) {
  AddCatalog({"/work"}, {{"a.txt", "/work", 3}}, false);
  TempDir dir;
  const std::string file = dir / "c.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(db, file, true).Ok);
  const std::string bytes = ReadFile(file);
  EXPECT_EQ(bytes.substr(0, 8), "\xEF\xBB\xBF[exte");
  // The length is given because the literal starts with zero bytes, which would otherwise end the
  // string at once. These three bytes separate the readable header from the compressed body.
  const size_t sep = bytes.find(std::string("\0\0\x01", 3));
  ASSERT_NE(sep, std::string::npos);
  // 19 is the 15 characters of |end-of-header| plus two line breaks of 2 bytes, so the header
  // closes with an empty line right before the separator.
  EXPECT_EQ(bytes.substr(sep - 19, 19), "|end-of-header|\r\n\r\n");
  // The reported size takes in the two zero bytes but not the byte 1, so the compressed body
  // starts at this size plus one. DamagedCompressedBodies relies on that.
  EXPECT_EQ(ExtendedVolume_HeaderSize(file), int64_t(sep + 2));
  const std::string header = ExtendedVolume_ReadHeader(file);
  EXPECT_TRUE(StartsWith(header, "|version|\r\n3\r\n|lodexa version|\r\n")) << header;
  EXPECT_NE(header.find("|compression|\r\nzlib\r\n"), std::string::npos);
  // The body: a zlib stream of BOM + catalog sections.
  std::string body;
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadLinesFromFile(file, lines).Ok);
  EXPECT_EQ(lines.front(), "[catalog]");
  EXPECT_EQ(lines.back(), "a.txt|/work|3|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512|32");
}

TEST_F(DatabaseFixture, RoundTripPlainAndCompressed) {
  AddCatalog({"/a", "/b"},
             {{"x.txt", "/a", 1}, {"sub", "/a", 0, 16}, {"y.txt", "/a/sub", 2}, {"z.txt", "/b/deep/er", 3}}, false);
  // The first catalog is converted before a second is added, so that both have a catalog node at
  // top level. SaveRefusals shows that a save is refused when a loose search path stands beside
  // them.
  Convert();
  AddCatalog({"/c"}, {{"w.txt", "/c", 4}}, true);
  db.Catalogs[0]->Description = "first";
  TempDir dir;
  for (bool compress : {false, true}) {
    const std::string file = dir / (compress ? "c.lodexa_catalog" : "p.lodexa_catalog");
    ASSERT_TRUE(Save_Database_V3(db, file, compress).Ok);
    TEntryStore other;
    TCatalogDatabase loaded(other);
    std::string message;
    ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message)) << message;
    // Milliseconds are not kept.
    std::vector<std::string> expect = Snapshot(store);
    // The file does hold .512, as PlainFileLayout shows; the fraction is dropped on reading.
    // Replacing it in the stored lines gives what the loaded ones must be.
    for (std::string& s : expect) s = ReplaceAll(s, "40.512", "40.000");
    EXPECT_EQ(Snapshot(other), expect);
    ASSERT_EQ(loaded.Catalogs.size(), 2u);
    EXPECT_EQ(loaded.Catalogs[0]->Description, "first");
    // The loaded text keeps the ||| form of the file instead of getting its line breaks back.
    EXPECT_EQ(loaded.Catalogs[0]->SearchParameters, "[filename]|||*.txt|||");
    EXPECT_EQ(loaded.Catalogs[0]->First(), 0);
    EXPECT_EQ(loaded.Catalogs[0]->Last(), 3);
    EXPECT_EQ(loaded.Catalogs[1]->First(), 4);
    EXPECT_EQ(loaded.Catalogs[1]->Last(), 4);
    EXPECT_EQ(loaded.Catalogs[0]->Node, loaded.Tree.TopLevel(0));
    EXPECT_EQ(loaded.Catalogs[1]->Node, loaded.Tree.TopLevel(1));
    EXPECT_EQ(loaded.Tree.ToLines(), db.Tree.ToLines());
    EXPECT_EQ(loaded.DatabaseFileName, file);
    // The sizes 1 + 0 + 2 + 3 from the first catalog and 4 from the second.
    EXPECT_EQ(loaded.DatabaseTotalBytes, 10);
    EXPECT_FALSE(loaded.DatabaseModified);
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(DatabaseFixture, OddNamesRoundTrip) {
  // These names contain what the format itself uses, such as bars, line breaks, tabs and
  // section-like lines, or bytes that are not valid UTF-8. The folder name below combines a bar, a
  // line break and an invalid byte.
  const std::vector<std::string> names = {"a|b",          "line\nbreak",   "cr\rx",        "bad\xFF\xFE",
                                          "-lead",        " spaced ",      "tab\tname",     "\xEF\x81\xBC literal",
                                          "[catalog]",    "|files|",       "caf\xC3\xA9"};
  std::vector<TFakeEntry> entries;
  for (const std::string& n : names) entries.push_back({n, "/r/odd|dir\n\xC0", 1});
  entries.push_back({"plain", "/r/x", 1});
  AddCatalog({"/r"}, entries, false);
  TempDir dir;
  for (bool compress : {false, true}) {
    const std::string file = dir / "o.lodexa_catalog";
    ASSERT_TRUE(Save_Database_V3(db, file, compress).Ok);
    // Valid UTF-8, six fields a record.
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadLinesFromFile(file, lines).Ok);
    size_t records = 0;
    for (const std::string& l : lines) {
      EXPECT_TRUE(IsValidUtf8(l)) << l;
      TRecordFields f;
      // Lines other than records must fail to split. The parameters line "[filename]|||*.txt|||"
      // has six bars and so seven fields, and is not counted.
      if (SplitRecord(l, f)) ++records;
    }
    EXPECT_EQ(records, names.size() + 1);
    TEntryStore other;
    TCatalogDatabase loaded(other);
    std::string message;
    ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message)) << message;
    ASSERT_EQ(other.Count(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(other[i].Filename(), names[i]);
      EXPECT_EQ(other[i].Path(), "/r/odd|dir\n\xC0");
    }
    // The tree keeps the odd folder name too.
    EXPECT_EQ(loaded.Tree.ToLines(), db.Tree.ToLines());
  }
}

TEST_F(DatabaseFixture, RemovedEntriesAreNeitherWrittenNorCounted) {
  AddCatalog({"/a"}, {{"1", "/a", 1}, {"2", "/a", 2}, {"3", "/a", 3}}, false);
  // Marking the entry does not take it out of the store; the save skips it. Loading numbers the
  // records afresh, so "3" goes from index 2 to 1.
  store[1].SetAux(kAuxRemoved);
  TempDir dir;
  const std::string file = dir / "r.lodexa_catalog";
  TSaveResult r = Save_Database_V3(db, file, false);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Records, 2);
  // The header counts the records the file holds.
  EXPECT_NE(ReadFile(file).find("|files_count|\r\n2\r\n"), std::string::npos);
  EXPECT_EQ(r.Message, "Exported 2 records");
  TEntryStore other;
  TCatalogDatabase loaded(other);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message));
  ASSERT_EQ(other.Count(), 2u);
  EXPECT_EQ(other[0].Filename(), "1");
  EXPECT_EQ(other[1].Filename(), "3");
  EXPECT_EQ(other[1].Index, 1);
}

TEST_F(DatabaseFixture, LastCatalogWithoutEntriesEndsWithFilesLine) {
  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  Convert();
  AddCatalog({"/nothing"}, {}, true);
  TempDir dir;
  const std::string file = dir / "e.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(db, file, false).Ok);
  // The files key is written even when no record follows it, and the catalog comes back with Last
  // below First.
  EXPECT_TRUE(EndsWith(ReadFile(file), "\r\n|files|\r\n"));
  TEntryStore other;
  TCatalogDatabase loaded(other);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message));
  ASSERT_EQ(loaded.Catalogs.size(), 2u);
  EXPECT_LT(loaded.Catalogs[1]->Last(), loaded.Catalogs[1]->First());
}

TEST_F(DatabaseFixture, ReorderedTreeIsWrittenInTreeOrder) {
  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  Convert();
  AddCatalog({"/b"}, {{"2", "/b", 2}}, true);
  db.Tree.SetText(db.Catalogs[1]->Node, "[second]");
  // The save follows the tree and not the order in which entries were stored. "2" was stored
  // second but is written first, gets index 0 when loaded, and its catalog becomes the first in
  // the list.
  db.Tree.Move(db.Catalogs[1]->Node, nullptr, 0);
  TempDir dir;
  const std::string file = dir / "o.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(db, file, false).Ok);
  TEntryStore other;
  TCatalogDatabase loaded(other);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message));
  ASSERT_EQ(other.Count(), 2u);
  EXPECT_EQ(other[0].Filename(), "2");
  EXPECT_EQ(loaded.Catalogs[0]->Node->Text(), "[second]");
  EXPECT_EQ(loaded.Catalogs[0]->First(), 0);
  EXPECT_EQ(loaded.Catalogs[1]->Node->Text(), "[catalog]");
  EXPECT_EQ(other[loaded.Catalogs[1]->First()].Filename(), "1");
}

TEST_F(DatabaseFixture, CatalogNodeBracketsAreRewritten) {
  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  Convert();
  // An opening bracket is written as > and closing ones are dropped: "[Mix [old]]" becomes ">Mix
  // >old" and comes back as "[Mix old]". The inner pair is lost, so this text does not round-trip
  // exactly.
  db.Tree.SetText(db.Catalogs[0]->Node, "[Mix [old]]");
  TempDir dir;
  const std::string file = dir / "m.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(db, file, false).Ok);
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadLinesFromFile(file, lines).Ok);
  EXPECT_NE(std::find(lines.begin(), lines.end(), ">Mix >old"), lines.end());
  for (const std::string& l : lines) {
    // Below the header a bracketed line opens a catalog, so the check has to stop here.
    if (l == "|end-of-header|") break;
    EXPECT_FALSE(StartsWith(l, "[")) << l;
  }
  TEntryStore other;
  TCatalogDatabase loaded(other);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message));
  EXPECT_EQ(loaded.Tree.TopLevel(0)->Text(), "[Mix old]");
  EXPECT_EQ(loaded.Catalogs[0]->Node, loaded.Tree.TopLevel(0));
}

TEST_F(DatabaseFixture, SaveRefusals) {
  // The database is empty too, yet the missing name is what gets reported, so that check comes
  // first. An empty database with a valid name fails without a message.
  EXPECT_EQ(Save_Database_V3(db, "", false).Message, "no filename to export");
  TempDir dir;
  const std::string file = dir / "none.lodexa_catalog";
  TSaveResult empty = Save_Database_V3(db, file, false);
  EXPECT_FALSE(empty.Ok);
  EXPECT_TRUE(empty.Message.empty());
  EXPECT_FALSE(std::filesystem::exists(file));

  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  Convert();
  AddCatalog({"/b"}, {{"2", "/b", 2}}, true);
  // A search path at top level is accepted for a lone search result, as in PlainFileLayout, but
  // not next to catalog nodes. The refusal must leave neither a file nor a cleared modified mark.
  db.Tree.Add(nullptr, "/loose", TTreeNodeKind::SearchPath);
  db.AddDatabaseChange("x");
  TSaveResult r = Save_Database_V3(db, file, false);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Message, "Node is not a catalog");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(db.DatabaseModified);
}

TEST_F(DatabaseFixture, FailedSaveKeepsTheOldFile) {
  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  TempDir dir;
  // The target is a folder: the rename fails after the whole file was written.
  const std::string target = dir / "busy.lodexa_catalog";
  std::filesystem::create_directories(target + "/inside");
  TSaveResult r = Save_Database_V3(db, target, true);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("Could not write"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
  // No temporary left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 0u);
}

class LoadFailures : public DatabaseFixture {
 protected:
  TempDir dir;
  std::string good;
  std::vector<std::string> before;

  // The base SetUp has to be called by hand, as it installs ShowMessage. The change is recorded
  // after saving, since a save clears the modified mark, and the snapshot comes last as the
  // reference for ExpectRefused.
  void SetUp() override {
    DatabaseFixture::SetUp();
    AddCatalog({"/a"}, {{"1", "/a", 1}, {"2", "/a", 2}}, false);
    good = dir / "good.lodexa_catalog";
    ASSERT_TRUE(Save_Database_V3(db, good, false).Ok);
    db.DatabaseFileName = "open.lodexa_catalog";
    db.AddDatabaseChange("unsaved");
    before = Snapshot(store);
  }

  // Loads `bytes` written to a file; expects failure with `message` and nothing changed.
  void ExpectRefused(const std::string& bytes, const std::string& message, bool append = false) {
    // The name is fixed because MalformedRecordsNameTheLine expects this path in the message. The
    // message is matched as a substring, so callers can pass just its telling words.
    const std::string file = dir / "bad.lodexa_catalog";
    WriteFile(file, bytes);
    std::string got;
    EXPECT_FALSE(LoadDatabaseIntoMemory_V3(db, file, append, got));
    EXPECT_NE(got.find(message), std::string::npos) << got;
    EXPECT_EQ(Snapshot(store), before);
    EXPECT_EQ(db.DatabaseFileName, "open.lodexa_catalog");
    EXPECT_TRUE(db.DatabaseModified);
    EXPECT_EQ(db.Catalogs.size(), 1u);
    EXPECT_EQ(db.DatabaseChanges.size(), 1u);
  }

  std::string GoodText() { return ReadFile(good); }
};

TEST_F(LoadFailures, EmptyFileAndMissingHeader) {
  ExpectRefused("", "Could not read file header");
  ExpectRefused(kBom, "Could not read file header");
  ExpectRefused(kBom + "hello\r\n", "Could not read file header");
}

TEST_F(LoadFailures, VersionChecks) {
  std::string text = GoodText();
  // Version 4 is refused as newer, whereas 2, 0 and the unreadable x load in the next test.
  ExpectRefused(ReplaceAll(text, "|version|\r\n3\r\n", "|version|\r\n4\r\n"),
                "This catalog belongs to a newer version of Lodexa. Please check for program updates");
  // An extended volume whose header does not start with the version key.
  SaveExtendedVolume({"[catalog]"}, dir / "x.lodexa_catalog", "|created|\r\n2013-01-01\r\n");
  ExpectRefused(ReadFile(dir / "x.lodexa_catalog"), "Version not found in first header line");
}

TEST_F(LoadFailures, OlderOrUnreadableVersionsAreRead) {
  for (std::string v : {"2", "x", "0"}) {
    const std::string file = dir / "v.lodexa_catalog";
    WriteFile(file, ReplaceAll(GoodText(), "|version|\r\n3\r\n", "|version|\r\n" + v + "\r\n"));
    TEntryStore other;
    TCatalogDatabase loaded(other);
    std::string message;
    EXPECT_TRUE(LoadDatabaseIntoMemory_V3(loaded, file, false, message)) << v << message;
    EXPECT_EQ(other.Count(), 2u);
  }
}

TEST_F(LoadFailures, MalformedRecordsNameTheLine) {
  const std::string text = GoodText();
  std::vector<std::string> lines = SplitLines(text);
  // Counted from 1, so 0 can mean that no record was found. The bar in the searched prefix
  // matters: a line holding just 2, such as the files count, must not match.
  size_t recordLine = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (StartsWith(lines[i], "2|")) recordLine = i + 1;
  ASSERT_GT(recordLine, 0u);
  const std::string rec = lines[recordLine - 1];
  struct Case {
    std::string Bad, Why;
  } cases[] = {
      {"2|/a|2|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512", "fewer than six fields"},
      {"2|/a|2|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512|32|x", "more than six fields"},
      {"2|/a|two|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512|32", "the size \"two\" is not a number"},
      {"2|/a|2|yesterday|2013-05-02 17:45:40.512|32", "the created time \"yesterday\" is not a date-time"},
      {"2|/a|2|2013-03-01 08:00:12.000|2013-13-02 17:45:40.512|32", "the modified time"},
      {"2|/a|2|2013-03-01 08:00:12.000|2013-05-02 17:45:40.512|A", "the attributes \"A\""},
      {"2", "fewer than six fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bad);
    ExpectRefused(ReplaceAll(text, rec, c.Bad),
                  "Malformed record in line " + std::to_string(recordLine) + " of " + (dir / "bad.lodexa_catalog") +
                      ": " + c.Why);
  }
  // The same in a compressed file.
  TEntryStore s2;
  TCatalogDatabase d2(s2);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(d2, good, false, message));
  const std::string z = dir / "z.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(d2, z, true).Ok);
  std::vector<std::string> body;
  ASSERT_TRUE(LoadLinesFromFile(z, body).Ok);
  // In a compressed file the reported line counts from the start of the unpacked text, not from
  // the header, so it is worked out again here.
  size_t bodyLine = 0;
  for (size_t i = 0; i < body.size(); ++i)
    if (StartsWith(body[i], "2|")) {
      body[i] = "2|/a";
      bodyLine = i + 1;
    }
  // The header is reused and just the body is replaced, so the shortened record is the only thing
  // wrong.
  SaveExtendedVolume(body, dir / "zz.lodexa_catalog", ExtendedVolume_ReadHeader(z) + "\r\n");
  ExpectRefused(ReadFile(dir / "zz.lodexa_catalog"),
                "Malformed record in line " + std::to_string(bodyLine) + " of the compressed text of ");
}

TEST_F(LoadFailures, AppendFailureChangesNothing) {
  std::string text = GoodText();
  // The damaged record follows a valid one. A loader that added records to the store while reading
  // would leave the first behind and fail the snapshot.
  const std::string bad = ReplaceAll(text, "2|/a|2|", "2|/a|x|");
  ExpectRefused(bad, "the size \"x\" is not a number", true);
}

TEST_F(LoadFailures, DamagedCompressedBodies) {
  TEntryStore s2;
  TCatalogDatabase d2(s2);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(d2, good, false, message));
  // The extra records make the compressed body long enough to be cut and altered well inside the
  // stream.
  for (int i = 0; i < 3000; ++i) {
    std::string n = "file" + std::to_string(i);
    s2.Append(n, s2.InternPath("/p" + std::to_string(i % 7)), i, 1, 1, 32);
  }
  // Appending to the store does not extend a catalog; without this line the 3000 new entries would
  // lie outside its range.
  d2.Catalogs[0]->LastIndex = int32_t(s2.Count()) - 1;
  const std::string z = dir / "z.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(d2, z, true).Ok);
  const std::string bytes = ReadFile(z);
  const size_t body = size_t(ExtendedVolume_HeaderSize(z)) + 1;
  ExpectRefused(bytes.substr(0, body + (bytes.size() - body) / 2), "truncated");
  ExpectRefused(bytes.substr(0, bytes.size() - 4), "truncated");  // the checksum cut off
  std::string corrupt = bytes;
  // XOR with a nonzero value changes every one of the 20 bytes. They start 40 bytes in, past the
  // two-byte zlib header, so the damage is in the packed data itself.
  for (size_t k = body + 40; k < body + 60; ++k) corrupt[k] = char(corrupt[k] ^ 0x5A);
  ExpectRefused(corrupt, "damaged");
  ExpectRefused(bytes + "garbage", "unexpected bytes");
  // The separator missing: the file reads as text, without a version line first.
  std::string noSep = bytes;
  // body - 1 is the byte 1 that ends the separator; without it the header and body can no longer
  // be told apart.
  noSep[body - 1] = 'X';
  ExpectRefused(noSep, "Could not read file header");
}

TEST_F(LoadFailures, RandomBytesAndGiganticLines) {
  std::string random;
  // A fixed seed gives the same bytes in every run. uint32_t wraps by definition, and bits 16 to
  // 23 are used because the low bits of such a generator repeat quickly.
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1103515245 + 12345;
    random += char(x >> 16);
  }
  const std::string file = dir / "bad.lodexa_catalog";
  WriteFile(file, random);
  std::string got;
  // ExpectRefused is not used, as it needs a known message and here any non-empty one will do.
  EXPECT_FALSE(LoadDatabaseIntoMemory_V3(db, file, false, got));
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(Snapshot(store), before);
  // The good text ends with a line break, so the added run is a line of its own, one byte over the
  // limit.
  ExpectRefused(GoodText() + std::string(kMaxLineBytes + 1, 'x'), "longer than");
}

TEST_F(LoadFailures, CancelChangesNothing) {
  TEntryStore big;
  TCatalogDatabase d2(big);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(d2, good, false, message));
  for (int i = 0; i < 2000; ++i) big.Append("f", big.InternPath("/p"), i, 1, 1, 32);
  d2.Catalogs[0]->LastIndex = int32_t(big.Count()) - 1;
  const std::string file = dir / "big.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(d2, file, true).Ok);
  int calls = 0;
  std::vector<std::string> texts;
  EXPECT_FALSE(LoadDatabaseIntoMemory_V3(db, file, false, message, [&](const std::string& t) {
    texts.push_back(t);
    // Returns true on the first call and false on the second, which cancels the load with records
    // already read. The first report comes at 500 of the 2 + 2000 records.
    return ++calls < 2;
  }));
  EXPECT_EQ(texts.front(), "Loading records: 500 of 2,002");
  EXPECT_EQ(Snapshot(store), before);
  EXPECT_EQ(db.DatabaseFileName, "open.lodexa_catalog");
}

TEST_F(DatabaseFixture, AppendKeepsOpenCatalogsAndTakesHeaderValues) {
  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  Convert();
  db.DatabaseFileName = "mine.lodexa_catalog";
  TempDir dir;
  // Another database with two catalogs.
  TEntryStore s2;
  TCatalogDatabase other(s2);
  other.PrepareRunCatalog({"/x"}, "", false);
  s2.Append("x1", s2.InternPath("/x"), 10, 1, 1, 32);
  // The index ranges are set by hand, as AddCatalog works on the fixture's own database: the first
  // catalog covers entry 0, the second entries 1 and 2.
  other.CurrentCatalog->LastIndex = 0;
  other.Catalogs[0]->Node = other.Tree.Add(nullptr, "[X]", TTreeNodeKind::Catalog, 0);
  other.Tree.Move(other.Tree.TopLevel(1), other.Catalogs[0]->Node);
  other.PrepareRunCatalog({"/y"}, "", true);
  other.CurrentCatalog->FirstIndex = 1;
  s2.Append("y1", s2.InternPath("/y"), 20, 1, 1, 32);
  s2.Append("y2", s2.InternPath("/y/z"), 30, 1, 1, 32);
  other.CurrentCatalog->LastIndex = 2;
  other.DatabaseDescription = "theirs";
  other.DatabaseCreated = At(2001, 1, 1);
  other.DatabaseUpdated = At(2002, 2, 2);
  const std::string file = dir / "theirs.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(other, file, true).Ok);

  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(db, file, true, message)) << message;
  ASSERT_EQ(store.Count(), 4u);
  EXPECT_EQ(store[1].Filename(), "x1");
  EXPECT_EQ(store[3].Path(), "/y/z");
  EXPECT_EQ(store[3].Index, 3);
  ASSERT_EQ(db.Catalogs.size(), 3u);
  // Appended ranges are shifted by the one entry already open: 0-0 becomes 1-1 and 1-2 becomes
  // 2-3.
  EXPECT_EQ(db.Catalogs[1]->First(), 1);
  EXPECT_EQ(db.Catalogs[1]->Last(), 1);
  EXPECT_EQ(db.Catalogs[2]->First(), 2);
  EXPECT_EQ(db.Catalogs[2]->Last(), 3);
  EXPECT_EQ(db.Catalogs[0]->Node->Text(), "[catalog]");
  EXPECT_EQ(db.Catalogs[1]->Node->Text(), "[X]");
  EXPECT_EQ(db.Catalogs[2]->Node->Text(), "[new catalog]");
  // Description and dates are taken over from the appended file, but the open database keeps its
  // own file name and counts as changed.
  EXPECT_EQ(db.DatabaseDescription, "theirs");
  EXPECT_EQ(db.DatabaseCreated, At(2001, 1, 1));
  EXPECT_EQ(db.DatabaseUpdated, At(2002, 2, 2));
  EXPECT_EQ(db.DatabaseFileName, "mine.lodexa_catalog");
  ASSERT_EQ(db.DatabaseChanges.size(), 1u);
  EXPECT_EQ(db.DatabaseChanges[0], "Appended catalogs from file: " + file);
  EXPECT_TRUE(db.DatabaseModified);
  EXPECT_EQ(db.DatabaseTotalBytes, 60);
}

TEST_F(DatabaseFixture, FileWithoutTreeIsRepaired) {
  TempDir dir;
  const std::string file = dir / "old.lodexa_catalog";
  // The tree section is empty, so the nodes have to be rebuilt from the record paths, and the user
  // is told through ShowMessage.
  WriteFile(file, kBom +
                      "|version|\r\n3\r\n|tree|\r\n|end-of-header|\r\n[catalog]\r\n|files|\r\n"
                      "a|/media/me/DISK/music|1|2013-01-01 00:00:00.000|2013-01-01 00:00:00.000|32\r\n"
                      "b|/media/me/DISK/music/rock|1|2013-01-01 00:00:00.000|2013-01-01 00:00:00.000|32\r\n"
                      "c|/home/me|1|2013-01-01 00:00:00.000|2013-01-01 00:00:00.000|32\r\n");
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(db, file, false, message)) << message;
  EXPECT_EQ(messages, (std::vector<std::string>{"Catalog will need to be repaired..."}));
  ASSERT_EQ(db.Catalogs.size(), 1u);
  ASSERT_NE(db.Catalogs[0]->Node, nullptr);
  EXPECT_EQ(db.Catalogs[0]->Node->Text(), "[upgraded volume]");
  // /media/me/DISK/ is treated as a volume and stays one node, with music and rock as folders
  // below it. /home/me falls under /, which gets the folders home and me.
  EXPECT_EQ(db.Tree.ToLines(), (std::vector<std::string>{"[upgraded volume]", "\t/media/me/DISK/", "\t\tmusic",
                                                           "\t\t\trock", "\t/", "\t\thome", "\t\t\tme"}));
}

TEST_F(DatabaseFixture, WholeFileZlibIsRead) {
  AddCatalog({"/a"}, {{"1", "/a", 1}}, false);
  TempDir dir;
  const std::string plain = dir / "p.lodexa_catalog";
  ASSERT_TRUE(Save_Database_V3(db, plain, false).Ok);
  const std::string text = ReadFile(plain);
  uLongf size = compressBound(text.size());
  std::string z(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      text.size(), 6),
            Z_OK);
  // compressBound gave the worst-case size and compress2 has put the real one in size. Without the
  // resize, unused zero bytes would follow the stream in the file.
  z.resize(size);
  WriteFile(dir / "z.lodexa_catalog", z);
  TEntryStore other;
  TCatalogDatabase loaded(other);
  std::string message;
  ASSERT_TRUE(LoadDatabaseIntoMemory_V3(loaded, dir / "z.lodexa_catalog", false, message)) << message;
  EXPECT_EQ(other.Count(), 1u);
}

TEST(GetIniSectionInternal, CatalogHeaderRules) {
  // With the last argument false the case must match; with true, [a] also answers to "A". The
  // first match alone counts, so the 3 under the second [a] is not added. The blank line is
  // skipped, while the tab in "\t2" stays.
  std::vector<std::string> lines = {"[a]", "1", "  ", "\t2", "[b]", "x", "[a]", "3", "[A]", "4"};
  EXPECT_EQ(GetIniSectionInternal("a", lines, false), (std::vector<std::string>{"1", "\t2"}));
  EXPECT_EQ(GetIniSectionInternal("[b]", lines, false), (std::vector<std::string>{"x"}));
  EXPECT_EQ(GetIniSectionInternal("A", lines, false), (std::vector<std::string>{"4"}));
  EXPECT_EQ(GetIniSectionInternal("A", lines, true), (std::vector<std::string>{"1", "\t2"}));
  EXPECT_EQ(GetIniValue("a", lines), "1\r\n\t2");
  EXPECT_TRUE(GetIniSectionInternal("zz", lines, false).empty());
}

TEST(ReadDatabaseHeader, ReadsCompressedAndPlainHeaders) {
  TEntryStore store;
  TCatalogDatabase db(store);
  db.PrepareRunCatalog({"/a"}, "", false);
  store.Append("x", store.InternPath("/a"), 1, 1, 1, 32);
  db.CurrentCatalog->LastIndex = 0;
  // Begins with a bracketed word and holds the record separator, to show that neither cuts the
  // value short.
  db.DatabaseDescription = "[desc] with | bar";
  TempDir dir;
  for (bool compress : {true, false}) {
    const std::string file = dir / "h.lodexa_catalog";
    ASSERT_TRUE(Save_Database_V3(db, file, compress).Ok);
    TDatabaseHeader h;
    // Starts as the opposite of what is expected, so the check fails if ReadDatabaseHeader leaves
    // it untouched.
    bool compressed = !compress;
    TLoadResult r = ReadDatabaseHeader(file, h, &compressed);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(compressed, compress);
    EXPECT_EQ(h.Version, 3);
    EXPECT_EQ(h.Description, "[desc] with | bar");
    EXPECT_EQ(h.CatalogsCount, 1);
    EXPECT_EQ(h.FilesCount, 1);
    EXPECT_EQ(h.Compression, compress ? "zlib" : "");
    EXPECT_EQ(h.TreeLines, (std::vector<std::string>{"/a"}));
  }
}

}  // namespace
}  // namespace lodexa

namespace lodexa {
namespace {

TEST(RecordLine, FieldsAndNumbers) {
  TRecordFields f;
  size_t n = 0;
  EXPECT_TRUE(SplitRecord("a|b|1|d|e|f", f, &n));
  EXPECT_EQ(f.Attributes, "f");
  // The field count is filled in on failure too, which is enough to tell too few fields from too
  // many.
  EXPECT_FALSE(SplitRecord("a|b", f, &n));
  EXPECT_EQ(n, 2u);
  uint32_t a = 0;
  // 4294967312 is 2^32 + 16, so just the low 32 bits are kept; -1 gives all bits set.
  EXPECT_TRUE(ParseRecordAttributes("4294967312", a));
  EXPECT_EQ(a, 16u);
  EXPECT_TRUE(ParseRecordAttributes("-1", a));
  EXPECT_EQ(a, 0xFFFFFFFFu);
  EXPECT_FALSE(ParseRecordAttributes("", a));
  int64_t size = 0;
  EXPECT_TRUE(ParseRecordSize(" 12 ", size));
  EXPECT_EQ(size, 12);
  EXPECT_FALSE(ParseRecordSize("1e3", size));
  TDateTime t = 0, u = 0;
  // The fraction is dropped, so 40.512 equals 40 seconds. This is why the round trip compares with
  // .000.
  EXPECT_TRUE(ParseRecordDate("2013-05-02 17:45:40.512", t));
  EXPECT_TRUE(StrToDateTimeX("2013-05-02 17:45:40", u));
  EXPECT_EQ(t, u);
  EXPECT_TRUE(ParseRecordDate("2013-05-02T17:45:40", t));
  EXPECT_EQ(t, u);
  // This day is the zero point of TDateTime, so a valid date can give 0 and failure shows in the
  // return value alone. Earlier dates are negative, and both parsers have to place the time of day
  // in them alike.
  EXPECT_TRUE(ParseRecordDate("1899-12-30 00:00:00.000", t));
  EXPECT_EQ(t, 0);
  EXPECT_TRUE(ParseRecordDate("1800-01-01 06:00:00.000", t));
  EXPECT_TRUE(StrToDateTimeX("1800-01-01 06:00:00", u));
  EXPECT_EQ(t, u);
  // February 30 and hour 24 are refused rather than carried over into the next month or day.
  EXPECT_FALSE(ParseRecordDate("2013-02-30 00:00:00.000", t));
  EXPECT_FALSE(ParseRecordDate("2013-05-02 24:00:00.000", t));
  EXPECT_FALSE(ParseRecordDate("", t));
}

}  // namespace
}  // namespace lodexa
