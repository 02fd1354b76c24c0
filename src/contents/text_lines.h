// Text rules shared by the line readers and the matchers: how a block of text becomes lines,
// lossy UTF-8 decoding, and the word-separator form used by whole-word matching.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"  // IsValidUtf8

namespace lodexa {

// A line ends at CR, at LF, or at CR LF (one break); LF CR is two breaks; a break at the very end
// adds no empty last line; everything from the first NUL on is ignored.
std::vector<std::string> SplitLinesX(std::string_view text);
void SplitLinesX(std::string_view text, std::vector<std::string>& out);
// The same lines as views into `text`, handed to `onLine` until it returns false; false when
// stopped early.
template <typename F>
bool ForEachLineX(std::string_view text, F&& onLine) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t start = 0, i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (!onLine(text.substr(start, i - start))) return false;
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < n) return onLine(text.substr(start));
  return true;
}

// Decodes UTF-8, replacing every malformed sequence (a maximal ill-formed subpart) with U+FFFD.
// Valid input is returned unchanged.
std::string DecodeUtf8Lossy(std::string_view bytes);

// Every character that is not a word character (IsWordCodePoint: "_" and the letters, digits and
// combining marks of every script) becomes a space (a character outside the basic plane counts as
// two, as it takes two UTF-16 units), and one space is added at each end. Input is valid UTF-8.
std::string ConvertToWhiteSpaces(std::string_view line);
void ConvertToWhiteSpaces(std::string_view line, std::string& out);

// The ASCII word characters: 0-9, A-Z, a-z and "_".
inline bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace lodexa
