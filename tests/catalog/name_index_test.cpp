// The name index file: what it records of a snapshot or catalog, which entries a lookup returns,
// and that stale or damaged index files are refused.
#include "catalog/name_index.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

// Every test of this program keeps its name indexes in a temporary folder, never in the user's
// cache.
class TIndexFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<test::TempDir>();
    SetNameIndexFolder(dir_->Path());
  }
  void TearDown() override {
    SetNameIndexFolder("");
    dir_.reset();
  }

 private:
  std::unique_ptr<test::TempDir> dir_;
};
[[maybe_unused]] ::testing::Environment* const gIndexFolder =
    ::testing::AddGlobalTestEnvironment(new TIndexFolderEnvironment);

constexpr const char* kD = "2020-05-06 07:08:09.000";

std::string Lines(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\r\n";
  return t;
}

std::string SnapshotFile(const std::string& name, int size) {
  return name + "|" + std::to_string(size) + "|" + kD + "|" + kD + "|32";
}

struct TBuilt {
  std::unique_ptr<TNameIndex> Index;
  std::vector<std::string> Names;  // of every entry, in order
};

TBuilt Build(test::TempDir& t, TNameIndexKind kind, const std::string& file, const std::string& text) {
  const std::string path = t / file;
  test::WriteFile(path, text);
  const std::string indexPath = t / (file + ".idx");
  std::string error;
  EXPECT_TRUE(BuildNameIndex(kind, path, indexPath, &error)) << error;
  TBuilt b;
  b.Index = TNameIndex::Open(kind, path, indexPath);
  EXPECT_TRUE(b.Index);
  if (!b.Index) return b;
  TNameIndexRecord r;
  std::string_view name;
  for (uint32_t i = 0; i < b.Index->Count(); ++i) {
    EXPECT_TRUE(b.Index->Entry(i, r, name));
    b.Names.push_back(std::string(name) + ((r.NameLength & kNameIndexFolderLine) ? "/" : ""));
  }
  return b;
}

TEST(NameIndex, SnapshotTableHoldsFoldersAndFilesInFileOrder) {
  test::TempDir t;
  TBuilt b = Build(t, TNameIndexKind::Snapshot, "s.snapshot",
                   Lines({"|snapshot|", "|files.v2|", "early.txt|1|" + std::string(kD) + "|" + kD + "|32",
                          "|/", SnapshotFile("root.txt", 5), "|/a|" + std::string(kD) + "|" + kD + "|16",
                          SnapshotFile("a1.txt", 7), SnapshotFile(".", 0), "|/a/b", SnapshotFile("b1.txt", 9),
                          "|/c", SnapshotFile("c1.txt", 11)}));
  ASSERT_TRUE(b.Index);
  EXPECT_TRUE(b.Index->Usable());
  // The root has no name to list; "." and lines before the first folder never yield an entry.
  EXPECT_EQ(b.Names, (std::vector<std::string>{"root.txt", "a/", "a1.txt", "b/", "b1.txt", "c/", "c1.txt"}));
  ASSERT_EQ(b.Index->LevelCount(), 4u);
  TNameIndexRecord r;
  std::string_view name, path;
  ASSERT_TRUE(b.Index->Entry(4, r, name));  // b1.txt
  EXPECT_EQ(r.Size, 9);
  ASSERT_TRUE(b.Index->LevelPath(r.Path, path));
  EXPECT_EQ(path, "/a/b/");
  ASSERT_TRUE(b.Index->Entry(3, r, name));  // the folder b, in /a
  ASSERT_TRUE(b.Index->PathText(r.Path, path));
  EXPECT_EQ(path, "/a");
  EXPECT_EQ(r.Attributes, 16u);
}

TEST(NameIndex, CatalogRecordsShareAPathStringOnlyWhenTheirPathFieldsAreEqual) {
  test::TempDir t;
  auto rec = [](const std::string& name, const std::string& path) {
    return name + "|" + path + "|1|" + kD + "|" + kD + "|32";
  };
  TBuilt b = Build(t, TNameIndexKind::Catalog, "c.lodexa_catalog",
                   "\xEF\xBB\xBF" + Lines({"|version|", "3", "|end-of-header|", "[catalog]", "|files|",
                                           rec("one", "/x"), rec("two", "/y"), rec("three", "/x"), rec("..", "/x"),
                                           "not|a|record"}));
  ASSERT_TRUE(b.Index);
  EXPECT_EQ(b.Names, (std::vector<std::string>{"one", "two", "three"}));
  TNameIndexRecord r0, r1, r2;
  std::string_view name;
  ASSERT_TRUE(b.Index->Entry(0, r0, name));
  ASSERT_TRUE(b.Index->Entry(1, r1, name));
  ASSERT_TRUE(b.Index->Entry(2, r2, name));
  EXPECT_EQ(r0.Path, r2.Path);
  EXPECT_NE(r0.Path, r1.Path);
}

// Lookups return every entry whose lower-cased name holds the texts' trigrams; the Kelvin sign
// counts as "k", other non-ASCII characters and bytes hold no trigram.
TEST(NameIndex, CandidatesAreTheNamesHoldingEveryTrigram) {
  test::TempDir t;
  const std::vector<std::string> names = {"Budget.txt", "budget", "BUDGE", "old budget.TXT", "report.txt",
                                          "\xE2\x84\xAA" "ar.txt", "\xFF" "x", "tx", "b\xC3\xBC" "dget",
                                          "BU\xC5\xBF" "ET"};
  std::vector<std::string> lines = {"|s|", "|files.v2|", "|/"};
  for (const std::string& n : names) lines.push_back(SnapshotFile(n, 1));
  TBuilt b = Build(t, TNameIndexKind::Snapshot, "s.snapshot", Lines(lines));
  ASSERT_TRUE(b.Index);
  struct Case {
    std::vector<std::vector<std::string>> Alternatives;
    std::vector<uint32_t> Expected;
  };
  const std::vector<Case> cases = {
      {{{"budget"}}, {0, 1, 3}},
      {{{"budget", ".txt"}}, {0, 3}},
      {{{"report"}, {"budg"}}, {0, 1, 2, 3, 4}},
      {{{"zzz"}}, {}},
      {{{"txt"}}, {0, 3, 4, 5}},
      {{{"kar"}}, {5}},
      {{{"dget"}}, {0, 1, 3, 8}},  // "ü" ends a run: "dget" is still whole after it
      {{{"buset"}}, {9}},          // the long s counts as "s"
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    ASSERT_TRUE(b.Index->Candidates(c.Alternatives, got));
    EXPECT_EQ(got, c.Expected) << c.Alternatives[0][0];
  }
  // An alternative without a trigram cannot be looked up.
  std::vector<uint32_t> got;
  EXPECT_FALSE(b.Index->Candidates({{"budget"}, {"x"}}, got));
}

TEST(NameIndex, IndexOfAnotherStateOfTheFileIsRefused) {
  test::TempDir t;
  const std::string path = t / "s.snapshot";
  const std::string indexPath = t / "s.idx";
  test::WriteFile(path, Lines({"|/", SnapshotFile("a.txt", 1)}));
  ASSERT_TRUE(BuildNameIndex(TNameIndexKind::Snapshot, path, indexPath));
  ASSERT_TRUE(TNameIndex::Open(TNameIndexKind::Snapshot, path, indexPath));
  // Of the other kind, or of another file: refused.
  EXPECT_FALSE(TNameIndex::Open(TNameIndexKind::Catalog, path, indexPath));
  const std::string other = t / "other.snapshot";
  test::WriteFile(other, test::ReadFile(path));
  EXPECT_FALSE(TNameIndex::Open(TNameIndexKind::Snapshot, other, indexPath));
  // The same length written again: refused.
  test::WriteFile(path, Lines({"|/", SnapshotFile("b.txt", 1)}));
  EXPECT_FALSE(TNameIndex::Open(TNameIndexKind::Snapshot, path, indexPath));
  // A missing list file has no index.
  ::unlink(path.c_str());
  EXPECT_FALSE(TNameIndex::Open(TNameIndexKind::Snapshot, path, indexPath));
}

// A build that is told to stop writes nothing; one that is not asked finishes.
TEST(NameIndex, CancelledBuildWritesNothing) {
  test::TempDir t;
  std::vector<std::string> lines = {"|s|", "|files.v2|", "|/"};
  for (int i = 0; i < 10000; ++i) lines.push_back(SnapshotFile("f" + std::to_string(i), i));
  const std::string path = t / "s.snapshot";
  test::WriteFile(path, Lines(lines));
  const std::string indexPath = t / "s.idx";
  int asked = 0;
  std::string error;
  EXPECT_FALSE(BuildNameIndex(TNameIndexKind::Snapshot, path, indexPath, &error, [&asked] { return ++asked > 1; }));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(::access(indexPath.c_str(), F_OK), -1);
  EXPECT_TRUE(BuildNameIndex(TNameIndexKind::Snapshot, path, indexPath, &error, [] { return false; })) << error;
  auto index = TNameIndex::Open(TNameIndexKind::Snapshot, path, indexPath);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->Count(), 10000u);
}

// Every single damaged byte of the header or the tables is found, or leaves lookups within bounds.
TEST(NameIndex, DamagedBytesAreRefusedOrStayWithinBounds) {
  test::TempDir t;
  std::vector<std::string> lines = {"|s|", "|files.v2|", "|/data"};
  for (int i = 0; i < 60; ++i) lines.push_back(SnapshotFile("file" + std::to_string(i * 37) + "budget.txt", i));
  lines.push_back("|/data/sub");
  lines.push_back(SnapshotFile("\xC3\xA9t\xC3\xA9", 3));
  const std::string path = t / "s.snapshot";
  test::WriteFile(path, Lines(lines));
  const std::string indexPath = t / "s.idx";
  ASSERT_TRUE(BuildNameIndex(TNameIndexKind::Snapshot, path, indexPath));
  const std::string good = test::ReadFile(indexPath);
  ASSERT_TRUE(TNameIndex::FromBytes(TNameIndexKind::Snapshot, good));
  std::mt19937 rng(3);
  size_t refused = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = char(bad[at] ^ (1 + rng() % 255));
    auto index = TNameIndex::FromBytes(TNameIndexKind::Snapshot, bad);
    if (!index) {
      ++refused;
      continue;
    }
    // Accepted damage (in the records, names or postings) must still stay inside the image.
    std::vector<uint32_t> ids;
    if (index->Candidates({{"budget"}}, ids)) {
      for (uint32_t id : ids) EXPECT_LT(id, index->Count());
    }
    TNameIndexRecord r;
    std::string_view name, p;
    for (uint32_t i = 0; i < index->Count(); ++i)
      if (index->Entry(i, r, name)) {
        EXPECT_LE(name.size(), bad.size());
        index->PathText(r.Path, p);
        index->LevelPath(r.Path, p);
      }
  }
  EXPECT_GT(refused, 200u);  // the header and the small tables are checked by their hash
  for (size_t cut : {size_t(0), size_t(7), size_t(100), good.size() - 1})
    EXPECT_FALSE(TNameIndex::FromBytes(TNameIndexKind::Snapshot, good.substr(0, cut))) << cut;
}

// The trigrams let the Kelvin sign and the long s stand for "k" and "s" because these are the only
// characters outside ASCII whose simple case folding lands in ASCII; should the folding data ever
// add one, this fails.
TEST(NameIndex, OnlyKelvinSignAndLongSFoldIntoAscii) {
  std::vector<UChar32> found;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c)
    if (u_foldCase(c, U_FOLD_CASE_DEFAULT) < 0x80) found.push_back(c);
  EXPECT_EQ(found, (std::vector<UChar32>{0x17F, 0x212A}));
}

TEST(NameIndex, LiteralRunsAreLowerCasedAsciiOfThreeBytesOrMore) {
  struct Case {
    std::string Text, SplitAt;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {"Budget", "", {"budget"}},
      {"*.TXT", "*?", {".txt"}},
      {"ab*cde?fgh", "*?", {"cde", "fgh"}},
      {"ab*cde?fgh", "", {"ab*cde?fgh"}},
      {"caf\xC3\xA9 Bar", "", {"caf", " bar"}},
      {"\xE2\x84\xAA" "ar", "", {}},
      {"x", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    AsciiLiteralRuns(c.Text, c.SplitAt, got);
    EXPECT_EQ(got, c.Expected) << c.Text;
  }
}

}  // namespace
}  // namespace lodexa
