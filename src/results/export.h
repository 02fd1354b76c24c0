// Exports of the results view: the TAB-separated list ("Save Results to CSV"), the text of
// "Copy filenames", and free time-stamped file names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "search/entries.h"

namespace lodexa {

// A free file name made by inserting a time stamp before the extension: "/tmp/x/export.csv" at
// 2026-12-17 10:11:12.345 gives "/tmp/x/export_20261217_101112_345.csv" (no "_" added when the name
// part already ends with one).
std::string DTFilename(std::string_view path, TDateTime now);

// The day part of a date-time in the locale's short date format (the C library's "%x" in the
// process's locale).
std::string LocaleShortDate(TDateTime value);

using TDateFormatter = std::function<std::string(TDateTime)>;

// The export lines: the header "Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes",
// then for every entry whose mark is not -1: "name" TAB "path" TAB size TAB created TAB modified TAB
// attribute letters TAB. TAB, CR and LF inside names and paths become U+F009, U+F00D, U+F00A so
// every entry stays one line; quotes are not escaped.
std::vector<std::string> ExportLines(const std::vector<TFileEntryX*>& view, const TDateFormatter& shortDate);

enum class TExportResult { Saved, NoResults, Failed };

// Writes the export lines as UTF-8 with a byte-order mark and CR LF line ends (atomically). An empty
// view gives NoResults and writes nothing unless writeEmpty is set.
TExportResult SaveListToTSV(const std::vector<TFileEntryX*>& view, const std::string& path, bool writeEmpty,
                            const TDateFormatter& shortDate, std::string& error);

// "Copy filenames": the full paths, one per line (LF between lines).
std::string CopyFilenamesText(const std::vector<TFileEntryX*>& entries);

}  // namespace lodexa
