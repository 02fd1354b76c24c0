// The results filter box: keywords and their match against an entry's name and path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// Splits the filter text (its case folded first, every letter: FoldCase) at blanks; a run between double quotes is one
// keyword ("" inside it stands for one quote); keywords trimmed, empty ones dropped.
std::vector<std::string> SplitFilterKeywords(std::string_view text);

// The keyword test of IsMatch with the keywords prepared once: a keyword "-x" excludes every text
// containing x (a lone "-" excludes nothing), every other keyword must occur; no keywords match
// everything. Texts are given with their case folded (FoldCase).
class TKeywordFilter {
 public:
  TKeywordFilter() = default;
  explicit TKeywordFilter(const std::vector<std::string>& words);
  // True when the filter lets every text through.
  bool Empty() const { return include_.empty() && exclude_.empty(); }
  bool Matches(std::string_view lowerText) const;

 private:
  std::vector<std::string> include_, exclude_;
};

}  // namespace lodexa
