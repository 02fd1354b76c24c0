/*
 * Builds, parses, compares and saves the sectioned session text, and converts the window position
 * to and from its one-line value. Saving goes from name and value pairs through BuildSessionLines
 * and SessionFileText to an atomic write, which is skipped when the file on disk already compares
 * equal. Reading goes through ParseSessionText, which undoes the ">" prefix that the writer put on
 * value lines. Escaping and unescaping have to stay a matching pair.
 */
#include "app/session_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "base/line_file.h"
#include "base/text.h"

namespace lodexa {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

bool IsHeader(std::string_view line) { return !line.empty() && line.front() == '['; }

// Expects a line that starts with "[". For "[path]" the bracket is at 5, so 4 characters from
// position 1 are taken; without a "]" the rest of the line is the name.
std::string HeaderName(std::string_view line) {
  const size_t close = line.find(']');
  return std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// Each non-header line prefixed with the header above it, sorted: the order of the sections does
// not count, their contents do.
std::vector<std::string> Normalised(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::vector<std::string> out;
  std::string header;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (IsHeader(line)) {
      header = line;
      continue;
    }
    // A line cannot contain "\n", so the joined key cannot confuse where the header ends and the
    // value begins.
    out.push_back(header + "\n" + line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The whole text must be a number. For "12px" the result is false although out has already been
// set to 12.
bool ParseInt(std::string_view s, int& out) {
  const std::string t = Trim(std::string(s));
  if (t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

// Example: the lines "a", "" and "[b]" become ">a", ">" and ">[b]", so the empty line and the
// bracket both survive the parser.
std::string EscapeSessionValue(std::string_view value) {
  std::vector<std::string> lines = SplitLines(Trim(std::string(value)));
  for (std::string& l : lines) l = ">" + l;
  return Trim(JoinCrLf(lines));
}

std::string UnescapeSessionValue(std::string_view text) {
  std::vector<std::string> lines = SplitLines(Trim(std::string(text)));
  // Only one ">" is removed, so a value line that itself began with ">" was written as ">>" and
  // keeps its own.
  for (std::string& l : lines)
    if (!l.empty() && l.front() == '>') l.erase(0, 1);
  return Trim(JoinCrLf(lines));
}

std::vector<std::string> BuildSessionLines(const std::vector<std::pair<std::string, std::string>>& sections) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : sections) {
    lines.push_back("[" + name + "]");
    const std::string escaped = EscapeSessionValue(value);
    // An empty value leaves the header alone, which parses back as a section holding "".
    if (escaped.empty()) continue;
    for (const std::string& l : SplitLines(escaped)) lines.push_back(l);
  }
  return lines;
}

std::string SessionFileText(const std::vector<std::pair<std::string, std::string>>& sections) {
  std::string text(kBom);
  for (const std::string& l : BuildSessionLines(sections)) text += l + "\r\n";
  return text;
}

std::map<std::string, std::string> ParseSessionText(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::map<std::string, std::string> out;
  std::string name;
  std::vector<std::string> value;
  bool inSection = false;
  // Stores the section gathered so far. It must run before name is overwritten by the next header,
  // and once more after the loop for the last section.
  auto flush = [&] {
    if (inSection) out[name] = UnescapeSessionValue(JoinCrLf(value));
    value.clear();
  };
  for (const std::string& raw : SplitLines(text)) {
    if (Trim(raw).empty()) continue;
    if (IsHeader(raw)) {
      flush();
      name = HeaderName(raw);
      inSection = true;
      continue;
    }
    if (inSection) value.push_back(raw);
  }
  flush();
  return out;
}

bool SessionTextsEqual(std::string_view a, std::string_view b) { return Normalised(a) == Normalised(b); }

bool SaveSessionFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sections,
                     std::string& error) {
  const std::string text = SessionFileText(sections);
  {
    // The inner block closes the reader before the file is replaced. A file that is missing or
    // cannot be opened simply leads on to the write.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.bad() && SessionTextsEqual(old, text)) return true;
    }
  }
  std::string why;
  if (WriteFileAtomic(path, text, &why)) return true;
  error = "Could not save the session file " + path + ": " + why;
  return false;
}

std::string FormatFormPosition(const TFormPosition& p) {
  return std::to_string(p.Left) + "," + std::to_string(p.Top) + "," + std::to_string(p.Width) + "," +
         std::to_string(p.Height) + "," + (p.Maximized ? "Max" : "Normal");
}

bool ParseFormPosition(std::string_view value, TFormPosition& p) {
  const std::string v = Trim(std::string(value));
  if (v.empty()) return false;
  std::vector<std::string> parts = SplitX(v, ",");
  // Short values are padded with empty parts, so the five indexes below exist; parts past the
  // fifth are dropped.
  parts.resize(5);
  p = TFormPosition();
  const bool left = ParseInt(parts[0], p.Left), top = ParseInt(parts[1], p.Top);
  ParseInt(parts[2], p.Width);
  ParseInt(parts[3], p.Height);
  // "-50,20,800,600,Normal" stays a normal window, while a left of -101 or an empty top makes it
  // maximized.
  p.Maximized = Trim(parts[4]) == "Max" || !left || !top || p.Left < -100 || p.Top < -100;
  return true;
}

}  // namespace lodexa
