// One record line of a catalog database: six fields joined by "|" (name, path, size, created,
// modified, attributes). Names and paths are written with the field escape (line_files.h), so a
// record keeps six fields whatever bytes a name holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.h"

namespace lodexa {

struct TFileEntryX;

struct TRecordFields {
  std::string_view Name, Path, Size, Created, Modified, Attributes;
};

// Splits at every "|"; false unless there are exactly six fields (`count` receives how many).
bool SplitRecord(std::string_view line, TRecordFields& fields, size_t* count = nullptr);

// Field parsers; false when the text is not such a value. Dates read as `StrToDateTimeX` reads
// them (exact to the second); of the attributes number the low 32 bits are kept.
bool ParseRecordSize(std::string_view text, int64_t& size);
bool ParseRecordDate(std::string_view text, TDateTime& value);
bool ParseRecordAttributes(std::string_view text, uint32_t& attributes);

// A whole record: the fields unescaped into `name` and `path` (only when they hold escapes; the
// views then point into those strings), numbers parsed. On failure `error` says which field, for
// example: the size "12x" is not a number.
struct TParsedRecord {
  std::string_view Name, Path;
  std::string_view RawPath;  // the path field as written
  int64_t Size = 0;
  TDateTime Created = 0, Modified = 0;
  uint32_t Attributes = 0;
};
bool ParseRecordLine(std::string_view line, TParsedRecord& out, std::string& nameBuffer, std::string& pathBuffer,
                     std::string& error);

// Appends the record line of an entry (without a line end).
void AppendRecordLine(std::string& out, const TFileEntryX& entry);

}  // namespace lodexa
