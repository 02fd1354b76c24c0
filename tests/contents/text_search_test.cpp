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
      {"É", "é", false, false, false, false},  // only A-Z fold in plain text
      {"É", "é", false, false, true, true},    // the expression engine folds every letter
      {"the cat.", "cat", false, true, false, true},
      {"(cat)", "cat", false, true, false, true},
      {"cat", "cat", false, true, false, true},
      {"cats", "cat", false, true, false, false},
      {"concat", "cat", false, true, false, false},
      {"cat_1", "cat", false, true, false, false},
      {"café", "caf", false, true, false, true},   // é separates words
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

TEST(ContentsMatching, ExponentialExpressionCountsAsNoMatchForThatLine) {
  test::TempDir t;
  test::WriteFile(t / "f.txt", std::string(40, 'a') + "!\nsecond line\n");
  TRegex evil("^(a+)+$");
  TContentsOptions o;
  o.Text = "^(a+)+$";
  o.Regex = &evil;
  EXPECT_EQ(TContentMatcher(o).Check(t / "f.txt"), TFileCheck::NoMatch);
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
                                  "\xE9", "\x80", "ab", "a b", "x"};
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  std::vector<std::string> files;
  for (int f = 0; f < 70; ++f) {
    int kind = f % 7;  // 0-2 ANSI, 3-4 UTF-8 with mark, 5 UTF-16, 6 long lines
    size_t len = (f % 3 == 0) ? 4090 + pick(12) : (f % 3 == 1) ? 8190 + pick(20) : 200 + pick(20000);
    std::string body;
    while (body.size() < len) {
      if (kind == 6 && pick(50) != 0) {
        body += std::string(1 + pick(300), 'q');
        continue;
      }
      body += alphabet[pick(std::size(alphabet))];
    }
    // Plant matches right at and across the read boundaries.
    for (size_t at : {size_t(4093), size_t(4094), size_t(4095), size_t(8189)})
      if (at + 3 < body.size() && pick(2)) body.replace(at, 3, pick(2) ? "a b" : "aB_");
    std::string bytes;
    if (kind == 3 || kind == 4) {
      bytes = "\xEF\xBB\xBF" + body;
      if (kind == 4) bytes.insert(bytes.size() / 2, "\xC3\xA9\xE2\x82");  // valid and malformed UTF-8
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
                        {"aB_?b", true}, {"b_+a", true},  {"[ab] ?ab", true}};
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
