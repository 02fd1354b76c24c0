// The search-parameters text: fourteen sections that capture the disk-search criteria fields.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "base/datetime.h"

namespace lodexa {

// The values of the disk-search form's criteria fields.
struct TSearchFormState {
  std::string Filename;            // edtFilenameSubstring
  std::string Directory;           // edtDirectoryEdit
  std::string Contents;            // edFileContents
  int64_t SizeFrom = 0;            // edtSizeFrom, in SizeUnit
  int64_t SizeTo = 0;              // edtSizeTo
  std::string SizeUnit = "bytes";  // cbbByteUnit: "bytes", "kb", "MB", "GB"; empty = no selection
  int DateMode = 0;                // cbbDateMode: 0 modified, 1 created
  TDateTime DateAfter = 0;         // dtpDateAfter
  TDateTime DateBefore = 0;        // dtpDateBefore
  bool DateAfterEnabled = false;   // chkDateAfter
  bool DateBeforeEnabled = false;  // chkDateBefore
  bool Recursive = true;           // chkRecursive
  bool FilenameRegex = false;      // cbFilename_regexpr
  bool ContentsRegex = false;      // cbFileContents_regexpr
  // The two contents toggles beside the regular-expression one; not part of the parameters text.
  bool ContentsCaseSensitive = false;
  bool ContentsWholeWords = false;
};

// The value of one section (case-sensitive name without brackets, e.g. "path"); lines empty after
// trimming are ignored; value lines joined with CR LF and trimmed (a value written with "[=]" is
// decoded and kept exactly); missing gives "".
std::string GetIniSectionInternal(const std::vector<std::string>& lines, std::string_view section);
// A text-field value as its value line: the value itself, or, when the reader or the one-line forms
// ("|||", "[-]") would change it (blanks at either end, a first "[", line breaks, "|||", "[-]", a last
// "|"), "[=]" and the value with those bytes as %XX. Values that need nothing are written as before,
// so files stay readable by earlier versions.
std::string EncodeParameterValue(std::string_view value);
// The value of one value line: an "[=]" line decoded, any other line as it is.
std::string DecodeParameterLine(std::string_view line);
// Splits a text on CR LF, LF or CR into lines.
std::vector<std::string> SplitTextLines(std::string_view text);

// The 28 lines, in the fixed section order.
std::vector<std::string> GetFormSearchParametersSl(const TSearchFormState& form);
// Every line followed by CR LF.
std::string GetFormSearchParametersText(const TSearchFormState& form);
// CR LF replaced by "|||".
std::string GetFormSearchParameters_s(const TSearchFormState& form);

// Sets every field from a multi-line text. `today` is the date used for a missing or unreadable
// date. Throws std::invalid_argument when "[date_type]" is not a number (fields before it stay set).
void ApplySearchParameters(TSearchFormState& form, std::string_view text, TDateTime today);

// Builds the multi-line text (CR LF after every line) from the criteria switches, or "" when only
// the defaults were produced. `localDrives` supplies the text that replaces "<local_drives>".
// With keepDefaultsOnly a text holding only the defaults is returned too (a path named on its own
// then lists everything below it).
std::string GenerateStringFromCommandLineParameters(const TCommandLine& cmd,
                                                    const std::function<std::string()>& localDrives,
                                                    bool keepDefaultsOnly = false);

}  // namespace lodexa
