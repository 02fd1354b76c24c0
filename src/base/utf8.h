// UTF-8: encoding one code point, and the strict well-formedness test every module uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lodexa {

inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at p (`left` bytes available), 0 when there is none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
inline size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  if (left == 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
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
    return 0;
  }
  if (left <= need) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i <= need; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return need + 1;
}

// True when every byte belongs to a well-formed sequence (see Utf8SequenceLength).
// How many bytes from p (at most n) are ASCII before the first byte above 0x7F.
inline size_t AsciiPrefixLength(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; i < n; ++i)
    if (p[i] >= 0x80) return i;
  return n;
}

// The position of the first byte above 0x7F, or s.size().
inline size_t FirstNonAscii(std::string_view s) {
  return AsciiPrefixLength(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

inline bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    p += AsciiPrefixLength(p, size_t(end - p));
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t len = Utf8SequenceLength(p, size_t(end - p));
    if (len == 0) return false;
    p += len;
  }
  return true;
}

// The `len` bytes at p begin a well-formed sequence but stop before its end.
inline bool Utf8IncompletePrefix(const unsigned char* p, size_t len) {
  if (len == 0) return false;
  const unsigned char c = p[0];
  size_t need = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (need == 0 || len >= need) return false;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (len >= 2 && (p[1] < lo || p[1] > hi)) return false;
  for (size_t i = 2; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return false;
  return true;
}

// How many bytes at the end of [p, p + n) begin a sequence that the end cuts (0 to 3).
inline size_t Utf8CutTail(const unsigned char* p, size_t n) {
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = p[n - back];
    if (c < 0x80) return 0;
    if (c >= 0xC0) return Utf8IncompletePrefix(p + n - back, back) ? back : 0;
  }
  return 0;
}

// Well-formedness of a text handed over in pieces (a file read block by block): a sequence cut by
// the end of one piece is completed by the next.
class TUtf8Scan {
 public:
  void Feed(std::string_view piece) {
    if (!valid_ || piece.empty()) return;
    std::string_view rest = piece;
    if (heldLength_ > 0) {
      // Complete the held sequence with the first bytes of this piece.
      while (heldLength_ < 4 && !rest.empty() && Incomplete(held_, heldLength_)) {
        held_[heldLength_++] = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
      }
      if (Incomplete(held_, heldLength_)) return;  // still cut: wait for more
      if (Utf8SequenceLength(held_, heldLength_) != heldLength_) {
        valid_ = false;
        return;
      }
      heldLength_ = 0;
      ascii_ = false;
    }
    // Hold back a sequence that the end of the piece cuts.
    const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
    const size_t keep = Utf8CutTail(p, rest.size());
    std::string_view body = rest.substr(0, rest.size() - keep);
    if (ascii_) {
      // ASCII so far: only what follows the first byte above 0x7F needs the full test.
      const size_t first = FirstNonAscii(body);
      if (first < body.size()) {
        ascii_ = false;
        body.remove_prefix(first);
      } else {
        body = {};
      }
    }
    if (!ascii_ && !IsValidUtf8(body)) {
      valid_ = false;
      return;
    }
    for (size_t i = 0; i < keep; ++i) held_[i] = p[rest.size() - keep + i];
    heldLength_ = keep;
  }
  // After the last piece: true when the whole text is well-formed UTF-8.
  bool Valid() const { return valid_ && heldLength_ == 0; }
  // A malformed sequence has been seen: no later piece can mend it.
  bool Failed() const { return !valid_; }
  // True while no byte above 0x7F has been seen (meaningful when Valid()).
  bool Ascii() const { return ascii_ && heldLength_ == 0; }

 private:
  static bool Incomplete(const unsigned char* p, size_t len) { return Utf8IncompletePrefix(p, len); }

  unsigned char held_[4] = {};
  size_t heldLength_ = 0;
  bool valid_ = true;
  bool ascii_ = true;
};

}  // namespace lodexa
