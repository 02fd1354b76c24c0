#include "contents/text_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "base/case_fold.h"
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
      {"nee+dle[0-9]+", false, "edle"}, {"Report_2024\\.pdf", true, "report_2024.pdf"}, {"abc?de", false, "ab"},
      {"x{2}yz", false, "yz"},          {"a|bcd", false, ""},                     {"(abc)?", false, ""},
      {"\\x41BC", false, ""},            {"desk", true, "de"},                     {"desk", false, "desk"},
      {"[abc]+xyz\\d", false, "xyz"},  {"ab+cd", false, "bcd"},                 {"x+?yz", false, "yz"},   {"a", false, ""},                          {"q{300}", false, ""},
      // Groups are passed over; alternatives outside them, and inline options, give nothing.
      {"Copyright \\(C\\) (19|20)[0-9]{2}", true, "copyright (c) "}, {"x(a|b)yzw", false, "yzw"},
      {"(a(b)c)+wxyz", false, "wxyz"},  {"ab(c|d)*", false, "ab"},            {"a|b(cde)", false, ""},
      {"(?i)abc", false, ""},           {"[(]abc|x", false, ""},              {"[(|]abcd", false, "abcd"},
      {"\\(ab\\|cd", false, "(ab|cd"},  {"(ab[)|]cd)xy", false, "xy"},
      // Punctuation: as it stands when it is no operator, behind a backslash, and with quantifiers.
      {"^#include <boost/config\\.hpp>$", false, "#include <boost/config.hpp>"},
      {"a b.c", false, "a b"},         {"x-y\\.?z", false, "x-y"},           {"p/q\\++r", false, "p/q+"},
      {"ab\\.?cd", false, "ab"},         {"a]b}c", false, ""},                 {"u,v\\*w", false, "u,v*w"},
  };
  for (const Case& c : cases) EXPECT_EQ(RequiredLiteral(c.Pattern, c.Caseless), c.Literal) << c.Pattern;
  // Whole words: the words' rules make other characters separators, so only letters, digits and
  // "_" are sure to stand as they are.
  EXPECT_EQ(RequiredLiteral("^#include <boost/config\\.hpp>$", false, true), "include");
  EXPECT_EQ(RequiredLiteral("x(a)?b a", false, true), "");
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
    if (kind == 10 && f < 33) len = size_t(kMatcherRead) - 40 + pick(80);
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
                        {"\u212A", false}, {"ÉCOLE", false},
                        {"(a|b) ?ab", true}, {"ab(_|-)?b", true}, {"x(a)?b a", true}};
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

namespace lodexa {
namespace {

// A binary file is judged by its first bytes: skipped without reading on unless binary files are
// searched, then searched whole (a hit far beyond the first read is found).
TEST(ContentsMatching, BinaryFilesSkippedOnTheirFirstBytes) {
  test::TempDir t;
  std::string bytes = "MZ";  // an executable's mark
  bytes.resize(200 * 1024, 'x');
  bytes.replace(150 * 1024, 6, "needle");
  test::WriteFile(t / "big.bin", bytes);
  for (bool binary : {false, true}) {
    TContentsOptions o;
    o.Text = "needle";
    o.SearchBinary = binary;
    const TFileCheck want = binary ? TFileCheck::Match : TFileCheck::SkippedBinary;
    EXPECT_EQ(CheckFileReference(t / "big.bin", o), want);
    TContentMatcher fast(o);
    EXPECT_EQ(fast.Check(t / "big.bin"), want) << binary;
    int fd = open((t / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int64_t size = -1;
    EXPECT_EQ(fast.CheckOpenSeen(fd, t / "big.bin", int64_t(bytes.size()), size), want) << binary;
    EXPECT_EQ(size, int64_t(bytes.size()));
    close(fd);
  }
}

// Files longer than the readers' longest block: the fast matcher answers as the readers do, both
// where a block ends at the read limit inside a line (the line is cut in two) and where it never
// does (short lines, or lines whose breaks fall exactly at the read ends). The readers take seconds
// over a line as long as a block, so that file is asked only what shows the cut.
TEST(ContentsMatching, LargeFilesReadLikeTheLineReaders) {
  test::TempDir t;
  constexpr size_t kRead = kStreamCapacity - 1;
  constexpr size_t kBlock = kRead * kMaxReadsPerBlock;  // where the first block of a line-less file ends
  {  // one line longer than a block, "cutHERE" written across the cut
    std::string b(kBlock + 5000, 'q');
    b.replace(kBlock - 3, 8, "cutHERE ");
    test::WriteFile(t / "oneline.txt", b);
  }
  {  // short lines: nothing is cut; the hit lies past the first block
    std::string b;
    b.reserve(kBlock + 200000);
    for (size_t i = 0; b.size() < kBlock + 100000; ++i) b += "line " + std::to_string(i) + " of text\n";
    b += "cutHERE at the end\n";
    test::WriteFile(t / "lines.txt", b);
  }
  {  // lines of exactly one read each: every read ends at its break, the block at its limit
    std::string line(kRead - 1, 'w');
    line += '\n';
    std::string b;
    for (size_t i = 0; i <= size_t(kMaxReadsPerBlock) + 10; ++i) b += line;
    b.replace(size_t(kMaxReadsPerBlock) * kRead - 4, 3, "cut");  // end of the block's last line
    b.replace(size_t(kMaxReadsPerBlock) * kRead, 4, "HERE");      // first line of the next block
    test::WriteFile(t / "exact-reads.txt", b);
  }
  auto options = [](const char* text, bool caseSensitive, bool words) {
    TContentsOptions o;
    o.Text = text;
    o.CaseSensitive = caseSensitive;
    o.WholeWords = words;
    return o;
  };
  // The cut splits the planted word: not found whole, but its second half becomes a word.
  {
    TContentsOptions o = options("cutHERE", true, false);
    TContentMatcher fast(o);
    EXPECT_EQ(CheckFileReference(t / "oneline.txt", o), TFileCheck::NoMatch);
    EXPECT_EQ(fast.Check(t / "oneline.txt"), TFileCheck::NoMatch);
    TContentsOptions w = options("here", false, true);
    TContentMatcher fastWords(w);
    EXPECT_EQ(fastWords.Check(t / "oneline.txt"), TFileCheck::Match);
  }
  // With case: the readers fold every line otherwise, slowly. The lines of one read each make the
  // readers build a block as long as the limit, so that file is asked twice only.
  struct Ask {
    const char* File;
    const char* Text;
    bool Words;
  };
  const Ask asks[] = {{"lines.txt", "cutHERE", false}, {"lines.txt", "HERE", false}, {"lines.txt", "cut", true},
                      {"lines.txt", "HERE", true},     {"exact-reads.txt", "cut", false},
                      {"exact-reads.txt", "HERE", true}, {"exact-reads.txt", "cutHERE", false}};
  int matches = 0, checks = 0;
  for (const Ask& a : asks) {
    TContentsOptions o = options(a.Text, true, a.Words);
    TContentMatcher fast(o);
    const std::string path = t / a.File;
    const TFileCheck want = CheckFileReference(path, o);
    EXPECT_EQ(fast.Check(path), want) << a.File << " '" << a.Text << "' words " << a.Words;
    ++checks;
    matches += want == TFileCheck::Match;
  }
  EXPECT_GT(matches, 0);
  EXPECT_LT(matches, checks);
}

}  // namespace
}  // namespace lodexa

namespace lodexa {
namespace {

// Text thick with the forms of the pattern's letters (characters whose folded form is longer or
// shorter, letters that only look alike), with malformed bytes, NUL and separators right next to
// them: most forms begin no match. The fast matcher, which decodes only around the forms of one
// letter of the pattern, answers as the line readers do.
TEST(ContentsMatching, FoldedSearchAgreesWithLineReadersAroundEveryAnchor) {
  test::TempDir t;
  std::mt19937 rng(777);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  const std::string forms[] = {"ß", "ẞ", "ss", "k", "K", "\u212A", "s", "S", "ſ", "σ", "Σ", "ς", "İ", "i", "I",
                               "ı", "𐐀", "𐐨", "Ⱥ", "ⱥ", "\u2126", "ω", "Ω", "é", "É"};
  const std::string others[] = {" ", " ", "-", "\n", "\r\n", std::string(1, '\0'), "—", "a", "x", "_", "𝐀",
                                "\u0301", "\xEF\xBF\xBD"};
  const std::string malformed[] = {"\xC3", "\xE2\x84", "\x80", "\xF0\x90\x90", "\xED\xA0\x80", "\xC0\xAF", "\xFF"};
  std::vector<std::string> files;
  for (int f = 0; f < 80; ++f) {
    // With the mark a file is UTF-8 whatever it holds: malformed bytes go there only (without
    // the mark they would make it Windows-1252).
    const bool mark = f % 2 == 1;
    const size_t len = f % 4 == 0 ? 4000 + pick(300) : 20 + pick(1500);
    std::string body;
    while (body.size() < len) {
      const size_t r = pick(10);
      if (r < 6)
        body += forms[pick(std::size(forms))];
      else if (r < 9 || !mark)
        body += others[pick(std::size(others))];
      else
        body += malformed[pick(std::size(malformed))];
    }
    files.push_back(t / ("f" + std::to_string(f)));
    test::WriteFile(files.back(), mark ? "\xEF\xBB\xBF" + body : body);
  }
  const char* patterns[] = {"ßk",  "Kſẞ", "SS", "σς", "ΣΣΣ",      "İk",     "ik",  "𐐀k", "ⱥ",
                            "Ⱥs",  "ωk",  "k",  "é",  "ß",        "ık",     "\u2126", "s ſ", "k\u0301"};
  int checks = 0, matches = 0;
  for (const char* p : patterns) {
    for (int mode = 0; mode < 4; ++mode) {
      TContentsOptions o;
      o.Text = p;
      o.CaseSensitive = mode & 1;
      o.WholeWords = mode & 2;
      TContentMatcher fast(o);
      for (const std::string& f : files) {
        const TFileCheck want = CheckFileReference(f, o);
        ASSERT_EQ(fast.Check(f), want) << f << " pattern '" << p << "' mode " << mode;
        ++checks;
        matches += want == TFileCheck::Match;
      }
    }
  }
  EXPECT_GT(matches, checks / 10);
  EXPECT_LT(matches, checks * 9 / 10);
}

// A pattern written in the longest forms of its letters, placed at every position around the end
// of the fast matcher's first large read and of its second, between neighbours that are 4-byte
// letters, separators or malformed bytes: what a match needs on either side of the letter the scan
// finds, and the neighbours whole words look at, come from both reads.
TEST(ContentsMatching, FoldedSearchAcrossTheLargeReadEdges) {
  constexpr size_t kRead = size_t(kMatcherRead);
  test::TempDir t;
  const std::string path = t / "edge.txt";
  // Folded: "ksß" (the Kelvin sign and the capital sharp s are three bytes, the long s two) and
  // "ßks": the letter beyond ASCII comes last, then first.
  const char* texts[] = {"\u212Aſẞ", "ẞ\u212Aſ"};
  struct Around {
    const char* Left;
    const char* Right;
  };
  const Around arounds[] = {{"𝐀", " "}, {" ", "𝐀"}, {"\xE2\x84", "\xF0\x9D\x90"}, {"-", "\n"}};
  std::string filler;
  while (filler.size() < 2 * kRead + 64) filler += "q qq qqq\n";
  int checks = 0, matches = 0;
  for (const char* text : texts) {
    TContentsOptions modes[4];
    std::vector<std::unique_ptr<TContentMatcher>> fast;
    for (int mode = 0; mode < 4; ++mode) {
      modes[mode].Text = text;
      modes[mode].CaseSensitive = mode & 1;
      modes[mode].WholeWords = mode & 2;
      fast.push_back(std::make_unique<TContentMatcher>(modes[mode]));
    }
    for (const Around& a : arounds) {
      const std::string planted = std::string(a.Left) + text + a.Right;
      // The readers' answer does not depend on where the short lines lie: asked once, of a small
      // file holding the same line.
      TFileCheck want[4];
      test::WriteFile(path, "\xEF\xBB\xBF" + filler.substr(0, 13) + planted + filler.substr(0, 20));
      for (int mode = 0; mode < 4; ++mode) want[mode] = CheckFileReference(path, modes[mode]);
      for (size_t edge : {kRead, 2 * kRead}) {
        for (size_t at = edge - 20; at <= edge + 4; ++at) {  // where the pattern begins in the file
          std::string bytes = "\xEF\xBB\xBF" + filler.substr(0, at - 3 - std::strlen(a.Left)) + planted;
          bytes += filler.substr(0, 100);
          test::WriteFile(path, bytes);
          for (int mode = 0; mode < 4; ++mode) {
            ASSERT_EQ(fast[size_t(mode)]->Check(path), want[mode])
                << "'" << text << "' at " << at << " (edge " << edge << "), left '" << a.Left << "', mode " << mode;
            ++checks;
            matches += want[mode] == TFileCheck::Match;
          }
        }
      }
    }
  }
  // Every planted pattern matches without whole words; with them, between separators only.
  EXPECT_GT(matches, checks / 2);
  EXPECT_LT(matches, checks * 4 / 5);
}

// An ASCII text without case whose only hits hold the Kelvin sign or the long s: the fast matcher
// looks at the text around each sign it noted on the way (and at the encoding only then), or reads
// the file again when there are too many signs. Both agree with the line readers: signs across the
// large reads' edges, at the start and the end, decoys apart from the hit, and files that are
// Windows-1252 because of one malformed byte far from the hit.
TEST(ContentsMatching, AsciiTextFoundThroughTheKelvinSignAndTheLongS) {
  constexpr size_t kRead = size_t(kMatcherRead);
  test::TempDir t;
  const std::string path = t / "signs.txt";
  const std::string planted = "\u212Aey \u017Ftone";  // reads as "key stone" without case
  std::string filler;
  while (filler.size() < 2 * kRead + 4096) filler += "a key, stones and caf\xC3\xA9 k s\n";
  TContentsOptions options[3];
  const char* texts[] = {"KEY STONE", "y s", "key stones"};
  std::vector<std::unique_ptr<TContentMatcher>> fast;
  for (int i = 0; i < 3; ++i) {
    options[i].Text = texts[i];
    fast.push_back(std::make_unique<TContentMatcher>(options[i]));
  }
  int checks = 0, matches = 0;
  auto check = [&](const std::string& bytes, const std::string& what) {
    test::WriteFile(path, bytes);
    for (int i = 0; i < 3; ++i) {
      const TFileCheck want = CheckFileReference(path, options[i]);
      ASSERT_EQ(fast[size_t(i)]->Check(path), want) << what << ", text '" << texts[i] << "'";
      ++checks;
      matches += want == TFileCheck::Match;
    }
  };
  enum { kPlain, kDecoys, kManyDecoys, kMalformed };
  for (int variant : {kPlain, kDecoys, kManyDecoys, kMalformed}) {
    std::vector<size_t> places = {0, 5};
    for (size_t edge : {kRead, 2 * kRead})
      for (size_t at = edge - 12; at <= edge + 3; at += (at + 3 >= edge && at <= edge + 1) ? 1 : 5)
        places.push_back(at);
    for (size_t at : places) {
      std::string bytes = filler.substr(0, 2 * kRead + 2000);
      bytes.replace(at, planted.size(), planted);
      if (variant == kDecoys || variant == kManyDecoys) {
        const int decoys = variant == kDecoys ? 5 : 80;
        for (int d = 0; d < decoys; ++d) {
          const size_t where = 1000 + size_t(d) * (bytes.size() - 2000) / size_t(decoys);
          if (where + 8 < at || where > at + 40) bytes.replace(where, 5, d % 2 ? " \u212A " : " \u017F ");
        }
      }
      if (variant == kMalformed) bytes[bytes.size() / 2 < at ? 100 : bytes.size() - 100] = '\xE9';
      check(bytes, "variant " + std::to_string(variant) + ", at " + std::to_string(at));
    }
    // The sign as the last bytes of the file.
    std::string end = filler.substr(0, kRead + 77) + "a key \u017F";
    if (variant == kMalformed) end[10] = '\xE9';
    check(end, "variant " + std::to_string(variant) + ", at the end");
  }
  EXPECT_GT(matches, checks / 5);
  EXPECT_LT(matches, checks * 4 / 5);
}

// The fast matcher looks for the characters a folded letter stands for in the first two planes
// only: no character beyond them changes when folded.
TEST(ContentsMatching, EveryCharacterThatFoldsLiesInTheFirstTwoPlanes) {
  int beyond = 0;
  for (char32_t c = 0x20000; c <= 0x10FFFF; ++c) beyond += FoldCodePoint(c) != c;
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(FoldCodePoint(0x10400), char32_t(0x10428));  // Deseret: plane 1 folds
}

}  // namespace
}  // namespace lodexa
