/*
 * Checks the conversion between single Windows-1252 bytes and UTF-8 in both directions. Every byte
 * has a character of its own, so bytes survive the trip to UTF-8 and back, while UTF-8 that has no
 * byte, or is broken, turns into question marks and a false result.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace lodexa {
namespace {

TEST(Cp1252Test, BytesAndCharactersCorrespond) {
  struct Case {
    unsigned char Byte;
    // A view rather than a C string, so that the NUL entry, written with the sv suffix, keeps its
    // length of 1.
    std::string_view Utf8;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {0x00, "\0"sv},         {0x41, "A"},        {0x7F, "\x7F"},         {0x80, "\xE2\x82\xAC"},  // €
      {0x81, "\xC2\x81"},                                                  // undefined: U+0081
      {0x82, "\xE2\x80\x9A"},                                              // ‚
      {0x83, "\xC6\x92"},                                                  // ƒ
      {0x8A, "\xC5\xA0"},                                                  // Š
      {0x8D, "\xC2\x8D"},     {0x8E, "\xC5\xBD"},                          // Ž
      {0x8F, "\xC2\x8F"},     {0x90, "\xC2\x90"}, {0x91, "\xE2\x80\x98"},  // ‘
      {0x96, "\xE2\x80\x93"},                                              // –
      {0x98, "\xCB\x9C"},                                                  // ˜
      {0x99, "\xE2\x84\xA2"},                                              // ™
      {0x9C, "\xC5\x93"},                                                  // œ
      {0x9D, "\xC2\x9D"},     {0x9F, "\xC5\xB8"},                          // Ÿ
      {0xA0, "\xC2\xA0"},     {0xE4, "\xC3\xA4"},                          // ä
      {0xFF, "\xC3\xBF"},                                                  // ÿ
  };
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.Byte));
    const std::string utf8(c.Utf8);
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.Byte));
    EXPECT_EQ(Cp1252ToUtf8(byte), utf8);
    std::string back;
    EXPECT_TRUE(Utf8ToCp1252(utf8, back));
    EXPECT_EQ(back, byte);
  }
}

// If two bytes shared a character, the set would hold fewer than 256 entries and the way back
// could not tell them apart.
TEST(Cp1252Test, AllBytesRoundTripThroughDistinctCharacters) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::set<std::string> seen;
  for (char b : all) seen.insert(Cp1252ToUtf8(std::string(1, b)));
  EXPECT_EQ(seen.size(), 256u);

  std::string back;
  EXPECT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(all), back));
  EXPECT_EQ(back, all);
}

TEST(Cp1252Test, UnmappableAndBrokenInputBecomesQuestionMarks) {
  struct Case {
    const char* Utf8;
    const char* Want;
  };
  const Case cases[] = {
      {"a\xE4\xB8\xAD"
       "b",
       "a?b"},                            // 中 has no byte
      {"\xE2\x82\xAC\xC2\x80", "\x80?"},  // € maps, U+0080 does not (0x80 is €)
      {"\xF0\x9F\x98\x80", "?"},          // one 4-byte character, one mark
      {"x\xFF"
       "y",
       "x?y"},                  // a byte that never starts UTF-8
      {"x\xE2\x82", "x?"},      // cut short at the end: one mark
      {"\xE2\x82x", "?x"},      // cut short before ASCII
      {"\xC0\xAF", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // surrogate
      {"\x80", "?"},            // a lone continuation byte
  };
  for (const Case& c : cases) {
    // The old text must be replaced, not appended to, even when the call returns false.
    std::string out = "old";
    EXPECT_FALSE(Utf8ToCp1252(c.Utf8, out)) << c.Want;
    EXPECT_EQ(out, c.Want);
  }
  std::string out = "old";
  EXPECT_TRUE(Utf8ToCp1252("", out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace lodexa
