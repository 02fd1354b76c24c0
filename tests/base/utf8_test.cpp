#include "base/utf8.h"

#include <gtest/gtest.h>

namespace lodexa {
namespace {

TEST(Utf8, StrictWellFormedness) {
  struct Case {
    std::string Bytes;
    bool Valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text longer than eight bytes", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC and \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},              // U+10FFFF
      {"\xC0\xAF", false},                      // overlong "/"
      {"\xE0\x80\xAF", false},                  // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},              // overlong, four bytes
      {"\xED\xA0\x80", false},                  // a surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xF5\x80\x80\x80", false},              // no such lead byte
      {"abcdefgh\xC3", false},                  // cut short after the ASCII fast path
      {"abcdefg\xE2\x82", false},               // cut short inside a sequence
      {"\x80", false},                          // a lone continuation byte
      {"abcdefghijklmnop\xFF", false},          // invalid byte after two ASCII words
      {std::string("a\0b", 3), true},           // NUL is a character
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Bytes;
}

TEST(Utf8, SequenceLengthAndEncodingAgree) {
  for (char32_t cp : {char32_t(0x41), char32_t(0xE9), char32_t(0x20AC), char32_t(0xFFFD), char32_t(0x1F600),
                      char32_t(0x10FFFF)}) {
    std::string s;
    AppendUtf8(s, cp);
    EXPECT_EQ(Utf8SequenceLength(reinterpret_cast<const unsigned char*>(s.data()), s.size()), s.size());
    EXPECT_TRUE(IsValidUtf8(s));
  }
  EXPECT_EQ(Utf8SequenceLength(nullptr, 0), 0u);
}

}  // namespace
}  // namespace lodexa

namespace lodexa {
namespace {

// The ASCII skips (32 and 8 bytes at a time) must stop at a byte above 0x7F wherever it lies:
// every offset around the word and block edges, for a valid and a malformed sequence, whole and
// fed in pieces.
TEST(Utf8, AsciiSkipsStopAtEveryOffset) {
  for (size_t at = 0; at < 80; ++at) {
    for (const std::string& seq : {std::string("\xC3\xA9"), std::string("\xE2\x82"), std::string("\xFF")}) {
      std::string s(at, 'a');
      s += seq;
      s += std::string(40, 'b');
      const bool valid = seq == "\xC3\xA9";
      EXPECT_EQ(FirstNonAscii(s), at);
      EXPECT_EQ(IsValidUtf8(s), valid) << at;
      for (size_t cut : {size_t(1), at, at + 1, s.size() - 1}) {
        if (cut == 0 || cut >= s.size()) continue;
        TUtf8Scan scan;
        scan.Feed(std::string_view(s).substr(0, cut));
        scan.Feed(std::string_view(s).substr(cut));
        EXPECT_EQ(scan.Valid(), valid) << at << " cut " << cut;
        EXPECT_FALSE(scan.Ascii()) << at;
      }
    }
    EXPECT_EQ(FirstNonAscii(std::string(at, 'x')), at);
  }
}

}  // namespace
}  // namespace lodexa
