/*
 * Converts disk-search criteria between three forms: the form state, a text of "[section]" headers
 * with value lines, and command-line switches. Saving runs from the form through
 * GetFormSearchParametersSl to the CR LF or "|||" text; loading runs through
 * ApplySearchParameters, which fetches each section with GetIniSectionInternal. Command-line
 * switches are turned into the same sectioned text, so they can be loaded by the same reader. Free
 * text that the reader would alter is carried by an encoded "[=]" line, so the encoder and the
 * decoder must change together.
 */
#include "app/search_params.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "base/line_file.h"
#include "base/text.h"
#include "search/criteria.h"

namespace lodexa {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kLocalDrivesPlaceholder = "<local_drives>";
// The entries of the size-unit combo, in its order.
constexpr const char* kSizeUnits[] = {"bytes", "kb", "MB", "GB"};
// The date-mode combo: 0 modified, 1 created.
constexpr int kDateModeCount = 2;

const char* BoolText(bool b) { return b ? "1" : "0"; }

// The fields are one-line: a section value that spans several lines (only possible in a file
// written by hand) has its lines joined with sep.
std::string OneLine(const std::string& value, std::string_view sep) {
  // A value without line breaks is returned untouched, which keeps the end blanks that an "[=]"
  // line preserved.
  if (value.find('\n') == std::string::npos && value.find('\r') == std::string::npos) return value;
  std::vector<std::string> parts;
  for (const std::string& line : SplitLines(value)) {
    std::string t = Trim(line);
    if (!t.empty()) parts.push_back(std::move(t));
  }
  return Join(parts, sep);
}

// A value line that carries its value exactly: the marker, then the value with the bytes that the
// reader or the one-line forms would change written as %XX.
constexpr std::string_view kExactMarker = "[=]";

// substr stops at the end of the line, so a line shorter than the marker just compares unequal.
bool IsExactLine(std::string_view line) { return line.substr(0, kExactMarker.size()) == kExactMarker; }

// Gives 0 to 15, or -1 for a character that is no hex digit. Lower case is accepted too, although
// the encoder writes upper case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A section that is missing or does not read as a number counts as 0.
int64_t SectionInt64(const std::vector<std::string>& lines, std::string_view section) {
  int64_t v = 0;
  return TryParseInt64(GetIniSectionInternal(lines, section), v) ? v : 0;
}

// The names are tried in the order listed and the first value that is not empty wins, so an alias
// that comes earlier takes precedence.
std::string FirstParam(const TCommandLine& cmd, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::string v = cmd.GetParam(name);
    if (!v.empty()) return v;
  }
  return {};
}

}  // namespace

// Tells whether a value written as a plain line would come back changed. An empty value needs no
// marker: the reader skips its empty line and returns "" anyway.
bool ValueNeedsExactLine(std::string_view value) {
  if (value.empty()) return false;
  const std::string trimmed = Trim(value);
  if (trimmed.size() != value.size() || trimmed.empty()) return true;  // blanks at either end
  // This also catches a value that itself begins with "[=]", which would otherwise be decoded on
  // reading.
  if (trimmed[0] == '[') return true;                                  // would read as a header
  if (value.back() == '|') return true;  // would run into the "|||" that follows it
  for (char c : value)
    if (c == '\r' || c == '\n') return true;
  return value.find("|||") != std::string_view::npos || value.find("[-]") != std::string_view::npos;
}

// Example: " a|b" has a blank in front, so it becomes "[=]%20a%7Cb"; "a|b" needs no marker and is
// returned as it is.
std::string EncodeParameterValue(std::string_view value) {
  if (!ValueNeedsExactLine(value)) return std::string(value);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kExactMarker);
  for (char c : value) {
    // Without the cast, bytes above 127 would be negative where char is signed and would pass the
    // "u <= 32" test.
    const auto u = static_cast<unsigned char>(c);
    // Each blank and control byte is coded, so trimming and line splitting find nothing to change.
    // Coding "|" and "[" keeps "|||" and "[-]" from forming in the value, and coding "%" lets the
    // decoder take back exactly what was written.
    if (u <= 32 || c == '%' || c == '|' || c == '[' || u == 127) {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string DecodeParameterLine(std::string_view line) {
  if (!IsExactLine(line)) return std::string(line);
  line.remove_prefix(kExactMarker.size());
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    // Two hex digits must follow the "%": "%7C" gives 7 * 16 + 12 = 124, the "|". The length test
    // comes first so that the digit reads stay inside the line.
    if (line[i] == '%' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2])));
      i += 2;
    } else {
      out.push_back(line[i]);  // a stray "%" stays as it is
    }
  }
  return out;
}

// Scans the lines once, with open telling whether the current header is the wanted one, and
// gathers views into lines; those stay valid because lines is not changed here. Decoding waits
// until the scan is over, when it is known whether an exact line was among them.
std::string GetIniSectionInternal(const std::vector<std::string>& lines, std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header.push_back('[');
  header.append(section);
  header.push_back(']');

  std::vector<std::string_view> collected;
  bool open = false;
  bool exact = false;
  for (const std::string& line : lines) {
    const std::string t = Trim(line);
    if (t.empty()) continue;
    // This test has to come before the header test: an "[=]" line also starts with "[" and would
    // otherwise close the section.
    if (IsExactLine(t)) {
      if (open) {
        collected.push_back(line);
        exact = true;
      }
      continue;
    }
    if (t[0] == '[') {
      open = t == header;
      // A repeated header of the same name keeps collecting; any other header ends the section
      // once something was collected.
      if (!open && !collected.empty()) break;
      continue;
    }
    if (open) collected.push_back(line);
  }
  std::string value;
  for (size_t i = 0; i < collected.size(); ++i) {
    if (i) value.append(kCrLf);
    // One exact line switches the whole section to decoding; plain lines among them are trimmed
    // and pass through the decoder unchanged.
    value.append(exact ? DecodeParameterLine(Trim(collected[i])) : std::string(collected[i]));
  }
  // A value written exactly keeps its blanks.
  return exact ? value : Trim(value);
}

std::vector<std::string> SplitTextLines(std::string_view text) { return SplitLines(text); }

// Header and value lines alternate. Only the three free-text fields go through the encoder. An
// empty field still gets its empty line, which keeps the pairs regular and reads back as "".
std::vector<std::string> GetFormSearchParametersSl(const TSearchFormState& form) {
  return {
      "[filename]",
      EncodeParameterValue(form.Filename),
      "[path]",
      EncodeParameterValue(form.Directory),
      "[file_contents]",
      EncodeParameterValue(form.Contents),
      "[min_size]",
      std::to_string(form.SizeFrom),
      "[max_size]",
      std::to_string(form.SizeTo),
      "[size_units]",
      form.SizeUnit,
      "[date_type]",
      std::to_string(form.DateMode),
      "[date_after]",
      DateTimeToStrX(form.DateAfter),
      "[date_before]",
      DateTimeToStrX(form.DateBefore),
      "[date_after_enabled]",
      BoolText(form.DateAfterEnabled),
      "[date_before_enabled]",
      BoolText(form.DateBeforeEnabled),
      "[scan_subdirectories]",
      BoolText(form.Recursive),
      "[filename_regular_expression]",
      BoolText(form.FilenameRegex),
      "[contents_regular_expression]",
      BoolText(form.ContentsRegex),
  };
}

std::string GetFormSearchParametersText(const TSearchFormState& form) {
  std::string text;
  for (const std::string& line : GetFormSearchParametersSl(form)) {
    text.append(line);
    text.append(kCrLf);
  }
  return text;
}

// The replacement can be undone because an encoded value holds neither a line break nor "|||", and
// does not end in "|", which would blur where the separator starts.
std::string GetFormSearchParameters_s(const TSearchFormState& form) {
  return ReplaceAll(GetFormSearchParametersText(form), kCrLf, "|||");
}

// Sections that are missing reset their fields instead of keeping the old ones; a missing
// "[scan_subdirectories]" therefore turns Recursive off, although a new form state has it on.
// ContentsCaseSensitive and ContentsWholeWords are not touched.
void ApplySearchParameters(TSearchFormState& form, std::string_view text, TDateTime today) {
  const std::vector<std::string> lines = SplitTextLines(text);
  auto section = [&lines](std::string_view name) { return GetIniSectionInternal(lines, name); };

  // Filename and directory fields hold lists separated by ";".
  form.Filename = OneLine(section("filename"), "; ");
  form.Directory = OneLine(section("path"), "; ");
  form.Contents = OneLine(section("file_contents"), " ");

  form.SizeFrom = SectionInt64(lines, "min_size");
  form.SizeTo = SectionInt64(lines, "max_size");

  const std::string unit = section("size_units");
  if (unit.empty()) {
    form.SizeUnit = kSizeUnits[0];
  } else {
    form.SizeUnit.clear();  // no entry selected
    // Compared without case but stored in the combo's spelling, so "mb" selects "MB". A missing
    // unit means bytes, while an unknown one leaves the selection empty.
    const std::string lower = LowerAscii(unit);
    for (const char* entry : kSizeUnits)
      if (lower == LowerAscii(entry)) form.SizeUnit = entry;
  }

  const std::string dateType = section("date_type");
  int64_t mode = 0;
  if (!dateType.empty() && !TryParseInt64(dateType, mode))
    throw std::invalid_argument("\"" + dateType + "\" is not a valid whole number");
  // A number outside the combo, such as 7 or -1, falls back to 0 instead of raising the error that
  // text does.
  form.DateMode = (mode >= 0 && mode < kDateModeCount) ? static_cast<int>(mode) : 0;

  const std::string after = section("date_after");
  const std::string before = section("date_before");
  bool datesOk = true;
  form.DateAfter = today;
  form.DateBefore = today;
  if (!after.empty()) datesOk = StrToDateTimeX(after, form.DateAfter) && datesOk;
  if (!before.empty()) datesOk = StrToDateTimeX(before, form.DateBefore) && datesOk;
  // One unreadable date discards the other as well: both go back to today.
  if (!datesOk) {
    form.DateAfter = today;
    form.DateBefore = today;
  }

  // Only the exact text "1" switches a flag on; a missing section or any other text switches it
  // off.
  form.DateAfterEnabled = section("date_after_enabled") == "1";
  form.DateBeforeEnabled = section("date_before_enabled") == "1";
  form.Recursive = section("scan_subdirectories") == "1";
  form.FilenameRegex = section("filename_regular_expression") == "1";
  form.ContentsRegex = section("contents_regular_expression") == "1";
}

// Collects header and value pairs from the switches that were given, joins them into the text and
// fills in the local drives last. Sections without a switch are mostly left out and take the
// reader's defaults.
std::string GenerateStringFromCommandLineParameters(const TCommandLine& cmd,
                                                    const std::function<std::string()>& localDrives,
                                                    bool keepDefaultsOnly) {
  std::vector<std::string> lines;
  auto add = [&lines](std::string_view header, std::string_view value) {
    lines.emplace_back(header);
    lines.emplace_back(value);
  };
  // The three text fields carry any value exactly.
  auto addText = [&lines](std::string_view header, std::string_view value) {
    lines.emplace_back(header);
    lines.push_back(EncodeParameterValue(value));
  };

  if (std::string v = FirstParam(cmd, {"filename", "file", "fn"}); !v.empty()) addText("[filename]", v);
  if (std::string v = cmd.GetParam("filename_regex"); !v.empty()) {
    addText("[filename]", v);
    add("[filename_regular_expression]", "1");
  }

  std::string path = cmd.GetParam("path");
  // With no path given, the placeholder stands in and is replaced at the end. It holds nothing
  // that the encoder would rewrite, so the later search still finds it.
  addText("[path]", path.empty() ? kLocalDrivesPlaceholder : path);

  if (std::string v = FirstParam(cmd, {"file_contents", "contents"}); !v.empty()) addText("[file_contents]", v);
  if (std::string v = FirstParam(cmd, {"file_contents_regex", "contents_regex"}); !v.empty()) {
    addText("[file_contents]", v);
    add("[contents_regular_expression]", "1");
  }

  // Sizes that do not read are left out here; the command line refuses them before.
  for (const char* name : {"min_size", "max_size"})
    if (std::string v = cmd.GetParam(name); !v.empty()) {
      int64_t n = 0;
      // A size of 0 adds no section, which reads back as 0 all the same.
      if (ParseSizeValue(v, n) && n > 0) add("[" + std::string(name) + "]", std::to_string(n));
    }

  add("[size_units]", kSizeUnits[0]);

  if (std::string v = FirstParam(cmd, {"date_type", "dt"}); !v.empty()) {
    if (v == "c") v = "1";
    if (v == "m") v = "0";
    if (v == "1" || v == "2") add("[date_type]", v);
  }

  if (std::string v = FirstParam(cmd, {"date_after", "da"}); !v.empty()) {
    add("[date_after]", v);
    add("[date_after_enabled]", "1");
  }
  if (std::string v = FirstParam(cmd, {"date_before", "db"}); !v.empty()) {
    add("[date_before]", v);
    add("[date_before_enabled]", "1");
  }

  // The section is written in each case because the reader takes a missing one as off.
  if (!cmd.GetParam("scan_subdirectories").empty())
    add("[scan_subdirectories]", "1");
  else if (cmd.IsParam("ns"))
    add("[scan_subdirectories]", "0");
  else
    add("[scan_subdirectories]", "1");

  std::string text;
  for (const std::string& line : lines) {
    text.append(line);
    text.append(kCrLf);
  }

  // Only the three sections that are always produced: nothing was asked for.
  const bool defaultsOnly = lines.size() <= 6 && Contains(text, "[scan_subdirectories]") &&
                            Contains(text, "[size_units]") && Contains(text, "[path]");
  // This comes before the placeholder is replaced, so localDrives is not called for a text that is
  // then dropped. The limit of 6 lines above is three header and value pairs.
  if (defaultsOnly && !keepDefaultsOnly) return {};

  if (Contains(text, kLocalDrivesPlaceholder))
    text = ReplaceAll(text, kLocalDrivesPlaceholder, localDrives ? localDrives() : std::string());
  return text;
}

}  // namespace lodexa
