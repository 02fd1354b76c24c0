#include "contents/text_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <random>

#include "contents/stream_lines.h"
#include "test_util.h"

namespace lodexa {
namespace {

struct MatchCase {
  const char* Line;
  const char* Pattern;
  bool Case, Words, Regex;
  bool Expected;
};

TEST(ContentsMatching, LineRules) {
  const MatchCase cases[] = {
      {"xx ABC yy", "abc", false, false, false, true},
      {"aBc", "abc", false, false, false, true},
      {"aBc", "abc", true, false, false, false},
      {"É", "é", false, false, false, true},   // every letter folds
      {"É", "é", true, false, false, false},
      {"É", "é", false, false, true, true},    // the expression engine folds every letter too
      {"L'ÉCOLE", "école", false, false, false, true},
      {"EINFÜHRUNG", "einführung", false, false, false, true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", false, false, false, true},  // final sigma folds like the other
      {"\u212A", "k", false, false, false, true},          // the Kelvin sign folds onto k
      {"Straße", "STRASSE", false, false, false, false},   // simple folding: one letter for one
      {"the cat.", "cat", false, true, false, true},
      {"(cat)", "cat", false, true, false, true},
      {"cat", "cat", false, true, false, true},
      {"cats", "cat", false, true, false, false},
      {"concat", "cat", false, true, false, false},
      {"cat_1", "cat", false, true, false, false},
      {"café", "caf", false, true, false, false},  // é is a letter: part of the word
      {"Einführung", "Einf", false, true, false, false},
      {"die Einführung.", "EINFÜHRUNG", false, true, false, true},
      {"слово—дело", "слово", false, true, false, true},  // a dash separates words in any script
      {"日本語", "日本", false, true, false, false},
      {"x٣", "x", false, true, false, false},              // a digit of another script
      {"naïve", "naïve", false, true, false, true},         // the pattern may hold any letter
      {"cafe\u0301", "cafe", false, true, false, false},    // a combining accent stays with its letter
      {"a+b", "a+b", false, true, false, false},   // never: the pattern is not converted
      {"hot-dog", "hot dog", false, true, false, true},
      {"hot--dog", "hot dog", false, true, false, false},
      {"the cat.", "cat  $", false, true, true, true},  // the expression sees the converted line
      {"the cat.", "cat\\.", false, true, true, false},
  };
  for (const MatchCase& c : cases) {
    TRegex re(c.Pattern, !c.Case);
    TContentsOptions o;
    o.Text = c.Pattern;
    o.CaseSensitive = c.Case;
    o.WholeWords = c.Words;
    o.Regex = c.Regex ? &re : nullptr;
    TLineMatcher m(o);
    EXPECT_EQ(m.Matches(c.Line), c.Expected) << c.Line << " / " << c.Pattern;
  }
}

TEST(ContentsMatching, FileChecks) {
  test::TempDir t;
  test::WriteFile(t / "empty.txt", "");
  test::WriteFile(t / "bin.dat", std::string("MZ\x01\x02PNG stuff", 13));
  std::string u16 = "\xFF\xFE";
  for (char c : std::string("say κόσμε abc")) u16 += std::string{c, '\0'};  // bytes, not units: fine for ASCII part
  test::WriteFile(t / "u16.txt", u16);
  std::string noBom;
  for (char c : std::string("abc")) noBom += std::string{c, '\0'};
  test::WriteFile(t / "u16nobom.txt", noBom);

  TContentsOptions o;
  o.Text = ".*";
  TRegex any(".*");
  o.Regex = &any;
  TContentMatcher fast(o);
  EXPECT_EQ(CheckFileReference(t / "empty.txt", o), TFileCheck::NoMatch);  // even an empty-matching expression
  EXPECT_EQ(fast.Check(t / "empty.txt"), TFileCheck::NoMatch);

  TContentsOptions p;
  p.Text = "PNG";
  TContentMatcher fastP(p);
  EXPECT_EQ(CheckFileReference(t / "bin.dat", p), TFileCheck::SkippedBinary);
  EXPECT_EQ(fastP.Check(t / "bin.dat"), TFileCheck::SkippedBinary);
  p.SearchBinary = true;
  TContentMatcher fastB(p);
  EXPECT_EQ(CheckFileReference(t / "bin.dat", p), TFileCheck::Match);
  EXPECT_EQ(fastB.Check(t / "bin.dat"), TFileCheck::Match);

  TContentsOptions a;
  a.Text = "abc";
  TContentMatcher fastA(a);
  EXPECT_EQ(fastA.Check(t / "u16.txt"), TFileCheck::Match);
  EXPECT_EQ(fastA.Check(t / "u16nobom.txt"), TFileCheck::NoMatch);  // read as ANSI with spaces for NULs
  EXPECT_EQ(fastA.Check(t / "missing.txt"), TFileCheck::NoMatch);
  EXPECT_EQ(fastA.Check(t.Path()), TFileCheck::NoMatch);
}

// Text without a byte-order mark: UTF-8 when all its bytes are, else Windows-1252; letters of
// every script fold and make words. Both matchers give the same answers.
TEST(ContentsMatching, TextWithoutMarkAndLettersOfEveryScript) {
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Text;
    bool Case, Words;
    bool Expected;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"café in UTF-8", "le caf\xC3\xA9 noir\n", "café", false, false, true},
      {"café in UTF-8, with case", "le caf\xC3\xA9 noir\n", "café", true, false, true},
      {"café in Latin-1", "le caf\xE9 noir\n", "café", false, false, true},
      {"café in Latin-1, with case", "le caf\xE9 noir\n", "café", true, false, true},
      {"UTF-8 is not read as Windows-1252", "le caf\xC3\xA9 noir\n", "cafÃ©", false, false, false},
      {"invalid UTF-8 is Windows-1252", "caf\xC3\xA9 \xFF\n", "cafÃ©", true, false, true},
      {"invalid UTF-8: no UTF-8 letters", "caf\xC3\xA9 \xFF\n", "café", false, false, false},
      {"the invalid byte far from the text", "caf\xC3\xA9\n" + std::string(3000000, 'x') + "\x80", "café", false,
       false, false},
      {"für", "Einf\xC3\xBChrung f\xC3\xBCr alle", "für", false, false, true},
      {"FÜR without case", "Einf\xC3\xBChrung f\xC3\xBCr alle", "FÜR", false, false, true},
      {"FÜR with case", "Einf\xC3\xBChrung f\xC3\xBCr alle", "FÜR", true, false, false},
      {"ÉCOLE in UTF-8", "L'\xC3\x89" "COLE\r\n", "école", false, false, true},
      {"ÉCOLE in UTF-8, with case", "L'\xC3\x89" "COLE\r\n", "école", true, false, false},
      {"ÉCOLE in Latin-1", "L'\xC9" "COLE\r\n", "école", false, false, true},
      {"ÉCOLE with the mark", bom + "L'\xC3\x89" "COLE\r\n", "école", false, false, true},
      {"Einf is not a whole word", "Einf\xC3\xBChrung", "Einf", false, true, false},
      {"Einführung is one", "die Einf\xC3\xBChrung.", "EINFÜHRUNG", false, true, true},
      {"Latin-1 letters make words", "die Einf\xFChrung", "Einf", false, true, false},
      {"Latin-1 words", "(Einf\xFChrung)", "einführung", false, true, true},
      {"a dash of another script separates", "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xE2\x80\x94x", "СЛОВО", false,
       true, true},
      {"the Kelvin sign is a k", "5 \xE2\x84\xAA", "5 k", false, false, true},
      {"the Kelvin sign with case", "5 \xE2\x84\xAA", "5 k", true, false, false},
      {"the long s", "Gei\xC5\xBFt", "geist", false, false, true},
      {"µ in Latin-1 folds like Greek mu", "5 \xB5m", "Μm", false, false, true},
      {"Œ in Windows-1252", "\x8Cuvre", "œuvre", false, false, true},
  };
  test::TempDir t;
  for (const Case& c : cases) {
    const std::string path = t / "f.txt";
    test::WriteFile(path, c.Bytes);
    TContentsOptions o;
    o.Text = c.Text;
    o.CaseSensitive = c.Case;
    o.WholeWords = c.Words;
    const TFileCheck want = c.Expected ? TFileCheck::Match : TFileCheck::NoMatch;
    EXPECT_EQ(CheckFileReference(path, o), want) << c.Name;
    TContentMatcher fast(o);
    EXPECT_EQ(fast.Check(path), want) << c.Name;
  }
}

// The engine giving up on a line leaves the file's answer unknown: the check ends as Failed
// (told by the run), never as a silent "no match".
TEST(ContentsMatching, ExponentialExpressionEndsTheFilesCheckAsFailed) {
  test::TempDir t;
  test::WriteFile(t / "f.txt", std::string(40, 'a') + "!\nsecond line\n");
  TRegex evil("^(a+)+$");
  TContentsOptions o;
  o.Text = "^(a+)+$";
  o.Regex = &evil;
  EXPECT_EQ(TContentMatcher(o).Check(t / "f.txt"), TFileCheck::Failed);
  TRegex ok("second");
  o.Regex = &ok;
  EXPECT_EQ(TContentMatcher(o).Check(t / "f.txt"), TFileCheck::Match);
}

TEST(ContentsMatching, RequiredLiteralOfAnExpression) {
  struct Case {
    const char* Pattern;
    bool Caseless;
    const char* Literal;
  };
  const Case cases[] = {
      {"nee+dle[0-9]+", false, "edle"}, {"Report_2024\\.pdf", true, "report_2024"}, {"abc?de", false, "ab"},
      {"x{2}yz", false, "yz"},          {"a|bcd", false, ""},                     {"(abc)?", false, ""},
      {"\\x41BC", false, ""},            {"desk", true, "de"},                     {"desk", false, "desk"},
      {"[abc]+xyz\\d", false, "xyz"},  {"ab+cd", false, "bcd"},                 {"x+?yz", false, "yz"},   {"a", false, ""},                          {"q{300}", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RequiredLiteral(c.Pattern, c.Caseless), c.Literal) << c.Pattern;
}

// The fast matcher must answer exactly what the line readers answer, for every kind of file.
TEST(ContentsMatching, FastMatcherAgreesWithLineReaders) {
  test::TempDir t;
  std::mt19937 rng(12345);
  const std::string alphabet[] = {"a", "b", "A", "B", " ", "-", "_", "\r", "\n", "\r\n", std::string(1, '\0'),
                                  "\xE9", "\x80", "ab", "a b", "x", "\xC9", "\xB5", "\xD7", "\xFC"};
  // Letters of several scripts, their other case, characters that fold onto ASCII, non-letters.
  const std::string letters[] = {"a", "b", "A", "B", " ", "-", "_", "\r", "\n", "\r\n", std::string(1, '\0'),
                                 "é", "É", "ü", "Ü", "\u212A", "k", "K", "ſ", "s", "σ", "Σ", "ς", "ж", "Ж",
                                 "—", "\u00A0", "ab", "a b", "é b", "😀", "𝐀", "e\u0301", "٣", "x"};
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  std::vector<std::string> files;
  for (int f = 0; f < 110; ++f) {
    // 0-2 ANSI, 3-4 UTF-8 with mark, 5 UTF-16, 6 long lines, 7-8 UTF-8 without mark, 9 UTF-8
    // without mark but one malformed byte (so Windows-1252), 10 UTF-8 beyond the first large read
    int kind = f % 11;
    size_t len = (f % 3 == 0) ? 4090 + pick(12) : (f % 3 == 1) ? 8190 + pick(20) : 200 + pick(20000);
    if (kind == 10 && f < 33) len = (1 << 20) - 40 + pick(80);
    const bool utf8Text = kind == 4 || kind >= 7;
    std::string body;
    while (body.size() < len) {
      if (kind == 6 && pick(50) != 0) {
        body += std::string(1 + pick(300), 'q');
        continue;
      }
      if (kind == 10 && body.size() < len - 200 && pick(4) != 0) {
        body += std::string(1 + pick(60), 'q');
        continue;
      }
      body += utf8Text ? letters[pick(std::size(letters))] : alphabet[pick(std::size(alphabet))];
    }
    if (kind == 10) body += "\u212A \xC3\x89\xC3\xA9 Ab \xC3\xBC" "b";  // across the large read's end
    // Plant matches right at and across the read boundaries.
    for (size_t at : {size_t(4093), size_t(4094), size_t(4095), size_t(8189)})
      if (at + 3 < body.size() && pick(2)) body.replace(at, 3, pick(2) ? "a b" : "aB_");
    std::string bytes;
    if (kind == 3 || kind == 4) {
      bytes = "\xEF\xBB\xBF" + body;
      if (kind == 4) bytes.insert(bytes.size() / 2, "\xC3\xA9\xE2\x82");  // valid and malformed UTF-8
    } else if (kind == 9) {
      bytes = body;
      bytes.insert(bytes.size() / 3, "\xE2\x82");
    } else if (kind == 5) {
      bytes = "\xFF\xFE";
      for (char c : body) bytes += std::string{c, '\0'};
    } else {
      bytes = body;
    }
    files.push_back(t / ("f" + std::to_string(f)));
    test::WriteFile(files.back(), bytes);
  }
  struct P {
    const char* Text;
    bool Regex;
  };
  const P patterns[] = {{"ab", false},   {"a b", false},  {"aB", false}, {"b_", false},   {"é", false},
                        {"€", false},    {"a  b", false}, {"ba-", false}, {"^ab", true},   {"b$", true},
                        {"^$", true},    {"a.?b", true},  {"é", true},    {"q{300}", true}, {"xa", false},
                        {"aB_?b", true}, {"b_+a", true},  {"[ab] ?ab", true},
                        {"É", false},    {"ü b", false},  {"k", false},  {"Ks", false},  {"ſa", false},
                        {"σ", false},    {"ς", false},    {"Жa", false}, {"ÉÉ", false},  {"µ", false},
                        {"e", false},    {"a ", false},   {"𝐀", false},  {"😀", false},  {"ü", true},
                        {"\u212A", false}, {"ÉCOLE", false}};
  int checks = 0, matches = 0;
  for (const P& p : patterns) {
    for (int mode = 0; mode < 4; ++mode) {
      TContentsOptions o;
      o.Text = p.Text;
      o.CaseSensitive = mode & 1;
      o.WholeWords = mode & 2;
      TRegex re(p.Text, !o.CaseSensitive);
      o.Regex = p.Regex ? &re : nullptr;
      TContentMatcher fast(o);
      for (const std::string& f : files) {
        TFileCheck want = CheckFileReference(f, o);
        ASSERT_EQ(fast.Check(f), want) << f << " pattern '" << p.Text << "' mode " << mode;
        // With the size a walk saw: the same, the file since grown, or since shrunk.
        const int64_t actual = int64_t(std::filesystem::file_size(f));
        for (int64_t seen : {actual, actual - 1, actual + 7, int64_t(0)}) {
          int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
          ASSERT_GE(fd, 0);
          int64_t size = -1;
          ASSERT_EQ(fast.CheckOpenSeen(fd, f, seen, size), want) << f << " seen " << seen << " '" << p.Text << "'";
          EXPECT_EQ(size, actual);
          close(fd);
        }
        ++checks;
        matches += want == TFileCheck::Match;
      }
    }
  }
  // The corpus must really exercise both answers.
  EXPECT_GT(matches, checks / 5);
  EXPECT_LT(matches, checks * 4 / 5);
}

}  // namespace
}  // namespace lodexa
