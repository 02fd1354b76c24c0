/*
 * Checks the text format that keeps form state between sessions. SessionFileText writes each name
 * as a bracketed header with its value below, every value line prefixed by ">" so that it cannot
 * pass for a header, and ParseSessionText turns the text back into values found by name. The
 * window position is packed into one comma-separated value by FormatFormPosition and unpacked by
 * ParseFormPosition.
 */
#include "app/session_file.h"

#include <gtest/gtest.h>

namespace lodexa {
namespace {

TEST(SessionFile, ValuesSurviveTheFile) {
  const std::vector<std::pair<std::string, std::string>> sections = {
      {std::string(kFormPositionSection), "208,106,1054,754,Normal"},
      {"edtFilenameSubstring.Text", "[0-9]*.txt"},  // would read as a header without the prefix
      {"ed_Criteria.Lines", "first\r\n\r\nthird"},   // an empty line inside
      {"edFileContents.Text", ""},
      {"edtDirectoryEdit.Text", "/home/me/[draft]"},
      {"odd.Text", ">already prefixed"},
  };
  const std::string text = SessionFileText(sections);
  // The text opens with the UTF-8 byte-order mark; the parser accepts it with or without.
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(text.find("[edtFilenameSubstring.Text]\r\n>[0-9]*.txt\r\n"), std::string::npos);
  const auto read = ParseSessionText(text);
  for (const auto& [name, value] : sections) EXPECT_EQ(read.at(name), value) << name;
}

TEST(SessionFile, EscapeTable) {
  const struct {
    const char* Value;
    // Outer blanks go before the prefix is added, a lone LF becomes CR LF, and an empty value
    // gives no line at all instead of a bare ">".
    const char* Escaped;
    const char* Back;  // values are trimmed on the way
  } cases[] = {{"plain", ">plain", "plain"},
               {"  blanks  ", ">blanks", "blanks"},
               {"a\nb", ">a\r\n>b", "a\r\nb"},
               {"a\r\n\r\nb", ">a\r\n>\r\n>b", "a\r\n\r\nb"},
               {"", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeSessionValue(c.Value), c.Escaped) << c.Value;
    EXPECT_EQ(UnescapeSessionValue(EscapeSessionValue(c.Value)), c.Back) << c.Value;
  }
}

TEST(SessionFile, ReadingIsLenient) {
  // Text before the first header, blank lines and repeated sections; no byte-order mark.
  const auto read = ParseSessionText("stray\r\n[a.Text]\r\n\r\n>one\r\n[b.Checked]\r\n>1\r\n[a.Text]\r\n>two\r\n");
  EXPECT_EQ(read.size(), 2u);
  // A repeated section replaces the earlier value instead of being joined to it.
  EXPECT_EQ(read.at("a.Text"), "two");
  EXPECT_EQ(read.at("b.Checked"), "1");
  EXPECT_TRUE(ParseSessionText("").empty());
}

TEST(SessionFile, OrderOfSectionsDoesNotMakeADifference) {
  const std::string a = SessionFileText({{"x.Text", "1"}, {"y.Text", "2"}});
  const std::string b = SessionFileText({{"y.Text", "2"}, {"x.Text", "1"}});
  const std::string c = SessionFileText({{"x.Text", "1"}, {"y.Text", "3"}});
  // The same values under other headers differ too.
  const std::string d = SessionFileText({{"x.Text", "2"}, {"y.Text", "1"}});
  // Values are compared under their names, so moving a section is no change, while swapping two
  // values is.
  EXPECT_TRUE(SessionTextsEqual(a, b));
  EXPECT_FALSE(SessionTextsEqual(a, c));
  EXPECT_FALSE(SessionTextsEqual(a, d));
}

TEST(SessionFile, FormPositionTable) {
  const struct {
    const char* Value;
    bool Ok;
    // A field that is not a number reads as 0 and makes the window maximized; fields missing at
    // the end also read as 0 but leave it normal.
    TFormPosition Expected;
  } cases[] = {
      {"208,106,1054,754,Normal", true, {208, 106, 1054, 754, false}},
      {"0,0,1400,900,Max", true, {0, 0, 1400, 900, true}},
      {"-32000,-32000,160,28,Normal", true, {-32000, -32000, 160, 28, true}},  // minimized: maximized
      {"x,10,800,600,Normal", true, {0, 10, 800, 600, true}},
      {"5,6", true, {5, 6, 0, 0, false}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    TFormPosition p;
    EXPECT_EQ(ParseFormPosition(c.Value, p), c.Ok) << c.Value;
    // Nothing is checked about p after a failed parse, so callers should not count on its
    // contents.
    if (!c.Ok) continue;
    EXPECT_EQ(p.Left, c.Expected.Left) << c.Value;
    EXPECT_EQ(p.Top, c.Expected.Top) << c.Value;
    EXPECT_EQ(p.Width, c.Expected.Width) << c.Value;
    EXPECT_EQ(p.Height, c.Expected.Height) << c.Value;
    EXPECT_EQ(p.Maximized, c.Expected.Maximized) << c.Value;
  }
  EXPECT_EQ(FormatFormPosition({208, 106, 1054, 754, false}), "208,106,1054,754,Normal");
  EXPECT_EQ(FormatFormPosition({0, 0, 10, 20, true}), "0,0,10,20,Max");
}

}  // namespace
}  // namespace lodexa
