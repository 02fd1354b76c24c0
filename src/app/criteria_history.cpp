/*
 * Keeps search criteria in two lists, one in memory with a current position and one in a text
 * file, and turns a stored line into the columns of a list row. Back and Forward run the current
 * text through Push before they move, so the position fits the list they then step through. The
 * file functions hold no state: an addition loads the whole file, edits the lines and writes them
 * all back. CriteriaHistoryLine and CriteriaHistoryText convert between a multi-line text and its
 * one-line form, which is also the form compared for duplicates.
 */
#include "app/criteria_history.h"

#include <algorithm>
#include <utility>

#include "app/search_params.h"
#include "base/line_file.h"
#include "base/text.h"
#include "platform/folders.h"
#include "search/entries.h"

namespace lodexa {

void TSessionCriteriaHistory::Push(const std::string& text, bool moveToEnd) {
  auto it = std::find(entries_.begin(), entries_.end(), text);
  if (moveToEnd) {
    if (it != entries_.end()) entries_.erase(it);
  } else if (it != entries_.end()) {
    // A known text keeps its place and leaves the current position alone, even when it stands
    // elsewhere in the list.
    return;
  }
  entries_.push_back(text);
  position_ = static_cast<int>(entries_.size()) - 1;
}

std::optional<std::string> TSessionCriteriaHistory::Back(const std::string& current) {
  Push(current, false);
  // With A, B at position 0 and a new text C, Push gives A, B, C at position 2, so Back returns B.
  if (position_ <= 0) return std::nullopt;
  --position_;
  return entries_[position_];
}

std::optional<std::string> TSessionCriteriaHistory::Forward(const std::string& current) {
  Push(current, false);
  // A text that Push has just appended is last, so nothing comes after it.
  if (position_ < 0 || position_ + 1 >= static_cast<int>(entries_.size())) return std::nullopt;
  ++position_;
  return entries_[position_];
}

std::string CriteriaHistoryLine(std::string_view text) { return ReplaceAll(std::string(text), "\r\n", "[-]"); }
std::string CriteriaHistoryText(std::string_view line) { return ReplaceAll(std::string(line), "[-]", "\r\n"); }

bool LoadCriteriaHistory(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  if (!FileExists(path)) return true;
  if (!LoadTextLines(path, lines)) return false;
  // Lines that hold nothing are no entries (a file edited by hand).
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return Trim(l).empty(); }),
              lines.end());
  return true;
}

bool SaveCriteriaHistory(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
  return SaveLinesToFile(lines, path, error);
}

bool PushAllSessionsCriteria(const std::string& path, std::string_view text, std::string* error) {
  std::vector<std::string> lines;
  if (!LoadCriteriaHistory(path, lines)) {
    // Writing over a file that could not be read would lose its entries.
    if (error) *error = "Could not read " + path;
    return false;
  }
  const std::string line = CriteriaHistoryLine(text);
  if (auto it = std::find(lines.begin(), lines.end(), line); it != lines.end()) lines.erase(it);
  lines.push_back(line);
  return SaveCriteriaHistory(path, lines, error);
}

bool CriteriaHistoryRow(int index, const std::string& line, TCriteriaHistoryRow& row, std::string* error) {
  const std::vector<std::string> lines = SplitLines(CriteriaHistoryText(line));
  auto section = [&lines](std::string_view name) { return GetIniSectionInternal(lines, name); };
  // A failure further down leaves the columns set so far in the row.
  row = {};
  row.Id = std::to_string(index + 1);
  row.Filename = section("filename");
  row.Path = section("path");
  row.Contents = section("file_contents");
  row.Code = line;
  const std::pair<const char*, const char*> sizes[] = {{"min_size", ">="}, {"max_size", "<="}};
  for (const auto& [name, relation] : sizes) {
    const std::string value = section(name);
    if (value.empty()) continue;
    int64_t n = 0;
    if (!TryParseInt64(value, n)) {
      if (error) *error = "\"" + value + "\" is not a valid whole number";
      return false;
    }
    // Each part ends in a space, so two limits read ">=A , <=B ".
    if (!row.Size.empty()) row.Size += ", ";
    row.Size += relation + SizeToGBMB(n) + " ";
  }
  const std::string type = section("date_type");
  // Any other type leaves the range without a prefix.
  if (type == "0") row.DateRange = "modified: ";
  if (type == "1") row.DateRange = "created: ";
  const std::string after = section("date_after");
  const std::string before = section("date_before");
  bool any = false;
  if (!after.empty()) {
    row.DateRange += ">=" + after;
    any = true;
  }
  if (!before.empty()) row.DateRange += (any ? ", " : "") + std::string("<=") + before;
  return true;
}

}  // namespace lodexa
