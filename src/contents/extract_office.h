// Text of .docx and .xlsx documents, read in-process from the zip archive and its XML parts. The
// parts are parsed as streams, so memory stays small whatever the document's size; limits on the
// archive's entries and on the bytes unpacked and produced turn away zip bombs.
//
// Word: each paragraph on a line; in tables the cells of a row are TAB-separated on one line; the
// body first, then footnotes and endnotes. Excel: for each worksheet k (from 0, in workbook order)
// the line "sheet: " + k and an empty line, then the rows from the first, each row's cells
// TAB-separated from column A on (a cell holding a TAB, a line break or a double quote is quoted,
// its quotes doubled), then an empty line. Lines end with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lodexa {

struct TOfficeLimits {
  int64_t MaxEntries = 10000;                 // entries in the archive
  int64_t MaxXmlBytes = int64_t(256) << 20;   // bytes unpacked from the parts read, all together
  int64_t MaxTextBytes = int64_t(256) << 20;  // text produced
};

enum class TOfficeStatus {
  Ok,
  Unreadable,    // the file cannot be read
  NotAnArchive,  // not a zip archive (an encrypted Office document is a compound file, not a zip)
  Encrypted,     // a part needed is encrypted
  TooLarge,      // a limit was reached
  Malformed,     // a part is missing or not well-formed XML, or the archive is damaged
  Unavailable,   // the zip or XML library could not be loaded
};

// The zip or XML library (loaded with the first document) that cannot be used, by its file name;
// "" when both can.
std::string OfficeLibrariesProblem();

const char* OfficeStatusText(TOfficeStatus status);

class TTextSink {
 public:
  virtual ~TTextSink() = default;
  virtual void Write(std::string_view text) = 0;
};

class TStringSink : public TTextSink {
 public:
  void Write(std::string_view text) override { Text.append(text); }
  std::string Text;
};

// On a status other than Ok the sink may have received part of the text; callers drop it.
TOfficeStatus DocxToText(const std::string& path, TTextSink& out, const TOfficeLimits& limits = {});
TOfficeStatus XlsxToText(const std::string& path, TTextSink& out, const TOfficeLimits& limits = {});
TOfficeStatus DocxBytesToText(const void* data, size_t size, TTextSink& out,
                              const TOfficeLimits& limits = {});
TOfficeStatus XlsxBytesToText(const void* data, size_t size, TTextSink& out,
                              const TOfficeLimits& limits = {});

}  // namespace lodexa
