/*
 * Pins down, by exact values, how the text of search fields becomes criteria and how these accept
 * or reject a name, folder, size or date. Name checks send the field through ParseFilePatterns,
 * which fills a TFullSearchMask and two pattern lists, and then ask NameTest. Path, size and date
 * checks fill a mask by hand or with a parser and call the matching test function. Snapshot alias
 * checks write real files, because the lookup reads a folder and its file times. Tests share no
 * state, but some reuse one mask to show that a later parse replaces an earlier one.
 */
#include "search/criteria.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <ostream>
#include <stdexcept>

#include "base/datetime.h"
#include "base/case_fold.h"
#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

// One row of the name table. The pointers refer to string literals, which live for the whole run,
// so the copies gtest makes of a row stay valid.
struct NameCase {
  const char* Field;
  const char* Name;
  bool Expected;
};

// Failure messages show the case as written, not as bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << "field \"" << c.Field << "\", name \"" << c.Name << "\" -> " << (c.Expected ? "passes" : "rejected");
}

// Test names: the position, then the letters and digits of the field and of the name.
std::string NameCaseName(const ::testing::TestParamInfo<NameCase>& info) {
  // The position keeps the names unique, as gtest demands: without it the fields "été" and "-été",
  // both tried on "ÉTÉ.md", would each give "_t_Tmd". The first row becomes "0_mp3wma_SongMP3".
  std::string out = std::to_string(info.index);
  for (const char* part : {info.param.Field, info.param.Name}) {
    out += '_';
    for (const char* p = part; *p; ++p)
      if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) out += *p;
  }
  return out;
}

class NameTestTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTestTable, FilenameFieldDecidesName) {
  const NameCase& c = GetParam();
  TFullSearchMask mask;
  TPatternList inc, exc;
  ParseFilePatterns(c.Field, mask, inc, exc);
  // Every query hands the name over with its case folded.
  EXPECT_EQ(NameTest(mask, inc, exc, nullptr, FoldCase(c.Name)), c.Expected) << c.Field << " vs " << c.Name;
}

// A text without "*" may match anywhere in the name, and its "?" is an ordinary character. A
// pattern with "*" must cover the whole name, so "a*c" rejects "abcd". An exclusion outranks an
// include, and a field of exclusions alone lets other names through. Once a bar separates the
// items, "x;y" is a single one. Folding maps letter to letter: the Kelvin sign becomes "k", but
// "ß" does not become "ss".
INSTANTIATE_TEST_SUITE_P(
    Criteria, NameTestTable,
    ::testing::Values(NameCase{"*.mp3; *.wma", "Song.MP3", true}, NameCase{"*.mp3; *.wma", "song.mp3.txt", false},
                      NameCase{"*.mp3; *.wma", "a.WMA", true}, NameCase{"report", "Annual Report 2013.doc", true},
                      NameCase{"ÄRGER", "ärger", true},  // every letter folds
                      NameCase{"été", "ÉTÉ.md", true}, NameCase{"ÉTÉ", "notes été.md", true},
                      NameCase{"été; *.txt", "ÉTÉ.md", true}, NameCase{"-été", "ÉTÉ.md", false},
                      NameCase{"*.MD; -ÉTÉ", "été.md", false}, NameCase{"σοφία", "ΣΟΦΊΑ.txt", true},
                      NameCase{"kelvin", "\u212Aelvin", true}, NameCase{"straße", "STRASSE", false},
                      NameCase{"ÉTÉ", "ETE.md", false},  // an accent is not a letter case
                      NameCase{"*.txt; -draft", "draft1.txt", false}, NameCase{"*.txt; -draft", "final.txt", true},
                      NameCase{"a?c", "xabcx", false}, NameCase{"a?c", "xa?cx", true},
                      NameCase{"*.log|x;y", "server.log", true}, NameCase{"*.log|x;y", "ax;yb", true},
                      NameCase{"*.log|x;y", "x", false}, NameCase{"", "anything", true},
                      NameCase{"-temp", "my_temp_file", false}, NameCase{"-temp", "other", true},
                      NameCase{"- *.tmp", "a.tmp", false}, NameCase{"- *.tmp", "a.tmpx", true},
                      NameCase{"a*c", "ABC", true}, NameCase{"a*c", "abcd", false},
                      NameCase{"*ärger*", "GROSSER ÄRGER.txt", true},  // wildcards fold every letter
                      NameCase{"?.tx*", "é.txt", true},                  // "?" is one character, not one byte
                      NameCase{"?.tx*", "ée.txt", false},
                      NameCase{"*.*", "noext", true}, NameCase{"*", ".hidden", true}),
    NameCaseName);

TEST(Criteria, ParseFilePatternsListsAndPlainTexts) {
  TFullSearchMask m;
  TPatternList inc, exc;
  ParseFilePatterns("report", m, inc, exc);
  EXPECT_FALSE(m.IncludeIsList);
  EXPECT_EQ(m.IncludeText, "report");
  ASSERT_EQ(exc.size(), 1u);  // the placeholder
  EXPECT_TRUE(exc[0].Pattern.empty());
  EXPECT_FALSE(m.ExcludeIsList);

  // Equal items collapse to one entry, yet the field still counts as a list. IncludeText held
  // "report" until now and must be emptied by this call.
  ParseFilePatterns("*.jpg; *.jpg", m, inc, exc);
  EXPECT_EQ(inc.size(), 1u);
  EXPECT_TRUE(m.IncludeIsList);
  EXPECT_TRUE(m.IncludeText.empty());

  // Duplicates are compared with case, so both items stay, although either one accepts the same
  // names.
  ParseFilePatterns("*.jpg; *.JPG", m, inc, exc);
  EXPECT_EQ(inc.size(), 2u);

  ParseFilePatterns("a; b; -x; -y*", m, inc, exc);
  EXPECT_TRUE(m.IncludeIsList);
  EXPECT_TRUE(m.ExcludeIsList);
  EXPECT_EQ(exc[1].WildcardPattern, "y*");
}

// A bar in the text takes over as the separator and leaves semicolons inside the items. Blanks
// around items are trimmed and empty items stay, so "a;" gives two, but a text of blanks gives
// none.
TEST(Criteria, SplitPathsKeepsEmptyItemsAndPrefersBar) {
  EXPECT_EQ(SplitPaths("a;;b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitPaths("a;"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitPaths(" *.log | x;y "), (std::vector<std::string>{"*.log", "x;y"}));
  EXPECT_TRUE(SplitPaths("   ").empty());
  // The folder has to exist before the call: the disk is consulted, and without the folder the
  // semicolon would cut this path in two.
  test::TempDir t;
  std::string odd = t / "a;b";
  test::MakeDirs(odd);
  EXPECT_EQ(SplitPaths(odd), std::vector<std::string>{odd});  // an existing folder is one item
}

TEST(Criteria, RegexNameTestIgnoresPatternLists) {
  TFullSearchMask m;
  m.IsRegex = true;
  TRegex re("^re.*t\\.(doc|pdf)$");
  TPatternList none;
  EXPECT_TRUE(NameTest(m, none, none, &re, "report.pdf"));
  EXPECT_TRUE(NameTest(m, none, none, &re, LowerAscii("REPORT.PDF")));
  EXPECT_FALSE(NameTest(m, none, none, &re, "report.txt"));
  TRegex dot("a.b");
  EXPECT_FALSE(NameTest(m, none, none, &dot, "a\nb"));  // "." stops at line breaks
  TRegex start("^a");
  EXPECT_TRUE(NameTest(m, none, none, &start, "a\xff\xfe"));  // invalid UTF-8 names are still searched
}

TEST(Criteria, InvalidRegularExpressionMessage) {
  std::string msg;
  EXPECT_TRUE(IsRegularExpressionValid("a+b", &msg));
  EXPECT_FALSE(IsRegularExpressionValid("a(b", &msg));
  EXPECT_EQ(msg.rfind("Regular expression a(b is not valid.\r\n", 0), 0u) << msg;
  EXPECT_GT(msg.size(), std::string("Regular expression a(b is not valid.\r\n").size());
}

TEST(Criteria, DirectoryNormalisationDropsCoveredFolders) {
  EXPECT_EQ(RemoveObviousDirectoryDuplicates("/data/temp; /data; /srv"), "/data;/srv");
  // Covering goes by whole components: "/data/temp" is a prefix of "/data/temp2", yet both stay.
  // The result comes out sorted.
  EXPECT_EQ(RemoveObviousDirectoryDuplicates("/data/temp2; /data/temp"), "/data/temp;/data/temp2");
  EXPECT_EQ(RemoveObviousDirectoryDuplicates("/; /usr; /home"), "/");
  // Exclusions are reduced among themselves. "-/data/a" absorbs "-/data/a/b", but "/data" must not
  // absorb "-/data/a", since losing it would widen the search.
  EXPECT_EQ(RemoveObviousDirectoryDuplicates("/data|-/data/a|-/data/a/b"), "-/data/a|/data");
  EXPECT_EQ(RemoveObviousDirectoryDuplicates("/Data; /data/x"), "/Data");  // covered without case
}

TEST(Criteria, PathsSplitIntoIncludesAndSubstringExclusions) {
  TFullSearchMask m;
  ParsePaths_IncludeExclude("/srv/data;-/srv/data/Cache", m);
  EXPECT_EQ(m.IncludePaths, std::vector<std::string>{"/srv/data"});
  EXPECT_EQ(m.ExcludedDirs, std::vector<std::string>{"/srv/data/cache"});
  EXPECT_TRUE(DirectoryExcluded(m, "/srv/data/cache"));
  // Exclusion is a substring test that ignores component borders, so excluding "Cache" also shuts
  // out its sibling "CACHE2". The path after this one is a letter too short to contain the
  // excluded text.
  EXPECT_TRUE(DirectoryExcluded(m, "/srv/data/CACHE2/x"));
  EXPECT_FALSE(DirectoryExcluded(m, "/srv/data/cach"));

  // Unlike RemoveObviousDirectoryDuplicates, this step sorts without dropping covered folders:
  // "/a/z" stays beside "/a". "/a" and "/A" both stay too, as they can be two different folders.
  ParsePaths_IncludeExclude("/b|/a/z|/A|x.lodexa_catalog|/a", m);
  // Catalog files sort by "[" + their name + "]", after plain paths here.
  EXPECT_EQ(m.IncludePaths, (std::vector<std::string>{"/a", "/A", "/a/z", "/b", "x.lodexa_catalog"}));
}

TEST(Criteria, CompareDirectoriesByComponents) {
  EXPECT_EQ(CompareDirectories101_with_CompareText("/A/b", "/a/B"), 0);
  EXPECT_EQ(CompareDirectories101_with_CompareText("/a/b", "/a/b/c"), -1);
  // As plain bytes "-" (0x2D) sorts before "/" (0x2F), which would put "/a-b/x" first. Going by
  // component keeps what lies below "/a" together.
  EXPECT_EQ(CompareDirectories101_with_CompareText("/a-b/x", "/a/x"), 1);  // "a-b" after "a" by component
  EXPECT_EQ(CompareDirectories101_with_CompareText("/zeta", "/Alpha"), 1);
}

TEST(Criteria, SizeBoundsAndUnits) {
  EXPECT_EQ(CalculateBytesSize("bytes", 0), -1);
  EXPECT_EQ(CalculateBytesSize("kb", 10), 10240);
  EXPECT_EQ(CalculateBytesSize("MB", 3), 3 * 1048576);
  EXPECT_EQ(CalculateBytesSize("GB", 5), int64_t(5) << 30);
  try {
    CalculateBytesSize("TB", 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown byte unit: tb");
  }
  EXPECT_EQ(SizeKbMbToToInt("500k"), 512000);
  EXPECT_EQ(SizeKbMbToToInt("10mb"), 10485760);
  EXPECT_EQ(SizeKbMbToToInt("2g"), int64_t(2) << 30);
  EXPECT_EQ(SizeKbMbToToInt("4096"), 4096);
  EXPECT_EQ(SizeKbMbToToInt("kb"), -1024);  // no digits: a negative multiple, which callers ignore
  // This number, too big for 32 bits, comes back as 0, whereas ParseSizeValue accepts 3000000000,
  // so the two parsers cannot be swapped freely.
  EXPECT_EQ(SizeKbMbToToInt("99999999999"), 0);

  TFullSearchMask m;
  m.MinSize = 10240;
  EXPECT_TRUE(SizeTest(m, 10240));
  EXPECT_FALSE(SizeTest(m, 10239));
  EXPECT_FALSE(SizeTest(m, 0));  // folders carry size 0
  m.MaxSize = 20000;
  EXPECT_TRUE(SizeTest(m, 20000));
  EXPECT_FALSE(SizeTest(m, 20001));
}

// A TDateTime counts days, so a minute is 1/1440 and a second 1/86400. DateType picks the time to
// test: 1 takes the second argument of DateTest, 2 the third.
TEST(Criteria, DateBounds) {
  TDateTime jan15, jan16;
  ASSERT_TRUE(TryEncodeDate(2013, 1, 15, jan15));
  ASSERT_TRUE(TryEncodeDate(2013, 1, 16, jan16));
  TFullSearchMask m;
  m.DateType = 1;
  m.DateBefore = jan15 + 1;  // "before:" 15 Jan includes the whole day
  EXPECT_TRUE(DateTest(m, jan15 + (23 * 60 + 59) / 1440.0, 0));
  EXPECT_FALSE(DateTest(m, jan16 + 1 / 86400.0, 0));
  m.DateBefore = 0;
  m.DateAfter = jan15 + 8 / 24.0;  // "after:" 15 Jan with hour 8
  EXPECT_FALSE(DateTest(m, jan15 + (7 * 60 + 59) / 1440.0, 0));
  EXPECT_TRUE(DateTest(m, jan15 + 8 / 24.0, 0));
  EXPECT_FALSE(DateTest(m, 0, jan16));  // unknown time fails a lower bound
  m.DateType = 2;
  EXPECT_TRUE(DateTest(m, 0, jan16));
  // With this type no bound is applied: DateAfter is still set and both times are unknown, yet the
  // entry passes.
  m.DateType = 7;
  EXPECT_TRUE(DateTest(m, 0, 0));
  m.DateType = 1;
  m.DateAfter = 50;  // bounds at or below 100 are unset
  EXPECT_TRUE(DateTest(m, 1, 0));
}

TEST(Criteria, AfterDateKeepsItsTimeOfDay) {
  TDateTime jan15 = 0;
  ASSERT_TRUE(TryEncodeDate(2013, 1, 15, jan15));
  const double at0800 = jan15 + 8 / 24.0, at0759 = jan15 + (7 * 60 + 59) / 1440.0;
  struct Case {
    TDateTime Picked;
    int HourOption;
    TDateTime Bound;
  };
  // An hour of 30 is held at 23 instead of running into the next day. Half a second past midnight,
  // in the last row, already counts as a time given.
  const Case cases[] = {
      {at0800, 0, at0800},         // a time given: kept
      {at0800, 5, at0800},         // and not replaced by the hour option
      {jan15, 8, at0800},          // a date alone: the hour option's hour
      {jan15, 0, jan15},
      {jan15, 30, jan15 + 23 / 24.0},  // the option counts 0 to 23
      {jan15 + 0.5 / 86400, 0, jan15 + 0.5 / 86400},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DateAfterBound(c.Picked, c.HourOption), c.Bound) << c.Picked;
  TFullSearchMask m;
  m.DateType = 1;
  m.DateAfter = DateAfterBound(at0800, 0);
  EXPECT_FALSE(DateTest(m, at0759, 0));
  // A single millisecond before the bound must fail, so neither side may be rounded to seconds.
  EXPECT_FALSE(DateTest(m, at0800 - 0.001 / 86400, 0));
  EXPECT_TRUE(DateTest(m, at0800, 0));
  EXPECT_TRUE(DateTest(m, jan15 + 1, 0));
}

// The plain words must all occur somewhere in the path, and no word with a minus may. A lone "-"
// and an empty word are ignored, and an empty list accepts the path.
TEST(Criteria, WordFilter) {
  EXPECT_TRUE(IsMatch({"music", "rock"}, "/Music/Rock/a.mp3"));
  EXPECT_FALSE(IsMatch({"music", "jazz"}, "/Music/Rock/a.mp3"));
  EXPECT_FALSE(IsMatch({"music", "-rock"}, "/Music/Rock/a.mp3"));
  EXPECT_TRUE(IsMatch({"-", "", "music"}, "/music"));
  EXPECT_TRUE(IsMatch({}, "x"));
  EXPECT_TRUE(IsMatch({"été"}, "/Musique/ÉTÉ 2023/a.mp3"));
  EXPECT_FALSE(IsMatch({"-ÉCOLE"}, "/docs/école/a.txt"));
}

// The volume is what stands before the last three underscore parts. "__20260101_101010_x1" leaves
// two empty parts, joined as "_"; "D_x" has too few parts and is returned whole. SnapshotVolumeKey
// builds the same form from a mount path, so the two can be compared.
TEST(Criteria, SnapshotNamesAndAliases) {
  EXPECT_EQ(GetVolumeFromSnapshotFilename("C_2013-05-14_093105_ab.snapshot"), "C");
  EXPECT_EQ(GetVolumeFromSnapshotFilename("_media_disk1_20260101_101010_x1.snapshot"), "_media_disk1");
  EXPECT_EQ(GetVolumeFromSnapshotFilename("__20260101_101010_x1.snapshot"), "_");
  EXPECT_EQ(GetVolumeFromSnapshotFilename("D_x.snapshot"), "D_x");
  EXPECT_EQ(SnapshotVolumeKey("/media/disk1/"), "_media_disk1");
  EXPECT_EQ(SnapshotVolumeKey("/"), "_");

  test::TempDir snaps;
  std::string msg;
  EXPECT_EQ(ReplaceSnapshotAliases("/media/disk9/$", snaps.Path(), &msg), "");
  EXPECT_EQ(msg, "No snapshot found for drives: /media/disk9/");

  std::string older = snaps / "_media_disk1_20260101_101010_a1.snapshot";
  std::string newer = snaps / "_media_disk1_20260202_101010_b2.snapshot";
  test::WriteFile(older, "x");
  test::WriteFile(newer, "x");
  test::WriteFile(snaps / "_media_disk10_20260303_101010_c3.snapshot", "x");  // another volume
  // The file times contradict the names: "older" gets 2000 and "newer" 1000. The disk10 file keeps
  // its current time, the latest of all, so a lookup by mere prefix would pick it and fail the
  // test.
  struct timeval tv[2] = {{1000, 0}, {1000, 0}};
  utimes(newer.c_str(), tv);
  tv[0].tv_sec = tv[1].tv_sec = 2000;
  utimes(older.c_str(), tv);
  EXPECT_EQ(GetLastDriveSnapshotFilename(snaps.Path(), "_media_disk1"), older);  // newest by time, not name
  // The alias works with or without a slash before "$". An alias without a snapshot is dropped
  // from the result and named in the message instead.
  std::string out = ReplaceSnapshotAliases("/srv; /media/disk1$; /nowhere/$", snaps.Path(), &msg);
  EXPECT_EQ(out, "/srv|" + older);
  EXPECT_EQ(msg, "No snapshot found for drives: /nowhere/");
}

// The root's snapshots are named "_" + "_" + parts; other volumes never match it, nor it them.
TEST(Criteria, AliasesOfTheRootAndItemsThatAreNoAlias) {
  test::TempDir snaps;
  std::string root = snaps / "__2026-01-01_101010_a1.snapshot";
  test::WriteFile(root, "x");
  test::WriteFile(snaps / "_media_disk1_2026-01-01_101010_b2.snapshot", "x");
  test::WriteFile(snaps / "__x.snapshot", "x");  // too few parts: its volume is "__x"
  test::MakeDirs(snaps / "cash$");
  std::string msg;
  EXPECT_EQ(GetLastDriveSnapshotFilename(snaps.Path(), "_"), root);
  EXPECT_EQ(GetLastDriveSnapshotFilename(snaps.Path(), ""), "");
  EXPECT_EQ(GetLastDriveSnapshotFilename(snaps / "missing", "_"), "");
  // "//server/c$" (two separators in a row) and an existing folder ending in "$" stay as they are.
  std::string text = "/$|//server/c$|" + snaps / "cash$";
  EXPECT_EQ(ReplaceSnapshotAliases(text, snaps.Path(), &msg), root + "|//server/c$|" + snaps / "cash$");
  EXPECT_EQ(msg, "");
  // A snapshot folder that does not exist counts as one without snapshots, and both drives share
  // one message.
  EXPECT_EQ(ReplaceSnapshotAliases("/$; /media/disk2/$", snaps / "missing", &msg), "");
  EXPECT_EQ(msg, "No snapshot found for drives: /, /media/disk2/");
}

TEST(Criteria, DriveGroupEntries) {
  auto local = [] { return std::string("/; /media/disk1"); };
  auto all = [] { return std::string("/; /media/disk1; /mnt/nas"); };
  struct Case {
    const char* Caption;
    const char* Text;
  };
  const Case cases[] = {
      {"Local drives", "/; /media/disk1"},
      {"All drives", "/; /media/disk1; /mnt/nas"},
      {"Local drives (cached)", "/$; /media/disk1/$"},
      {"LOCAL DRIVES", "/; /media/disk1"},
  };
  for (const Case& c : cases) {
    // The marker shows that success replaces the text instead of appending to it, and that an
    // unknown caption leaves it untouched.
    std::string out = "before";
    EXPECT_TRUE(DriveListForCaption(c.Caption, local, all, out)) << c.Caption;
    EXPECT_EQ(out, c.Text) << c.Caption;
  }
  std::string out = "before";
  EXPECT_FALSE(DriveListForCaption("Music", local, all, out));  // the caller says "Unknown option"
  EXPECT_EQ(out, "before");

  // The cached entry names each drive's newest snapshot once the field is normalised.
  test::TempDir snaps;
  test::WriteFile(snaps / "__2026-01-01_101010_a1.snapshot", "x");
  test::WriteFile(snaps / "_media_disk1_2026-01-01_101010_b2.snapshot", "x");
  // Duplicates are removed while the aliases are still unresolved. Written as "/", the root would
  // cover "/media/disk1" and drop it; written as "/$" it does not.
  ASSERT_TRUE(DriveListForCaption("Local drives (cached)", local, all, out));
  std::string msg;
  EXPECT_EQ(ReplaceSnapshotAliases(RemoveObviousDirectoryDuplicates(out), snaps.Path(), &msg),
            snaps / "__2026-01-01_101010_a1.snapshot" + "|" +
                snaps / "_media_disk1_2026-01-01_101010_b2.snapshot");
  EXPECT_EQ(msg, "");
}

}  // namespace
}  // namespace lodexa

TEST(Criteria, ParseSizeValueTable) {
  using lodexa::ParseSizeValue;
  // Bytes is not read in refused rows. Fractions are allowed, so 1.5k is 1.5 * 1024 = 1536. The
  // limit is INT64_MAX: 2^63 is refused as plain digits and as 8388608t, which is 2^23 * 2^40.
  const struct {
    const char* Text;
    bool Ok;
    int64_t Bytes;
  } cases[] = {
      {"4096", true, 4096},
      {"500k", true, 512000},
      {"500 KB", true, 512000},
      {"5 megabytes", true, 5242880},
      {"1.5k", true, 1536},
      {"1.5m", true, 1572864},
      {"0.5KiB", true, 512},
      {"2g", true, int64_t(2) << 30},
      {"3000000000", true, 3000000000},  // beyond 32 bits
      {"2t", true, int64_t(2) << 40},
      {"12b", true, 12},
      {".5k", true, 512},
      {"0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"8388608t", false, 0},  // 2^63 bytes
      {"abc", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {"5x", false, 0},
      {"k", false, 0},
      {"", false, 0},
      {"1.2.3", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -7, so a parser that reports success without storing a value is caught.
    int64_t bytes = -7;
    EXPECT_EQ(ParseSizeValue(c.Text, bytes), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(bytes, c.Bytes) << c.Text;
    }
  }
}
