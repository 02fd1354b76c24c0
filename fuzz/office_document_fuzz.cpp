// Fuzz target for the .docx and .xlsx readers. An input starting with "PK" is taken as a whole
// archive; any other input is split at NUL bytes into the parts of a package built around it (the
// Word document, the worksheet, the shared strings, the workbook), so that the XML handling is
// reached without the fuzzer having to make zip archives. Both readers run with small limits;
// nothing may crash, hang, leak or use memory beyond the limits whatever the bytes hold.
//
// Build: configure with CC=clang CXX=clang++ -DLODEXA_FUZZ=ON -DLODEXA_TESTS=OFF -DLODEXA_GUI=OFF and
// build the target office_document_fuzz; run for example:
//   office_document_fuzz -max_len=65536 -timeout=10 -rss_limit_mb=2048 CORPUS_DIR
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "contents/extract_office.h"

namespace {

const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"%s\"/></Relationships>";

std::string Rels(const char* target) {
  std::string s = kRels;
  return s.replace(s.find("%s"), 2, target);
}

const char kWorkbookRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"s1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"s2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";

const char kWorkbook[] =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"s1\"/><sheet name=\"B\" sheetId=\"2\" "
    "r:id=\"s1\"/></sheets>"
    "</workbook>";

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  std::string bytes;
  if (!buffer) return bytes;
  zip_source_keep(buffer);
  if (zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error)) {
    for (const auto& [name, data] : entries) {
      zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
      zip_int64_t index = s ? zip_file_add(za, name.c_str(), s, 0) : -1;
      if (index < 0 && s) zip_source_free(s);
      // Stored, not deflated: packing every input would cost far more than reading it.
      if (index >= 0) zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) zip_discard(za);
  }
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

class TNullSink : public lodexa::TTextSink {
 public:
  void Write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  TOfficeLimits limits;
  limits.MaxEntries = 64;
  limits.MaxXmlBytes = 1 << 20;
  limits.MaxTextBytes = 1 << 20;
  TNullSink sink;
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.compare(0, 2, "PK") == 0) {
    DocxBytesToText(input.data(), input.size(), sink, limits);
    XlsxBytesToText(input.data(), input.size(), sink, limits);
    return 0;
  }
  std::vector<std::string> parts(4);
  size_t part = 0;
  for (char c : input) {
    if (c == '\0' && part + 1 < parts.size())
      ++part;
    else
      parts[part] += c;
  }
  std::string docx = MakeZip({{"_rels/.rels", Rels("word/document.xml")}, {"word/document.xml", parts[0]}});
  DocxBytesToText(docx.data(), docx.size(), sink, limits);
  std::string xlsx = MakeZip({{"_rels/.rels", Rels("xl/workbook.xml")},
                              {"xl/workbook.xml", parts[3].empty() ? std::string(kWorkbook) : parts[3]},
                              {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                              {"xl/worksheets/sheet1.xml", parts[1]},
                              {"xl/sharedStrings.xml", parts[2]}});
  XlsxBytesToText(xlsx.data(), xlsx.size(), sink, limits);
  return 0;
}
