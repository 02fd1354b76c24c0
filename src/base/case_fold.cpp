#include "base/case_fold.h"

#include <unicode/uchar.h>

#include <atomic>
#include <memory>

#include "base/utf8.h"

namespace lodexa {

namespace {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool IsWordBase(char32_t c) {
  if (c == U'_') return true;
  const int32_t mask = U_GET_GC_MASK(UChar32(c));
  return (mask & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_M_MASK)) != 0;
}

// The code point of the well-formed sequence of `len` bytes at p.
char32_t DecodeSequence(const unsigned char* p, size_t len) {
  switch (len) {
    case 2:
      return char32_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    case 3:
      return char32_t(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    default:
      return char32_t(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
  }
}

}  // namespace

bool IsAsciiText(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

namespace {

// The basic plane folded in blocks of 256 characters, each the first time a character of it is
// folded, so folding text does not call into ICU per character and a run whose text stays in a
// few blocks does not fold the whole plane first. A block is made once; threads that make the
// same block at once keep the first one published.
constexpr char32_t kFoldBlock = 256;
std::atomic<const char32_t*> gFoldBlocks[0x10000 / kFoldBlock];

const char32_t* MakeFoldBlock(char32_t block) {
  auto* made = new char32_t[kFoldBlock];
  for (char32_t i = 0; i < kFoldBlock; ++i) {
    const char32_t c = block * kFoldBlock + i;
    made[i] = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
  }
  const char32_t* expected = nullptr;
  if (gFoldBlocks[block].compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  delete[] made;
  return expected;
}

inline char32_t FoldInPlane(char32_t c) {
  const char32_t block = c / kFoldBlock;
  const char32_t* b = gFoldBlocks[block].load(std::memory_order_acquire);
  if (!b) b = MakeFoldBlock(block);
  return b[c % kFoldBlock];
}

}  // namespace

char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return char32_t(AsciiLower(char(c)));
  if (c < 0x10000) return FoldInPlane(c);
  return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
}

bool IsWordCodePoint(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
  return IsWordBase(c) || IsWordBase(FoldCodePoint(c));
}

void AppendFoldCase(std::string_view s, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(AsciiLower(char(c)));
      ++i;
      continue;
    }
    const size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      out.push_back(char(c));  // not UTF-8: kept as it is
      ++i;
      continue;
    }
    const char32_t cp = DecodeSequence(p + i, len);
    const char32_t f = FoldCodePoint(cp);
    if (f == cp)
      out.append(s.substr(i, len));
    else
      AppendUtf8(out, f);
    i += len;
  }
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendFoldCase(s, out);
  return out;
}

void FoldCaseInPlace(std::string& s) {
  size_t i = 0;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    s[i] = AsciiLower(char(c));
  }
  if (i == s.size()) return;
  std::string rest = s.substr(i);
  s.resize(i);
  AppendFoldCase(rest, s);
}

}  // namespace lodexa
