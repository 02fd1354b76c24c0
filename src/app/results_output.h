// The results file of a command-line search and the result lines it shares with standard output.
#pragma once

#include <string>
#include <string_view>

#include "contents/preview_html.h"
#include "search/entries.h"

namespace lodexa {

// Appends text so that it stays on one line and inside one field and cannot act on a terminal:
// each control byte b (below 32, and DEL) becomes the private-use character U+F000+b (TAB, LF, CR
// give U+F009, U+F00A, U+F00D); the two bytes of a C1 control (U+0080..U+009F) and the three bytes
// of a character U+F000..U+F0FF of the text itself are escaped the same way, byte by byte, so
// every U+F0xx written stands for exactly one byte xx. Every other byte stays as it is.
void AppendOneLineText(std::string& out, std::string_view text);

// full path TAB size TAB created TAB modified TAB attribute letters TAB (no line end).
void AppendResultLine(std::string& out, const TFileEntryX& e);

inline constexpr std::string_view kResultsHeader = "Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes";

struct TAutomationPaths {
  std::string Results;
  std::string Contents;
  std::string Params;
};

// Replaces the extension (from the last dot of the file name on; appended when there is none).
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// The three output files derived from the given path: "[build]" becomes "build_" + buildNumber; a
// relative path is taken from startFolder; with qa the results name gets "_results" before its
// extension.
TAutomationPaths AutomationOutputPaths(std::string_view given, bool qa, const std::string& startFolder,
                                       std::string_view buildNumber);

// Writes the view: BOM, header, one line per entry that is not removed, then the entry count
// between two "-------" lines; CR LF line ends; atomic. False with `error` on failure.
bool QA_SaveResults(const TEntryRefList& view, const std::string& path, std::string& error);

// The contents file: the content preview of every entry of the view that is not removed (all
// results selected, in list order) written to `path`, replacing an old file. When the preview
// gives no page the old file is removed. False with `error` when the old file cannot be replaced
// or removed ("Could not delete old file: " + path) or the page cannot be written (the writer's
// message, which names the file and the cause, e.g. a full disk; the old file then stays as it
// was and no temporary file is left).
bool SaveContentsPreview(const TEntryRefList& view, const TPreviewSettings& settings, const TPreviewHost& host,
                         const std::string& path, std::string& error);

}  // namespace lodexa
