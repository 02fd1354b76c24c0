// The two histories of search criteria. This session's history is a list of search-parameters
// texts with a current position (Back / Forward); the all-sessions history is the file
// "lodexa_search_criteria.ini", one entry per line with every CR LF of the text written as "[-]",
// oldest first, no two lines equal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

class TSessionCriteriaHistory {
 public:
  // moveToEnd (used when a disk search starts and by Push): the text is taken out when present,
  // appended and made current. Otherwise (before Back, Forward and applying a browsed entry): the
  // text is appended and made current only when the list does not hold it yet.
  void Push(const std::string& text, bool moveToEnd);
  // The entry before / after the current one, which becomes current; nothing at either end. `current`
  // (the fields' text now) is pushed first without moving it.
  std::optional<std::string> Back(const std::string& current);
  std::optional<std::string> Forward(const std::string& current);

  const std::vector<std::string>& Entries() const { return entries_; }
  int Position() const { return position_; }  // -1 while empty

 private:
  std::vector<std::string> entries_;
  int position_ = -1;
};

// "\r\n" → "[-]" and back.
std::string CriteriaHistoryLine(std::string_view text);
std::string CriteriaHistoryText(std::string_view line);

// The lines of the history file; a missing file gives none (true), an unreadable one false.
bool LoadCriteriaHistory(const std::string& path, std::vector<std::string>& lines);
// Adds the text at the end of the history file (the first equal line taken out), written atomically.
bool PushAllSessionsCriteria(const std::string& path, std::string_view text, std::string* error = nullptr);
// Writes the lines as the whole history file, atomically.
bool SaveCriteriaHistory(const std::string& path, const std::vector<std::string>& lines,
                         std::string* error = nullptr);

// One row of the "Search criteria list": the columns "ID", "Filename", "Path", "Size", "Date range",
// "File contents" and "Code".
struct TCriteriaHistoryRow {
  std::string Id, Filename, Path, Size, DateRange, Contents, Code;
};
// The row for line number `index` (from 0). False when a size section is not a whole number (the
// list stops there); `error` then names the value.
bool CriteriaHistoryRow(int index, const std::string& line, TCriteriaHistoryRow& row, std::string* error = nullptr);

}  // namespace lodexa
