/*
 * Turns text into the forms that readers and matchers work on: blocks into lines, raw bytes into
 * valid UTF-8, and lines into words set apart by spaces. Where a function has two versions, the
 * one returning a value calls the one that fills the caller's object.
 */
#include "contents/text_lines.h"

#include <unicode/utf8.h>

#include <cstring>

#include "base/case_fold.h"

namespace lodexa {

void SplitLinesX(std::string_view text, std::vector<std::string>& out) {
  ForEachLineX(text, [&](std::string_view line) {
    out.emplace_back(line);
    return true;
  });
}

std::vector<std::string> SplitLinesX(std::string_view text) {
  std::vector<std::string> out;
  SplitLinesX(text, out);
  return out;
}

std::string DecodeUtf8Lossy(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // Positions are 32-bit here, so the input has to stay below 2 GiB.
  int32_t i = 0, n = int32_t(bytes.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the character, or past the malformed part: E2 84 62 gives one U+FFFD,
    // then "b".
    U8_NEXT(p, i, n, c);
    if (c < 0)
      out.append("\xEF\xBF\xBD");
    else
      out.append(bytes.substr(size_t(start), size_t(i - start)));
  }
  return out;
}

std::string ConvertToWhiteSpaces(std::string_view line) {
  std::string out;
  ConvertToWhiteSpaces(line, out);
  return out;
}

void ConvertToWhiteSpaces(std::string_view line, std::string& out) {
  // `line` must not view `out`, which is emptied first. The spaces at both ends let a needle such
  // as " cat " match at the edge of a line.
  out.clear();
  out.reserve(line.size() + 2);
  out.push_back(' ');
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      out.push_back(IsWordByte(c) ? char(c) : ' ');
      ++i;
      continue;
    }
    // A multi-byte character: kept when it is a word character, else one space (two for a
    // character beyond U+FFFF).
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // A lead byte may promise more bytes than are left; the shorter length keeps the reads below
    // inside `line`.
    if (i + len > line.size()) len = line.size() - i;
    char32_t cp = len == 2   ? char32_t(((c & 0x1F) << 6) | (line[i + 1] & 0x3F))
                  : len == 3 ? char32_t(((c & 0x0F) << 12) | ((line[i + 1] & 0x3F) << 6) | (line[i + 2] & 0x3F))
                  : len == 4 ? char32_t(((c & 0x07) << 18) | ((line[i + 1] & 0x3F) << 12) |
                                        ((line[i + 2] & 0x3F) << 6) | (line[i + 3] & 0x3F))
                             : char32_t(0xFFFD);
    if (IsWordCodePoint(cp))
      out.append(line.substr(i, len));
    else
      out.append(len == 4 ? "  " : " ");
    i += len;
  }
  out.push_back(' ');
}

}  // namespace lodexa
