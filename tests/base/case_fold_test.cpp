#include "base/case_fold.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace lodexa {
namespace {

TEST(CaseFold, FoldsEveryLetter) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"ÉTÉ.md", "été.md"},
      {"ÉCOLE", "école"},
      {"Einführung FÜR", "einführung für"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},       // final and other sigma fold alike
      {"ς", "σ"},
      {"\u212A", "k"},               // the Kelvin sign folds onto an ASCII letter
      {"ſ", "s"},                    // so does the long s
      {"ẞ", "ß"},                    // simple folding keeps one character for one
      {"ĞÜŞİÖÇ", "ğüşİöç"},          // the dotted capital I has no simple folding: it stays
      {"МОСКВА", "москва"},
      {"𐐀", "𐐨"},                   // beyond the basic plane
      {"a\xFF" "B\xC3", "a\xFF" "b\xC3"},  // bytes that are not UTF-8 stay as they are
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string in = c.In, want = c.Out;
    EXPECT_EQ(FoldCase(in), want) << c.In;
    std::string inPlace = in;
    FoldCaseInPlace(inPlace);
    EXPECT_EQ(inPlace, want) << c.In;
  }
}

TEST(CaseFold, WordCharacters) {
  struct Case {
    char32_t C;
    bool Word;
  } cases[] = {
      {U'a', true},    {U'Z', true},   {U'7', true},     {U'_', true},     {U'-', false},   {U' ', false},
      {U'ü', true},    {U'É', true},   {U'σ', true},     {U'ж', true},     {U'字', true},   {U'٣', true},
      {0x0301, true},  // a combining acute accent belongs to its letter
      {0x2014, false},  // em dash
      {0x00A0, false},  // no-break space
      {0x00D7, false},  // multiplication sign
      {0xFFFD, false},  {0x1F600, false}, {0x1D400, true},  // mathematical bold A
  };
  for (const Case& c : cases) EXPECT_EQ(IsWordCodePoint(c.C), c.Word) << uint32_t(c.C);
}

// Matching folds before it looks at word boundaries: a character and its folded form must agree.
TEST(CaseFold, WordCharacterKeptByFolding) {
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(IsWordCodePoint(c), IsWordCodePoint(FoldCodePoint(c))) << uint32_t(c);
    ASSERT_EQ(FoldCodePoint(FoldCodePoint(c)), FoldCodePoint(c)) << uint32_t(c);
  }
}

TEST(Utf8Scan, PiecesAgreeWithTheWholeText) {
  const std::string texts[] = {
      "plain ascii",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",  // two, three and four bytes
      "caf\xE9",                                        // Windows-1252
      "\xC3",                                           // cut at the very end
      "\xE2\x82",
      "\xED\xA0\x80",  // a surrogate
      "\xC0\xAF",      // overlong
      "ok \xF4\x90\x80\x80",  // beyond U+10FFFF
  };
  for (const std::string& t : texts) {
    const bool valid = IsValidUtf8(t);
    bool ascii = true;
    for (unsigned char c : t) ascii = ascii && c < 0x80;
    for (size_t cut1 = 0; cut1 <= t.size(); ++cut1)
      for (size_t cut2 = cut1; cut2 <= t.size(); ++cut2) {
        TUtf8Scan scan;
        scan.Feed(std::string_view(t).substr(0, cut1));
        scan.Feed(std::string_view(t).substr(cut1, cut2 - cut1));
        scan.Feed(std::string_view(t).substr(cut2));
        EXPECT_EQ(scan.Valid(), valid) << t << " cut at " << cut1 << "," << cut2;
        if (valid) EXPECT_EQ(scan.Ascii(), ascii) << t;
      }
  }
}

}  // namespace
}  // namespace lodexa
