#include "app/results_output.h"

#include <gtest/gtest.h>

#include <string>

namespace lodexa {
namespace {

// Reads an escaped text back: every U+F0xx is the byte xx.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    if (b(i) == 0xEF && i + 2 < s.size() && (b(i + 1) & 0xFC) == 0x80) {
      out.push_back(char(((b(i + 1) & 0x03) << 6) | (b(i + 2) & 0x3F)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

TEST(ResultsOutput, OneLineTextEscapesControlsAndItsOwnEscapes) {
  struct Case {
    std::string In, Out;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\tb", "a\xEF\x80\x89" "b"},
      {"a\nb\rc", "a\xEF\x80\x8A" "b\xEF\x80\x8D" "c"},
      {"\x1B[31mred", "\xEF\x80\x9B[31mred"},  // ESC never reaches a terminal
      {"\x01\x7F", "\xEF\x80\x81\xEF\x81\xBF"},
      // A name holding U+F009 itself is written byte by byte, unlike an escaped TAB.
      {"x\xEF\x80\x89y", "x\xEF\x83\xAF\xEF\x82\x80\xEF\x82\x89y"},
      {"\xEF\x83\xBF", "\xEF\x83\xAF\xEF\x82\x83\xEF\x82\xBF"},  // U+F0FF
      // A C1 control (U+009B, a terminal's CSI) is escaped; other characters stay.
      {"\xC2\x9B" "2J", "\xEF\x83\x82\xEF\x82\x9B" "2J"},
      {"caf\xC3\xA9 \xC2\xA0 \xEF\x84\x80", "caf\xC3\xA9 \xC2\xA0 \xEF\x84\x80"},  // U+F100 is no escape
      {"bad \xFF\xEF\x80", "bad \xFF\xEF\x80"},  // broken sequences stay as they are
  };
  for (const Case& c : cases) {
    std::string out;
    AppendOneLineText(out, c.In);
    EXPECT_EQ(out, c.Out) << c.In;
    EXPECT_EQ(Unescape(out), c.In) << "every escape stands for one byte";
    for (unsigned char ch : out) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << c.In;
  }
  // Two names that differ only in a TAB and a literal U+F009 never print alike.
  std::string tab, literal;
  AppendOneLineText(tab, "a\tb");
  AppendOneLineText(literal, "a\xEF\x80\x89" "b");
  EXPECT_NE(tab, literal);
}

}  // namespace
}  // namespace lodexa
