#include "platform/collation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lodexa {
namespace {

struct CompareCase {
  std::string A, B;
  int Want;
};

const std::vector<CompareCase>& Cases() {
  static const std::vector<CompareCase> cases = {
      // Collated: case ignored, accents count.
      {"abc", "ABC", 0},
      {"a", "B", -1},
      {"Z", "a", 1},
      {"\xC3\xA9", "e", 1},                   // é after e
      {"R\xC3\xA9sum\xC3\xA9", "resume", 1},  // Résumé
      {"\xC3\x84pfel", "apfel", 1},           // Äpfel
      {"stra\u00DFe", "STRASSE", 1},          // ß is ss with an accent-level mark
      {"file10", "file9", -1},                // no numeric ordering
      {"", "", 0},
      {"", "a", -1},
      {"a_b", "a-b", -1},              // punctuation is not ordered by byte code
      {"a\xF4\x8F\xBF\xBF", "B", -1},  // U+10FFFF is valid, so collated
      // Not valid UTF-8: plain byte order, where 'a' (0x61) comes after 'B' (0x42).
      {"a\xFF", "B", 1},
      {"B", "a\xFF", -1},
      {"a\xC0\xAF", "B", 1},          // overlong '/'
      {"a\xED\xA0\x80", "B", 1},      // surrogate U+D800
      {"a\xF4\x90\x80\x80", "B", 1},  // above U+10FFFF
      {"a\xE2\x82", "B", 1},          // cut short
      {"abcdefghij\xFF", "B", 1},     // bad byte after the 8-byte ASCII stride
      {"abc", "abc\xFF", -1},         // same start: the shorter first
      {"x\xFF", "x\xFF", 0},
  };
  return cases;
}

TEST(CollationTest, ComparesAsListed) {
  for (const CompareCase& c : Cases()) {
    EXPECT_EQ(CompareStringCI_101(c.A, c.B), c.Want) << '"' << c.A << "\" vs \"" << c.B << '"';
  }
}

TEST(CollationTest, SwappingTheArgumentsNegates) {
  for (const CompareCase& c : Cases()) {
    EXPECT_EQ(CompareStringCI_101(c.B, c.A), -c.Want) << '"' << c.A << "\" vs \"" << c.B << '"';
  }
}

TEST(CollationTest, ComparesOnlyTheViewNotWhatFollows) {
  const std::string text = "ABCx";
  EXPECT_EQ(CompareStringCI_101(std::string_view(text).substr(0, 3), "abc"), 0);
}

TEST(CollationTest, SameAnswersFromFourThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int round = 0; round < 200; ++round) {
        for (const CompareCase& c : Cases()) {
          if (CompareStringCI_101(c.A, c.B) != c.Want) ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace lodexa
