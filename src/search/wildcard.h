// Whole-name wildcard matching: "*" matches any run of characters (also none), "?" exactly one
// character, letters compare without case (ASCII directly, other letters by Unicode simple case
// folding). Bytes that are not valid UTF-8 count as one character each and match only themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// A compiled wildcard pattern. Several alternatives may be given separated by ";" (only possible
// when the criteria field is separated by "|"); the pattern matches when any alternative does.
class TWildcard {
 public:
  TWildcard() = default;
  explicit TWildcard(std::string_view pattern);
  // `name` must already have its case folded (FoldCase, as every name test receives it).
  bool Matches(std::string_view lowerName) const;

 private:
  struct Alt {
    std::string Folded;   // pattern, case-folded
    bool Ascii = true;    // pattern is pure ASCII
    bool MatchAll = false;  // "*" or "*.*"
    std::string Suffix;   // for the common "*.ext" form: ".ext" (no other wildcard), else empty
  };
  std::vector<Alt> alts_;
};

bool FileMatchesMaskW(std::string_view lowerName, std::string_view pattern);

}  // namespace lodexa
