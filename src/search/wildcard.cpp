/*
 * Compiles a ";"-separated pattern into alternatives once, then tests each name against them in
 * order, trying the cheaper checks first: the match-all flag, a byte comparison of the suffix, a
 * glob over bytes when both sides are ASCII, and otherwise a glob over folded code points. An
 * ASCII alternative is lowered at construction; a non-ASCII one is kept as given and folded at
 * each match.
 */
#include "search/wildcard.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace lodexa {

namespace {

// Decodes to folded code points; an invalid byte b becomes 0x110000 + b so it matches only itself.
std::u32string FoldToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0, n = int32_t(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      // 0x110000 is one past the last code point, so byte 0xFF becomes 0x1100FF and cannot equal a
      // decoded character.
      out.push_back(char32_t(0x110000 + p[start]));
      // U8_NEXT may have moved past several bytes; restarting at start + 1 makes each bad byte
      // count as one character.
      i = start + 1;
    } else {
      out.push_back(char32_t(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    }
  }
  return out;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Iterative glob with single-star backtracking: linear in practice, never exponential.
template <typename Str>
bool Glob(const Str& pat, const Str& s) {
  size_t p = 0, i = 0, starP = Str::npos, starI = 0;
  while (i < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starI = i;
    } else if (p < pat.size() && (pat[p] == '?' || pat[p] == s[i])) {
      ++p;
      ++i;
    } else if (starP != Str::npos) {
      // The last "*" takes one more character and matching resumes after it. "*ab" on "aab": "b"
      // fails against the second "a", so i goes back to 1 and "ab" matches there.
      p = starP + 1;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace

TWildcard::TWildcard(std::string_view pattern) {
  for (const std::string& item : SplitX(pattern, ";")) {
    if (item.empty()) continue;
    Alt a;
    a.Ascii = IsAscii(item);
    a.Folded = a.Ascii ? LowerAscii(item) : item;
    // "*.*" also accepts names without a dot.
    a.MatchAll = (a.Folded == "*" || a.Folded == "*.*");
    if (a.Ascii && a.Folded.size() > 1 && a.Folded[0] == '*' &&
        a.Folded.find_first_of("*?", 1) == std::string::npos)
      a.Suffix = a.Folded.substr(1);
    alts_.push_back(std::move(a));
  }
}

bool TWildcard::Matches(std::string_view name) const {
  for (const Alt& a : alts_) {
    if (a.MatchAll) return true;
    if (!a.Suffix.empty()) {
      if (name.size() >= a.Suffix.size() && name.substr(name.size() - a.Suffix.size()) == a.Suffix) return true;
      // A non-ASCII letter may still fold onto the ASCII suffix (the Kelvin sign onto "k").
      if (IsAscii(name)) continue;
    }
    if (!a.Suffix.empty()) {
      if (Glob(FoldToCodePoints(a.Folded), FoldToCodePoints(name))) return true;
    } else if (a.Ascii && IsAscii(name)) {
      if (Glob(std::string_view(a.Folded), name)) return true;
    } else {
      if (Glob(FoldToCodePoints(a.Folded), FoldToCodePoints(name))) return true;
    }
  }
  return false;
}

bool FileMatchesMaskW(std::string_view lowerName, std::string_view pattern) {
  return TWildcard(pattern).Matches(lowerName);
}

}  // namespace lodexa
