#include "platform/collation.h"

#include <unicode/ucol.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/utf8.h"

namespace lodexa {

namespace {

struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// Opened on first use in each thread; a null pointer after a failed open is not retried.
struct TThreadCollator {
  std::unique_ptr<UCollator, TCollatorCloser> Collator;
  bool Tried = false;
};

thread_local TThreadCollator t_collator;

UCollator* ThreadCollator() {
  if (!t_collator.Tried) {
    t_collator.Tried = true;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    if (U_FAILURE(status)) {
      if (c) ucol_close(c);
      return nullptr;
    }
    ucol_setStrength(c, UCOL_SECONDARY);
    t_collator.Collator.reset(c);
  }
  return t_collator.Collator.get();
}

int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Used only when no collator could be opened: ASCII letters folded, everything else by byte.
int CompareAsciiFolded(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The root collation's order of the ASCII characters at this strength: 0 for the characters it
// ignores (the controls but TAB, LF, VT, FF and CR, and DEL), otherwise the rank of the character's
// primary weight (a letter and its capital share one). Every ASCII character is one weight there,
// and they all share the one secondary weight, so two ASCII names compare as their sequences of
// ranks without the ignored characters. The table was read off the collator; a test holds it to
// the collator on many names.
constexpr unsigned char kAsciiRank[128] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,  0,  0,   //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   //
    6,  12, 16, 28, 38, 29, 27, 15, 17, 18, 24, 32, 9,  8,  14, 25,  //  !"#$%&'()*+,-./
    39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 11, 10, 33, 34, 35, 13,  // 0-9 :;<=>?
    23, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,  // @A-O
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 19, 26, 20, 31, 7,   // P-Z [\]^_
    30, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,  // `a-o
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 21, 36, 22, 37, 0,   // p-z {|}~ DEL
};

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

int CompareAsciiCollated(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    unsigned char x = 0, y = 0;
    while (i < a.size() && (x = kAsciiRank[static_cast<unsigned char>(a[i])]) == 0) ++i;
    while (j < b.size() && (y = kAsciiRank[static_cast<unsigned char>(b[j])]) == 0) ++j;
    const bool endA = i == a.size(), endB = j == b.size();
    if (endA || endB) return endA && endB ? 0 : (endA ? -1 : 1);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
}

}  // namespace

int CompareStringCI_101(std::string_view a, std::string_view b) {
  // Most names are ASCII: they need no collator (opening the first one takes milliseconds).
  if (IsAscii(a) && IsAscii(b)) return CompareAsciiCollated(a, b);
  if (a.size() > INT32_MAX || b.size() > INT32_MAX || !IsValidUtf8(a) || !IsValidUtf8(b)) {
    return CompareBytes(a, b);
  }
  UCollator* collator = ThreadCollator();
  if (!collator) return CompareAsciiFolded(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const char* pa = a.empty() ? "" : a.data();
  const char* pb = b.empty() ? "" : b.data();
  const UCollationResult r = ucol_strcollUTF8(collator, pa, static_cast<int32_t>(a.size()), pb,
                                              static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return CompareBytes(a, b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace lodexa
