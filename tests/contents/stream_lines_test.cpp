#include "contents/stream_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "contents/text_lines.h"
#include "test_util.h"

namespace lodexa {
namespace {

std::vector<std::string> AllLines(const std::string& path, bool binary = false) {
  TStreamLinesX r(path, binary);
  std::vector<std::string> all;
  for (;;) {
    std::vector<std::string> block = r.NextLines();
    if (block.empty()) break;
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

TEST(LineSplit, BreaksAndNul) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitLinesX("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLinesX("a\n\rb"), (V{"a", "", "b"}));  // LF CR is two breaks
  EXPECT_EQ(SplitLinesX("a\n"), (V{"a"}));
  EXPECT_EQ(SplitLinesX("\n"), (V{""}));
  EXPECT_EQ(SplitLinesX("ab\0cd\nef"), (V{"ab"}));
  EXPECT_TRUE(SplitLinesX("").empty());
}

TEST(LineSplit, WordSeparators) {
  EXPECT_EQ(ConvertToWhiteSpaces("the cat."), " the cat  ");
  EXPECT_EQ(ConvertToWhiteSpaces("café_1"), " café_1 ");  // é is a letter
  EXPECT_EQ(ConvertToWhiteSpaces("a\xF0\x9F\x98\x80" "b"), " a  b ");  // beyond U+FFFF: two
  EXPECT_EQ(ConvertToWhiteSpaces("a\xF0\x9D\x90\x80" "b"), " a\xF0\x9D\x90\x80" "b ");  // a letter beyond it
  EXPECT_EQ(ConvertToWhiteSpaces("слово—дело"), " слово дело ");
  EXPECT_EQ(ConvertToWhiteSpaces("1\u00A0000×٣"), " 1 000 ٣ ");
  EXPECT_EQ(DecodeUtf8Lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(DecodeUtf8Lossy("ok é"), "ok é");
}

// The binary test byte by byte, as the rule reads: MZ at the start; NUL, TAB, LF and CR ignored;
// the fourth other byte below 32 decides at once; otherwise binary when bytes below 32 and above
// 240 make more than 40 %.
bool BinaryByTheRule(const unsigned char* b, int64_t count) {
  if (count >= 2 && b[0] == 'M' && b[1] == 'Z') return true;
  int64_t suspicious = 0, controls = 0;
  for (int64_t i = 0; i < count; ++i) {
    const unsigned char c = b[i];
    if (c == 0 || c == 9 || c == 10 || c == 13) continue;
    if (c < 32) {
      ++suspicious;
      if (++controls >= 4) return true;
    } else if (c > 240) {
      ++suspicious;
    }
  }
  return count > 0 && double(suspicious) / double(count) > 0.4;
}

TEST(FileKind, BinaryTestAgreesWithTheRuleOnRandomBuffers) {
  std::mt19937 rng(2718);
  // Byte mixes that sit near the thresholds: text, a few controls, many high bytes.
  const std::vector<unsigned char> pools[] = {
      {'a', 'b', ' ', '\n', '\r', '\t', 0},
      {'a', 'b', ' ', 1, 27, 31, 32, 240},
      {'a', 241, 250, 255, 0, 9},
      {'x', 'y', 241, 255, 13, 10},
  };
  int binary = 0, runs = 0;
  for (int k = 0; k < 4000; ++k) {
    const auto& pool = pools[k % 4];
    std::vector<unsigned char> buf(size_t(rng() % 1001));
    for (auto& c : buf) c = pool[rng() % pool.size()];
    if (k % 97 == 0 && buf.size() >= 2) buf[0] = 'M', buf[1] = 'Z';
    const bool want = BinaryByTheRule(buf.data(), int64_t(buf.size()));
    ASSERT_EQ(BufferIsBinary(buf.data(), int64_t(buf.size())), want) << "case " << k << " size " << buf.size();
    binary += want;
    ++runs;
  }
  EXPECT_GT(binary, runs / 5);
  EXPECT_LT(binary, runs * 4 / 5);
}

TEST(FileKind, Detection) {
  test::TempDir t;
  struct Case {
    std::string Bytes;
    int Type;
  };
  std::string ff(400, char(0xF5));
  const Case cases[] = {
      {"", kFileTypeAnsi},
      {"MZ plain text after", kFileTypeBinary},
      {"\xFF\xFEh\0i\0", kFileTypeUtf16},
      {"\xFE\xFF\0h\0i", kFileTypeBinary},
      {"\xEF\xBB\xBFhi", kFileTypeUtf8},
      {"form\x0c" "feed\x0c" "three\x0c" "times", kFileTypeAnsi},
      {"form\x0c" "feed\x0c" "four\x0c" "times\x0c", kFileTypeBinary},
      {ff + std::string(600, 'a'), kFileTypeAnsi},       // exactly 40 %
      {ff + "x" + std::string(598, 'a'), kFileTypeBinary},  // just over 40 % of the first 1,000
      {std::string("a\0b\0c\0", 6), kFileTypeAnsi},      // NUL never counts
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string p = t / ("f" + std::to_string(i++));
    test::WriteFile(p, c.Bytes);
    EXPECT_EQ(GetFileType(p), c.Type) << i;
  }
  EXPECT_EQ(GetFileType(t / "missing"), kFileTypeError);
  EXPECT_EQ(GetFileType(t.Path()), kFileTypeError);  // a folder is never read
  test::WriteFile(t / "u", "\xFF\xFE");
  EXPECT_TRUE(FileIsUnicode(t / "u"));
  EXPECT_FALSE(FileIsUtf8(t / "u"));
  EXPECT_FALSE(IsBinaryFile(t / "u"));
  EXPECT_THROW(IsBinaryFile(t / "missing"), std::runtime_error);
}

TEST(LineReaders, AnsiBlocks) {
  test::TempDir t;
  test::WriteFile(t / "empty", "");
  EXPECT_TRUE(AllLines(t / "empty").empty());

  test::WriteFile(t / "nul", std::string("a\0b\nc", 5));
  EXPECT_EQ(AllLines(t / "nul"), (std::vector<std::string>{"a b", "c"}));

  std::string longLine(10000, 'x');
  test::WriteFile(t / "long", "first\n" + longLine + "\nlast");
  EXPECT_EQ(AllLines(t / "long"), (std::vector<std::string>{"first", longLine, "last"}));

  // A bare LF at the start of a file longer than one read is not delivered; in a short one it is.
  test::WriteFile(t / "lf-long", "\nsecond\n" + std::string(5000, 'y'));
  EXPECT_EQ(AllLines(t / "lf-long").front(), "second");
  test::WriteFile(t / "lf-short", "\nsecond\n");
  EXPECT_EQ(AllLines(t / "lf-short"), (std::vector<std::string>{"", "second"}));

  // CR at the end of one read, LF at the start of the next: one break.
  std::string crlf = std::string(4094, 'a') + "\r\nb\n" + std::string(5000, 'c');
  test::WriteFile(t / "crlf", crlf);
  std::vector<std::string> lines = AllLines(t / "crlf");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "b");

  test::WriteFile(t / "cp", "\x80 caf\xE9\n");
  EXPECT_EQ(AllLines(t / "cp"), std::vector<std::string>{"€ café"});
}

TEST(LineReaders, Utf8AndUtf16) {
  test::TempDir t;
  test::WriteFile(t / "u8", "\xEF\xBB\xBF" "caf\xC3\xA9\r\nbad \xE2\x82 x\n");
  EXPECT_EQ(AllLines(t / "u8"), (std::vector<std::string>{"café", "bad \xEF\xBF\xBD x"}));

  std::string u16 = "\xFF\xFE";
  for (char c : std::string("ab\ncd")) u16 += std::string{c, '\0'};
  test::WriteFile(t / "u16", u16);
  EXPECT_EQ(AllLines(t / "u16"), (std::vector<std::string>{"ab", "cd"}));

  // A UTF-16 line longer than one read (2,047 units) is cut at the read boundaries.
  std::string big = "\xFF\xFE";
  for (int i = 0; i < 5000; ++i) big += std::string{'z', '\0'};
  big += std::string{'\n', '\0', 'e', '\0'};
  test::WriteFile(t / "u16big", big);
  std::vector<std::string> lines = AllLines(t / "u16big");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 2046u);  // the mark took the first unit of the first read
  EXPECT_EQ(lines.back(), "e");
}

// Text without a mark: UTF-8 when every byte of the whole file is, else Windows-1252 byte by byte.
TEST(LineReaders, TextWithoutMark) {
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Utf8;
    std::vector<std::string> Lines;
  };
  const std::string far = std::string(200000, 'x');
  const Case cases[] = {
      {"UTF-8", "caf\xC3\xA9\nf\xC3\xBCr\n", true, {"café", "für"}},
      {"Latin-1", "caf\xE9\r\nf\xFCr", false, {"café", "für"}},
      {"ASCII", "plain\n", false, {"plain"}},
      {"UTF-8 with one broken byte", "caf\xC3\xA9 \xFF", false, {"cafÃ© ÿ"}},
      {"a cut sequence at the end", "caf\xC3\xA9 \xE2\x82", false, {"cafÃ© â‚"}},
      {"a broken byte beyond the first reads", "\xC3\xA9\n" + far + "\x80", false, {"Ã©", far + "€"}},
      {"characters of four bytes", "\xF0\x9F\x98\x80 \xE2\x82\xAC", true, {"😀 €"}},
  };
  test::TempDir t;
  for (const Case& c : cases) {
    const std::string path = t / "f.txt";
    test::WriteFile(path, c.Bytes);
    EXPECT_EQ(FileIsUtf8WithoutMark(path), c.Utf8) << c.Name;
    TStreamLinesX reader(path, false);
    EXPECT_EQ(reader.FileType, kFileTypeAnsi) << c.Name;
    EXPECT_EQ(reader.Utf8, c.Utf8) << c.Name;
    EXPECT_EQ(AllLines(path), c.Lines) << c.Name;
  }
  EXPECT_FALSE(FileIsUtf8WithoutMark(t / "missing"));
  test::WriteFile(t / "marked", "\xEF\xBB\xBF" "x");
  EXPECT_TRUE(TStreamLinesX(t / "marked", false).Utf8);
}

TEST(LineReaders, BinaryRunsAndSkipping) {
  test::TempDir t;
  test::WriteFile(t / "b", std::string("MZ\x01\x02\x03word\tnext\0x", 16));
  TStreamLinesX off(t / "b", false);
  EXPECT_EQ(off.Status, kStreamStatusBinary);
  EXPECT_TRUE(off.NextLines().empty());
  std::vector<std::string> lines = AllLines(t / "b", true);
  EXPECT_EQ(lines, (std::vector<std::string>{"MZ", "", "", "word", "next.x"}));
  TStreamLinesX missing(t / "nope", true);
  EXPECT_EQ(missing.Status, kStreamStatusUnreadable);
  EXPECT_THROW(missing.NextLines(), std::runtime_error);
}

}  // namespace
}  // namespace lodexa
