#include "contents/binary_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "contents/stream_lines.h"
#include "contents/text_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

constexpr int64_t kMiB = 1 << 20;

// The file searched the way the contents matcher hands it over: the first `firstLen` bytes read
// by the caller, the rest by the searcher; `size` defaults to the file's size.
bool SearchFile(TBinaryTextSearch& s, const std::string& path, int64_t firstLen, int64_t size = -1,
                const std::atomic<bool>* cancel = nullptr) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return false;
  if (size < 0) size = int64_t(std::filesystem::file_size(path));
  std::string first(size_t(std::max<int64_t>(0, std::min(firstLen, size))), '\0');
  const ssize_t got = pread(fd, first.data(), first.size(), 0);
  const bool found = s.Search(fd, size, first.data(), got < 0 ? 0 : got, cancel);
  close(fd);
  return found;
}

TFileCheck Reference(const std::string& path, const std::string& text, bool caseSensitive) {
  TContentsOptions o;
  o.Text = text;
  o.CaseSensitive = caseSensitive;
  o.SearchBinary = true;
  return CheckFileReference(path, o);
}

// A binary file (it starts with "MZ") whose bytes from 2 on are `body`, padded with "x" so that
// `body[i]` lies at file offset `i`.
std::string BinaryFile(std::string body) {
  body.replace(0, 2, "MZ");
  return body;
}

TEST(BinaryTextSearch, TextBecomesBytesAsTheReaderSeesThem) {
  struct Case {
    std::string Text;
    bool Case;
    bool Possible;
    std::string Needle;
  };
  const Case cases[] = {
      {"GLIBC_2.34", true, true, "GLIBC_2.34"},
      {"GLIBC_2.34", false, true, "glibc_2.34"},
      {"Café €", false, true, "caf\xE9 \x80"},  // Windows-1252 bytes, only ASCII folds
      {"É", false, true, "\xC9"},
      {"ж", false, false, ""},                    // no byte for it
      {"a\tb", true, false, ""},                  // a TAB is a line break in a binary file
      {std::string("a\0b", 3), true, false, ""},  // nor is a NUL: it reads as "."
      {"", true, false, ""},
      {"\xFF", true, false, ""},  // malformed UTF-8 reads as U+FFFD, which has no byte
  };
  for (const Case& c : cases) {
    TBinaryTextSearch s(c.Text, c.Case);
    EXPECT_EQ(s.Possible(), c.Possible) << c.Text;
    if (c.Possible) {
      EXPECT_EQ(s.Needle(), c.Needle) << c.Text;
    }
  }
}

// Both widths of the pair scan find the first place a plain loop finds, at every alignment and
// distance, in buffers where the anchors are rare and where they are everywhere.
TEST(BinaryTextSearch, PairScanFindsTheFirstPlace) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const size_t n = rng() % 300, d = rng() % 40;
    const int spread = round % 3 == 0 ? 3 : 40;  // few byte values: candidates everywhere
    std::string buf(n + d, '\0');
    for (char& c : buf) c = char('a' + rng() % spread);
    const char a = 'a', b = char('a' + rng() % 3), c = 'b', e = round % 2 ? 'b' : 'c';
    size_t want = n;
    for (size_t i = 0; i < n; ++i)
      if ((buf[i] == a || buf[i] == b) && (buf[i + d] == c || buf[i + d] == e)) {
        want = i;
        break;
      }
    ASSERT_EQ(FindBytePair(buf.data(), n, d, a, b, c, e, true), want) << round;
    ASSERT_EQ(FindBytePair(buf.data(), n, d, a, b, c, e, false), want) << round;
  }
}

// Where the reader cuts blocks: a read with no byte 1..31 ends its block after 4,095 bytes, and a
// text across that place is not found; elsewhere blocks end after a byte 1..31, which no text
// holds. Each case is checked against the line reader too.
TEST(BinaryTextSearch, ReadCutsDecideTheAnswer) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int64_t, std::string>> Put;  // bytes written at these offsets
    int64_t Size;
    const char* Text;
    bool Expected;
  };
  const std::string n = "needle";
  const Case cases[] = {
      {"before the first cut", {{4089, n}}, 20000, "needle", true},
      {"across the first cut", {{4092, n}}, 20000, "needle", false},
      {"right after the first cut", {{4095, n}}, 20000, "needle", true},
      {"across the second cut", {{8187, n}}, 20000, "needle", false},
      {"a control byte moves the cuts", {{100, "\x01"}, {4092, n}}, 20000, "needle", true},
      {"across the moved cut", {{100, "\x01"}, {4193, n}}, 20000, "needle", false},
      {"ending at the moved cut", {{100, "\x01"}, {4190, n}}, 20000, "needle", true},
      {"a later break restarts the count",
       {{100, "\x01"}, {5000, "\x1F"}, {9092, n}},
       20000,
       "needle",
       false},
      {"a NUL near the start is no break", {{5, std::string(1, '\0')}, {4092, n}}, 20000, "needle", false},
      {"a break near the start is one", {{5, "\x01"}, {4098, n}}, 20000, "needle", false},
      {"a NUL does not restart it",
       {{100, "\x01"}, {5000, std::string(1, '\0')}, {8288, n}},
       20000,
       "needle",
       false},
      {"a file of one read", {{4089, n}}, 4095, "needle", true},
      {"one byte more than one read", {{4090, n}}, 4096, "needle", false},
      {"across a break",
       {{3000,
         "nee\x02"
         "dle"}},
       20000,
       "needle",
       false},
      {"next to breaks", {{3000, "\x02needle\x0A"}}, 20000, "needle", true},
      {"across the large read's end", {{kMiB - 50, "\x01"}, {kMiB - 3, n}}, kMiB + 5000, "needle", true},
      {"across a cut at the large read's end",
       {{kMiB - 4095 - 1, "\x01"}, {kMiB - 3, n}},
       kMiB + 5000,
       "needle",
       false},
      {"NUL reads as a dot", {{7000, std::string("a\0b", 3)}}, 20000, "a.b", true},
      {"a dot is a dot", {{7000, "a.b"}}, 20000, "A.B", true},
      {"a dot is not any byte", {{7000, "a-b"}}, 20000, "a.b", false},
      {"Windows-1252 bytes", {{7000, "\x80 caf\xE9"}}, 20000, "€ CAFé", true},
      {"only ASCII folds", {{7000, "CAF\xC9"}}, 20000, "café", false},
      {"beyond 2 MiB", {{3 * kMiB + 17, "\x01"}, {3 * kMiB + 4000, n}}, 4 * kMiB, "needle", true},
      {"across a cut beyond 2 MiB",
       {{3 * kMiB + 17, "\x01"}, {3 * kMiB + 18 + 4095 - 2, n}},
       4 * kMiB,
       "needle",
       false},
  };
  test::TempDir t;
  for (const Case& c : cases) {
    std::string body(size_t(c.Size), 'x');
    for (const auto& [at, bytes] : c.Put) body.replace(size_t(at), bytes.size(), bytes);
    const std::string path = t / "f.bin";
    test::WriteFile(path, BinaryFile(body));
    const TFileCheck want = c.Expected ? TFileCheck::Match : TFileCheck::NoMatch;
    ASSERT_EQ(Reference(path, c.Text, false), want) << c.Name;
    TBinaryTextSearch s(c.Text, false);
    for (int64_t first : {kMiB, int64_t(4095), int64_t(1)})
      EXPECT_EQ(SearchFile(s, path, first), c.Expected) << c.Name << " first read " << first;
  }
}

// A random binary file: runs of a small alphabet between NULs and control bytes, long runs without
// any byte 1..31 (so reads are cut at 4,095 bytes), and texts planted across those cuts, across the
// large reads' ends and next to NUL and control bytes.
std::string RandomBinary(std::mt19937& rng, size_t len, int f) {
  auto pick = [&](size_t k) { return size_t(rng() % k); };
  static const std::string alphabet[] = {"a",
                                         "b",
                                         "A",
                                         "B",
                                         "c",
                                         "C",
                                         ".",
                                         " ",
                                         "\xE9",
                                         "\xC9",
                                         "\x80",
                                         "ab",
                                         "Ab.",
                                         "a.b",
                                         "\xE9"
                                         "b",
                                         "GLIBC_2.34",
                                         "glibc_2.3",
                                         std::string(1, '\0'),
                                         std::string(3, '\0'),
                                         "\x01",
                                         "\t",
                                         "\n",
                                         "\r\n",
                                         "\x1F",
                                         "\xFF",
                                         "\xF0"};
  static const std::string planted[] = {"ab",
                                        "Ab.",
                                        "a.b",
                                        "\xE9"
                                        "b",
                                        "GLIBC_2.34",
                                        "aBc\x80",
                                        "cab"};
  std::string body = (f % 3 == 0) ? std::string("MZ")
                                  : std::string(
                                        "\x7F"
                                        "ELF\x02\x01\x01\x03",
                                        8);
  while (body.size() < len) {
    const size_t r = pick(20);
    if (r == 0) {
      // A long run without line-break bytes: the reader cuts it every 4,095 bytes from its start.
      body += '\x01';
      std::string run(4095 * (1 + pick(3)) + pick(3000), 'q');
      if (pick(2))
        for (size_t i = 0; i < run.size(); i += 1 + pick(40)) run[i] = "xyz.Q\xE9\0"[pick(7)];
      for (size_t cut = 4095; cut < run.size(); cut += 4095) {
        const std::string& p = planted[pick(std::size(planted))];
        const size_t back = 1 + pick(p.size());  // across the cut, or ending right at it
        if (cut >= back && cut - back + p.size() <= run.size()) run.replace(cut - back, p.size(), p);
      }
      body += run;
    } else if (r == 1) {
      body += planted[pick(std::size(planted))];
    } else {
      body += alphabet[pick(std::size(alphabet))];
    }
  }
  body.resize(len);
  // Texts across the ends of the large reads, and next to NUL and control bytes.
  for (int64_t edge = kMiB; edge < int64_t(len); edge += kMiB) {
    const std::string& p = planted[pick(std::size(planted))];
    const size_t at = size_t(edge) - 1 - pick(p.size() - 1);
    if (at + p.size() <= len) body.replace(at, p.size(), p);
  }
  return body;
}

// The fast searcher must answer exactly what the binary line reader answers, for every file, text
// and case mode, whatever the caller's first read; and the contents matcher must use it.
TEST(BinaryTextSearch, AgreesWithTheLineReader) {
  test::TempDir t;
  std::mt19937 rng(20261218);
  auto pick = [&](size_t k) { return size_t(rng() % k); };
  std::vector<std::string> files;
  for (int f = 0; f < 60; ++f) {
    size_t len;
    switch (f % 6) {
      case 0:
        len = 4095 * (1 + pick(6)) - 3 + pick(7);
        break;  // around multiples of 4,095
      case 1:
        len = size_t(kMiB) - 20 + pick(40);
        break;  // around the large read
      case 2:
        len = 2 * size_t(kMiB) + pick(300000);
        break;  // beyond 2 MiB
      case 3:
        len = 100 + pick(3000);
        break;
      default:
        len = 5000 + pick(200000);
        break;
    }
    files.push_back(t / ("f" + std::to_string(f)));
    test::WriteFile(files.back(), RandomBinary(rng, len, f));
  }
  // Files whose only texts lie across cuts: no match from either.
  for (int f = 0; f < 4; ++f) {
    std::string body = "MZ\x01";
    body += std::string(4095 * 3, 'q');
    for (size_t cut = 3 + 4095; cut < body.size(); cut += 4095)
      body.replace(cut - 1 - f % 2, 10, "GLIBC_2.34");
    body += "\x01tail";
    files.push_back(t / ("cut" + std::to_string(f)));
    test::WriteFile(files.back(), body);
  }
  const char* texts[] = {"ab",  "Ab.", "a.b", "éB", "GLIBC_2.34", "glibc_2.34", "aBc€", "cab",
                         "q.Q", "é",   "xyz", "ж",  "a\tb",       "CAB",        "b"};
  const std::string longText(100, 'q');  // longer than the text carried between large reads
  std::vector<std::string> allTexts(std::begin(texts), std::end(texts));
  allTexts.push_back(longText);
  int checks = 0, matches = 0;
  for (const std::string& text : allTexts) {
    for (bool caseSensitive : {false, true}) {
      TContentsOptions o;
      o.Text = text;
      o.CaseSensitive = caseSensitive;
      o.SearchBinary = true;
      TContentMatcher matcher(o);
      TBinaryTextSearch direct(text, caseSensitive);
      for (const std::string& f : files) {
        const TFileCheck want = CheckFileReference(f, o);
        ASSERT_NE(want, TFileCheck::SkippedBinary);
        ASSERT_EQ(matcher.Check(f), want) << f << " '" << text << "' case " << caseSensitive;
        const int64_t size = int64_t(std::filesystem::file_size(f));
        for (int64_t first : {std::min(size, kMiB), int64_t(4095), int64_t(1000 + pick(5000))})
          ASSERT_EQ(SearchFile(direct, f, first), want == TFileCheck::Match)
              << f << " '" << text << "' case " << caseSensitive << " first " << first;
        ++checks;
        matches += want == TFileCheck::Match;
      }
    }
  }
  EXPECT_GT(matches, checks / 5);
  EXPECT_LT(matches, checks * 4 / 5);
}

// A file that is shorter than its size said (it shrank while read) is searched to where it ends,
// as the line reader reads it; a read error or a cancel ends the search without a match unless the
// text was found before.
TEST(BinaryTextSearch, ShrunkFileReadErrorAndCancel) {
  test::TempDir t;
  std::string body(3 * kMiB, 'x');
  body.replace(0, 3, "MZ\x01");
  body.replace(size_t(2 * kMiB + 100), 6, "needle");
  const std::string path = t / "f.bin";
  test::WriteFile(path, body);
  TBinaryTextSearch s("needle", true);
  const int64_t size = int64_t(body.size());
  EXPECT_TRUE(SearchFile(s, path, kMiB, size + 12345));  // the text lies before the early end
  ASSERT_EQ(truncate(path.c_str(), 2 * kMiB + 103), 0);  // now it does not
  EXPECT_FALSE(SearchFile(s, path, kMiB, size));
  EXPECT_EQ(Reference(path, "needle", true), TFileCheck::NoMatch);

  // A directory cannot be read: every read after the caller's first one fails.
  const int dir = open(t.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const std::string head = "MZ\x01 some bytes and the needle";
  EXPECT_TRUE(s.Search(dir, 100000, head.data(), int64_t(head.size()), nullptr));
  const std::string other = "MZ\x01 some bytes without it";
  EXPECT_FALSE(s.Search(dir, 100000, other.data(), int64_t(other.size()), nullptr));
  close(dir);

  test::WriteFile(path, body);
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(SearchFile(s, path, kMiB, -1, &cancel));  // the text is beyond the first read
  cancel = false;
  EXPECT_TRUE(SearchFile(s, path, kMiB, -1, &cancel));
}

// Expressions in binary files still take the line reader; whole words play no part there.
TEST(BinaryTextSearch, MatcherRoutesPlainTextAndExpressions) {
  test::TempDir t;
  std::string body(20000, 'x');
  body.replace(0, 2, "MZ");
  body.replace(4092, 6, "needle");  // across the first cut
  body.replace(9000, 7, "\x01xcatx\x01");
  const std::string path = t / "f.bin";
  test::WriteFile(path, body);
  struct Case {
    const char* Text;
    bool Regex, Words;
    TFileCheck Expected;
  };
  const Case cases[] = {
      {"needle", false, false, TFileCheck::NoMatch},
      {"xne", false, false, TFileCheck::Match},
      {"NEEDLE", true, false, TFileCheck::NoMatch},
      {"ne+dle", true, false, TFileCheck::NoMatch},
      {"x{4}nee", true, false, TFileCheck::Match},
      {"cat", false, true, TFileCheck::Match},  // whole words are not looked at
      {"CAT", true, true, TFileCheck::Match},
  };
  for (const Case& c : cases) {
    TRegex re(c.Text, true);
    TContentsOptions o;
    o.Text = c.Text;
    o.Regex = c.Regex ? &re : nullptr;
    o.WholeWords = c.Words;
    o.SearchBinary = true;
    EXPECT_EQ(CheckFileReference(path, o), c.Expected) << c.Text;
    EXPECT_EQ(TContentMatcher(o).Check(path), c.Expected) << c.Text;
  }
}

}  // namespace
}  // namespace lodexa
