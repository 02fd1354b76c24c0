/*
 * Turns result entries into text for a file or for copying. ExportLines builds a header and one
 * line per entry that is not removed, and SaveListToTSV hands those lines to SaveLinesToFile.
 * Dates pass through a formatter the caller may supply, with the locale's short form as the
 * fallback.
 */
#include "results/export.h"

#include <cstdio>
#include <ctime>

#include "base/line_file.h"

namespace lodexa {

namespace {

// Going byte by byte is enough for UTF-8, as the three replaced characters are ASCII and never
// occur inside a multi-byte sequence.
void AppendFieldText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\xEF\x80\x89";  // U+F009
        break;
      case '\n':
        out += "\xEF\x80\x8A";  // U+F00A
        break;
      case '\r':
        out += "\xEF\x80\x8D";  // U+F00D
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

std::string DTFilename(std::string_view path, TDateTime now) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/a.b/c" the dot is at 2 and the name
  // starts at 5, so the stamp goes at the end. A name that starts with its only dot is all
  // extension: "/x/.rc" becomes "/x/_", the stamp, then ".rc".
  if (dot == std::string_view::npos || dot < nameStart) dot = path.size();
  std::string stem(path.substr(0, dot));
  std::string ext(path.substr(dot));
  if (stem.empty() || stem.back() != '_') stem.push_back('_');
  TDateTimeParts p = DecodeDateTime(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_%03d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second, p.Millisecond);
  return stem + stamp + ext;
}

std::string LocaleShortDate(TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0.
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%x", &tm);
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified; building from
  // n then gives an empty string.
  return std::string(buf, n);
}

std::vector<std::string> ExportLines(const std::vector<TFileEntryX*>& view, const TDateFormatter& shortDate) {
  // An empty formatter selects LocaleShortDate. The conditional yields a temporary, which this
  // reference keeps alive until the function returns.
  const TDateFormatter& fmt = shortDate ? shortDate : TDateFormatter(LocaleShortDate);
  std::vector<std::string> lines;
  lines.reserve(view.size() + 1);
  lines.emplace_back("Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes");
  for (const TFileEntryX* e : view) {
    if (e->GetAux() == kAuxRemoved) continue;
    std::string line;
    line.reserve(e->NameLen + e->Path().size() + 64);
    line.push_back('"');
    AppendFieldText(line, e->Filename());
    line += "\"\t\"";
    AppendFieldText(line, e->Path());
    line += "\"\t";
    line += std::to_string(e->Size);
    line.push_back('\t');
    line += fmt(e->Created);
    line.push_back('\t');
    line += fmt(e->Modified);
    line.push_back('\t');
    line += FileAttributesToText(e->Attributes);
    line.push_back('\t');
    lines.push_back(std::move(line));
  }
  return lines;
}

TExportResult SaveListToTSV(const std::vector<TFileEntryX*>& view, const std::string& path, bool writeEmpty,
                            const TDateFormatter& shortDate, std::string& error) {
  error.clear();
  // Looks at the view, not at the finished lines: a view holding only removed entries still writes
  // a file with just the header.
  if (view.empty() && !writeEmpty) return TExportResult::NoResults;
  if (!SaveLinesToFile(ExportLines(view, shortDate), path, &error)) return TExportResult::Failed;
  return TExportResult::Saved;
}

std::string CopyFilenamesText(const std::vector<TFileEntryX*>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out.push_back('\n');
    AppendFullPath(out, *entries[i]);
  }
  return out;
}

}  // namespace lodexa
