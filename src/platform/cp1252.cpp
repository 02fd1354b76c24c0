#include "base/utf8.h"
#include "platform/cp1252.h"

#include <cstdint>

namespace lodexa {

namespace {

// Code points of the bytes 0x80..0x9F. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the C1 control with the same number, so every byte round-trips.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char32_t ByteToCodePoint(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b; }

// The byte for a code point, or -1 when Windows-1252 has none.
int CodePointToByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) return 0x80 + i;
  }
  return -1;
}


// Decodes one character at s[pos]. On success returns true with the code point; otherwise returns
// false and `length` covers the longest prefix of a well-formed sequence (at least one byte), so one
// broken sequence gives one replacement.
bool DecodeUtf8(std::string_view s, size_t pos, char32_t& cp, size_t& length) {
  const auto c = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (c < 0x80) {
    cp = c;
    return true;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return false;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return false;
    const auto t = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (t < lo || t > hi) : (t & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (t & 0x3F);
    length = i + 1;
  }
  return true;
}

}  // namespace

namespace {

// The UTF-8 form of every byte, built once: up to three bytes and their count.
struct TCp1252Table {
  unsigned char Bytes[256][3];
  unsigned char Length[256];
  TCp1252Table() {
    for (int b = 0; b < 256; ++b) {
      std::string u;
      AppendUtf8(u, ByteToCodePoint(static_cast<unsigned char>(b)));
      Length[b] = static_cast<unsigned char>(u.size());
      for (size_t i = 0; i < u.size(); ++i) Bytes[b][i] = static_cast<unsigned char>(u[i]);
    }
  }
};

}  // namespace

char32_t Cp1252CodePoint(unsigned char byte) { return ByteToCodePoint(byte); }

std::string Cp1252ToUtf8(std::string_view bytes) {
  static const TCp1252Table table;
  std::string out;
  out.resize(bytes.size() * 3);
  char* o = out.data();
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      *o++ = char(c);
      continue;
    }
    const unsigned char* u = table.Bytes[c];
    o[0] = char(u[0]);
    o[1] = char(u[1]);
    o[2] = char(u[2]);
    o += table.Length[c];
  }
  out.resize(size_t(o - out.data()));
  return out;
}

bool Utf8ToCp1252(std::string_view utf8, std::string& out) {
  out.clear();
  out.reserve(utf8.size());
  bool exact = true;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    size_t length = 1;
    const int b = DecodeUtf8(utf8, pos, cp, length) ? CodePointToByte(cp) : -1;
    if (b < 0) {
      out += '?';
      exact = false;
    } else {
      out += static_cast<char>(b);
    }
    pos += length;
  }
  return exact;
}

}  // namespace lodexa
