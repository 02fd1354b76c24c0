#include "app/criteria_history.h"

#include <gtest/gtest.h>

#include "app/search_params.h"
#include "base/line_file.h"
#include "test_util.h"

namespace lodexa {
namespace {

TEST(SessionCriteriaHistory, PushModesBackAndForward) {
  TSessionCriteriaHistory h;
  EXPECT_EQ(h.Position(), -1);
  EXPECT_FALSE(h.Back("a"));  // the fields' text is pushed; nothing before it
  EXPECT_EQ(h.Entries(), (std::vector<std::string>{"a"}));
  h.Push("b", true);
  h.Push("c", true);
  h.Push("b", true);  // a search with earlier criteria moves them to the end
  EXPECT_EQ(h.Entries(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(h.Position(), 2);
  EXPECT_EQ(h.Back("b"), "c");
  EXPECT_EQ(h.Back("c"), "a");
  EXPECT_FALSE(h.Back("a"));  // at the first entry
  EXPECT_EQ(h.Forward("a"), "c");
  EXPECT_EQ(h.Forward("c"), "b");
  EXPECT_FALSE(h.Forward("b"));  // at the last
  // Fields edited after going back: the new text is kept at the end, and Back goes to the entry
  // before it.
  EXPECT_EQ(h.Back("b"), "c");
  EXPECT_EQ(h.Back("edited"), "b");
  EXPECT_EQ(h.Entries(), (std::vector<std::string>{"a", "c", "b", "edited"}));
  // A push without moving leaves a known text where it is.
  h.Push("a", false);
  EXPECT_EQ(h.Entries().front(), "a");
  EXPECT_EQ(h.Position(), 2);
}

TEST(AllSessionsCriteria, PushKeepsOneLinePerTextOldestFirst) {
  test::TempDir t;
  const std::string file = t / "lodexa_search_criteria.ini";
  TSearchFormState a, b;
  a.Filename = "*.txt";
  b.Filename = "[0-9]* ";  // needs the exact form; still one line
  const std::string ta = GetFormSearchParametersText(a), tb = GetFormSearchParametersText(b);
  ASSERT_TRUE(PushAllSessionsCriteria(file, ta));
  ASSERT_TRUE(PushAllSessionsCriteria(file, tb));
  ASSERT_TRUE(PushAllSessionsCriteria(file, ta));
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadCriteriaHistory(file, lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(CriteriaHistoryText(lines[0]), tb);
  EXPECT_EQ(CriteriaHistoryText(lines[1]), ta);
  TSearchFormState back;
  ApplySearchParameters(back, CriteriaHistoryText(lines[0]), 0);
  EXPECT_EQ(back.Filename, "[0-9]* ");
  // The file is a line file: byte-order mark, CR LF.
  const std::string bytes = test::ReadFile(file);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST(AllSessionsCriteria, MissingFileIsEmptyAndUnreadableFileIsKept) {
  test::TempDir t;
  std::vector<std::string> lines = {"x"};
  EXPECT_TRUE(LoadCriteriaHistory(t / "none.ini", lines));
  EXPECT_TRUE(lines.empty());
  // A folder where the file should be: not readable, and a push must not replace it.
  test::MakeDirs(t / "dir.ini");
  std::string error;
  EXPECT_FALSE(PushAllSessionsCriteria(t / "dir.ini", "[filename]\r\nx\r\n", &error));
  EXPECT_FALSE(error.empty());
}

TEST(AllSessionsCriteria, BrowseRowColumns) {
  const struct {
    std::vector<std::string> lines;
    TCriteriaHistoryRow expected;
  } cases[] = {
      {{"[filename]", "*.pdf", "[path]", "/home/u", "[file_contents]", "invoice", "[min_size]", "1048576",
        "[max_size]", "2048", "[date_type]", "0", "[date_after]", "2013-01-15 08:00:00.000", "[date_before]",
        "2013-02-01 00:00:00.000"},
       {"3", "*.pdf", "/home/u", ">=1.00MB , <=2.00KB ", "modified: >=2013-01-15 08:00:00.000, <=2013-02-01 00:00:00.000",
        "invoice", ""}},
      {{"[filename]", "x", "[date_type]", "1", "[date_before]", "2014-01-01"},
       {"3", "x", "", "", "created: <=2014-01-01", "", ""}},
      {{"[max_size]", "10"}, {"3", "", "", "<=10b ", "", "", ""}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& l : c.lines) text += l + "\r\n";
    const std::string line = CriteriaHistoryLine(text);
    TCriteriaHistoryRow row;
    ASSERT_TRUE(CriteriaHistoryRow(2, line, row)) << line;
    EXPECT_EQ(row.Id, c.expected.Id);
    EXPECT_EQ(row.Filename, c.expected.Filename);
    EXPECT_EQ(row.Path, c.expected.Path);
    EXPECT_EQ(row.Size, c.expected.Size) << line;
    EXPECT_EQ(row.DateRange, c.expected.DateRange);
    EXPECT_EQ(row.Contents, c.expected.Contents);
    EXPECT_EQ(row.Code, line);
  }
  TCriteriaHistoryRow row;
  std::string error;
  EXPECT_FALSE(CriteriaHistoryRow(0, "[min_size][-]lots[-]", row, &error));
  EXPECT_NE(error.find("lots"), std::string::npos);
}

}  // namespace
}  // namespace lodexa
