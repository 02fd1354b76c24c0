/*
 * Turns filter text into keywords and tests texts against them. SplitFilterKeywords cuts out the
 * words, the TKeywordFilter constructor divides them into wanted and excluded ones, and Matches
 * runs plain substring searches.
 */
#include "results/view_filter.h"

#include "base/case_fold.h"
#include "base/text.h"

namespace lodexa {

std::vector<std::string> SplitFilterKeywords(std::string_view text) {
  std::string t = FoldCase(text);
  std::vector<std::string> words;
  size_t i = 0, n = t.size();
  while (i < n) {
    while (i < n && static_cast<unsigned char>(t[i]) <= ' ') ++i;
    if (i >= n) break;
    std::string word;
    // Typing "a ""b"" c" with its outer quotes gives the single keyword a "b" c. An unclosed quote
    // runs to the end of the text.
    if (t[i] == '"') {
      ++i;
      while (i < n) {
        if (t[i] == '"') {
          if (i + 1 < n && t[i + 1] == '"') {
            word.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word.push_back(t[i++]);
      }
    } else {
      while (i<n&& static_cast<unsigned char>(t[i])> ' ') word.push_back(t[i++]);
    }
    word = Trim(word);
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

TKeywordFilter::TKeywordFilter(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    // Folded here as well, so callers may pass words that did not come from SplitFilterKeywords.
    std::string lw = Trim(FoldCase(w));
    if (lw.empty()) continue;
    if (lw[0] == '-') {
      if (lw.size() > 1) exclude_.push_back(lw.substr(1));
    } else {
      include_.push_back(lw);
    }
  }
}

bool TKeywordFilter::Matches(std::string_view lowerText) const {
  for (const std::string& x : exclude_)
    if (lowerText.find(x) != std::string_view::npos) return false;
  for (const std::string& w : include_)
    if (lowerText.find(w) == std::string_view::npos) return false;
  return true;
}

}  // namespace lodexa
