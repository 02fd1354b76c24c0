// The session file: the window's criteria and form state as a sectioned text file (UTF-8 with a
// byte-order mark, CR LF line ends). A section is a header line "[name]" followed by its value
// lines; a value's lines are written with the prefix ">" so that no value line can start a
// section, and an empty line inside a value survives as a lone ">". The first section is
// "[Form Position and Size]": left, top, width, height and "Max" or "Normal", joined by ",".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lodexa {

inline constexpr std::string_view kFormPositionSection = "Form Position and Size";

// Trimmed, split into lines, each prefixed with ">", joined with CR LF, trimmed.
std::string EscapeSessionValue(std::string_view value);
// Trimmed, split into lines, a leading ">" taken off each, joined with CR LF, trimmed.
std::string UnescapeSessionValue(std::string_view text);

// The file's lines for `sections` (name, value; values escaped here), in the given order.
std::vector<std::string> BuildSessionLines(const std::vector<std::pair<std::string, std::string>>& sections);
// The whole file's bytes: byte-order mark, the lines ended by CR LF.
std::string SessionFileText(const std::vector<std::pair<std::string, std::string>>& sections);
// Each section's value, unescaped. Blank lines are ignored; a line before the first header is
// ignored; a section given twice keeps its last value. A leading byte-order mark is skipped.
std::map<std::string, std::string> ParseSessionText(std::string_view text);
// Two files' texts hold the same sections with the same values, in any order of the sections.
bool SessionTextsEqual(std::string_view a, std::string_view b);

// Writes the session file `path` (SessionFileText of the sections) when what it holds differs
// (SessionTextsEqual), atomically: a file that cannot be written in full (a full disk) leaves the
// previous one as it was and no temporary file behind. False with `error` ("Could not save the
// session file <path>: <cause>").
bool SaveSessionFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sections,
                     std::string& error);

// The window's position as the section holds it.
struct TFormPosition {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
};
std::string FormatFormPosition(const TFormPosition& p);
// False for an empty value. A left or top that is not a number or is below -100 reads as maximized.
bool ParseFormPosition(std::string_view value, TFormPosition& p);

}  // namespace lodexa
