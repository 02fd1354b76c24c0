#include "platform/collation.h"

#include <unicode/ucol.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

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

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) <= need) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += need + 1;
  }
  return true;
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

}  // namespace

int CompareStringCI_101(std::string_view a, std::string_view b) {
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
