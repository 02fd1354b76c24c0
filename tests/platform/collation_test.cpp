#include "platform/collation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <memory>
#include <random>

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

// ASCII names are compared without the collator: on names of every ASCII character (controls the
// collator ignores, white space, punctuation, digits, both cases, shared beginnings), the answer is
// the collator's own, asked here directly.
TEST(CollationTest, AsciiNamesCompareAsTheCollatorDoes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, void (*)(UCollator*)> collator(ucol_open("", &status), ucol_close);
  ASSERT_TRUE(U_SUCCESS(status));
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  auto byCollator = [&](const std::string& a, const std::string& b) {
    UErrorCode s = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(collator.get(), a.data(), int32_t(a.size()), b.data(),
                                                int32_t(b.size()), &s);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  };
  std::mt19937 rng(2718);
  const std::string common = "aAbZz09_-. ~";
  std::vector<std::string> names;
  for (int c = 0; c < 128; ++c) names.push_back(std::string(1, char(c)));  // every character alone
  for (int i = 0; i < 3000; ++i) {
    std::string n;
    const size_t len = rng() % 7;
    for (size_t k = 0; k < len; ++k) n += rng() % 3 ? common[rng() % common.size()] : char(rng() % 128);
    names.push_back(n);
  }
  int checks = 0, equal = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i % 7; j < names.size(); j += 7) {
      const int want = byCollator(names[i], names[j]);
      ASSERT_EQ(CompareStringCI_101(names[i], names[j]), want)
          << testing::PrintToString(names[i]) << " vs " << testing::PrintToString(names[j]);
      ++checks;
      equal += want == 0;
    }
  }
  EXPECT_GT(checks, 1000000);
  EXPECT_GT(equal, 1000);  // case and ignored controls make many pairs equal
}

}  // namespace
}  // namespace lodexa
