/*
 * Checks how a results view leaves the program: as a file name with a time stamp, as text lines,
 * as a saved file and as a list of full paths. AddEntries puts hand-made entries into a
 * TEntryStore and the views are vectors of pointers into it, so the store has to outlive them. The
 * caller passes the function that formats dates, which lets these tests fix the date text.
 */
#include "results/export.h"

#include <gtest/gtest.h>

#include "entry_fixture.h"
#include "platform/folders.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::AddEntries;

TDateTime When(int y, int m, int d, int hh, int nn, int ss, int ms) {
  TDateTimeParts p;
  p.Year = y, p.Month = m, p.Day = d, p.Hour = hh, p.Minute = nn, p.Second = ss, p.Millisecond = ms;
  return EncodeDateTime(p);
}

TEST(Export, DTFilenameInsertsTimeStamp) {
  TDateTime t = When(2026, 12, 17, 9, 5, 3, 45);
  EXPECT_EQ(DTFilename("/tmp/x/export.csv", t), "/tmp/x/export_20261217_090503_045.csv");
  // An underscore already before the extension is reused, not doubled.
  EXPECT_EQ(DTFilename("/tmp/x/export_.csv", t), "/tmp/x/export_20261217_090503_045.csv");
  // The dot belongs to the folder x.d, so the stamp goes to the end.
  EXPECT_EQ(DTFilename("/tmp/x.d/list", t), "/tmp/x.d/list_20261217_090503_045");
}

TEST(Export, LinesKeepEveryNameOnOneLine) {
  TEntryStore store;
  auto v = AddEntries(store, {{"/m/a\tb", "x\"y\nz.txt", 1234, false, When(2020, 1, 2, 3, 4, 5, 0), 0},
                              {"/m", "gone", 5},
                              {"/m", "sub", 0, true, When(2021, 6, 7, 0, 0, 0, 0)}});
  // A removed entry stays in the view but gets no line: three entries give the heading and two
  // lines.
  v[1]->SetAux(kAuxRemoved);
  auto lines = ExportLines(v, [](TDateTime t) { return DateTimeToStrX(t).substr(0, 10); });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes");
  // The line break and the tab turn into U+F00A and U+F009, so they cannot split a row or column,
  // while the inner quote stays undoubled. A creation date of 0 prints as day zero, 1899-12-30.
  EXPECT_EQ(lines[1],
            "\"x\"y\xEF\x80\x8Az.txt\"\t\"/m/a\xEF\x80\x89"
            "b\"\t1234\t1899-12-30\t2020-01-02\tA      \t");
  EXPECT_EQ(lines[2], "\"sub\"\t\"/m\"\t0\t1899-12-30\t2021-06-07\t       \t");
}

TEST(Export, SaveWritesBomCrLfOrNothingForAnEmptyView) {
  test::TempDir dir;
  TEntryStore store;
  auto v = AddEntries(store, {{"/m", "\xff-odd", 1}});
  std::string error;
  std::string path = dir / "export.csv";
  EXPECT_EQ(SaveListToTSV({}, path, false, nullptr, error), TExportResult::NoResults);
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(SaveListToTSV(
                v, path, false, [](TDateTime) { return std::string("d"); }, error),
            TExportResult::Saved);
  EXPECT_EQ(test::ReadFile(path),
            "\xEF\xBB\xBF"
            "Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes\r\n"
            "\"\xff-odd\"\t\"/m\"\t1\td\td\tA      \t\r\n");
  EXPECT_EQ(SaveListToTSV(v, dir / "missing/sub/x.csv", false, nullptr, error), TExportResult::Failed);
  EXPECT_FALSE(error.empty());
}

TEST(Export, CopyFilenamesJoinsFullPaths) {
  TEntryStore store;
  auto v = AddEntries(store, {{"/", "root.txt"}, {"/m/n", "a b"}});
  EXPECT_EQ(CopyFilenamesText(v), "/root.txt\n/m/n/a b");
  EXPECT_EQ(CopyFilenamesText({}), "");
}

}  // namespace
}  // namespace lodexa
