/*
 * Trims, changes case, searches, splits, joins and parses byte strings without decoding them. The
 * functions keep no state and return new strings, apart from the in-place lowering that LowerAscii
 * builds on. SplitX and TryParseInt64 pass their text through Trim, so blanks around items and
 * numbers do not count.
 */
#include "base/text.h"

#include <charconv>
#include <cstring>

namespace lodexa {

// Bytes are compared as unsigned: with a signed char, those above 0x7F would be negative, count as
// at most 32 and be trimmed off UTF-8 names.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(0, e));
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  LowerAsciiInPlace(r);
  return r;
}

void LowerAsciiInPlace(std::string& s) {
  for (char& c : s) c = LowerAsciiChar(c);
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

bool Contains(std::string_view s, std::string_view sub) {
  return !sub.empty() && s.find(sub) != std::string_view::npos;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return !prefix.empty() && s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test must come before the subtraction, which would wrap around for a text shorter
  // than the suffix.
  return !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string> SplitX(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  // An empty separator would be found at the same place forever, so the whole text becomes one
  // item.
  if (sep.empty()) {
    out.push_back(Trim(s));
    return out;
  }
  size_t start = 0;
  for (;;) {
    // A separator at the end still leaves a last, empty item: "a, ,b," split on "," gives "a", "",
    // "b" and "".
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(Trim(s.substr(start)));
      break;
    }
    out.push_back(Trim(s.substr(start, p - start)));
    start = p + sep.size();
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match without moving `start`, and the loop would not end.
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  size_t start = 0;
  for (;;) {
    size_t p = s.find(from, start);
    if (p == std::string_view::npos) break;
    r.append(s.substr(start, p - start));
    r.append(to);
    // The search goes on behind the match, so inserted text is not searched again: "aaa" with "aa"
    // replaced by "b" gives "ba".
    start = p + from.size();
  }
  r.append(s.substr(start));
  return r;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string r;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) r.append(sep);
    r.append(items[i]);
  }
  return r;
}

bool TryParseInt64(std::string_view s, int64_t& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars does not accept a plus sign, so it is stepped over here.
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  // The second test demands that the number reaches the end of the text: "12x" parses as 12 but
  // stops at the "x" and is refused.
  return ec == std::errc() && p == e;
}

}  // namespace lodexa
