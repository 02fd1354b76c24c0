// Small documents made by the tests themselves: zip archives (through libzip), .docx and .xlsx
// packages around given XML, and a one-font PDF.
#pragma once

#include <zip.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lodexa::test {

using TZipEntries = std::vector<std::pair<std::string, std::string>>;

// A zip archive holding the entries (deflated), as bytes.
inline std::string MakeZip(const TZipEntries& entries) {
  // The archive is built in a growable memory buffer instead of a file. `error` takes the failures
  // of the calls that have no archive yet to report through.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  // zip_open_from_source takes over one reference to the buffer and zip_close releases it. The
  // extra reference taken here keeps the written bytes alive for the reading below; the
  // zip_source_free at the end gives it back.
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!za) throw std::runtime_error("zip open");
  for (const auto& [name, data] : entries) {
    // The last argument 0 means libzip neither copies nor frees the data. It is read only when
    // zip_close compresses it, so `entries` has to stay unchanged until then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    // No overwrite flag is given, so a second entry with the same name is refused and ends in the
    // exception.
    if (!s || zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip add");
  }
  // The compressing and writing happen in this call, so the buffer holds no finished archive
  // before it.
  if (zip_close(za) != 0) throw std::runtime_error("zip close");
  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    // Signed, because zip_source_read returns 0 at the end and -1 on an error; both stop the loop.
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// Pasted into the root tag of the main part and of the footnotes, so fragments passed by the tests
// can use both prefixes without declaring them.
inline const char* kWordNsDecl =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// `mainPart` becomes the target exactly as passed: the Word builder gives an absolute path
// ("/word/document.xml"), the workbook builder a relative one ("xl/workbook.xml"), so both
// spellings reach the reader.
inline std::string PackageRels(const std::string& mainPart) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"" +
         mainPart + "\"/></Relationships>";
}

// A .docx whose body holds `bodyXml` (w: and mc: prefixes declared); the main part is
// word/document.xml unless named otherwise. `footnotesXml`, when given, is the footnotes part's
// content inside <w:footnotes>.
inline TZipEntries DocxEntries(const std::string& bodyXml, const std::string& mainPart = "word/document.xml",
                               const std::string& footnotesXml = "") {
  // Tests replace entries by position: index 1 is the package relationships and index 2 the main
  // part. Add new entries after these.
  TZipEntries e;
  e.emplace_back("[Content_Types].xml",
                 "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                 "content-types\"/>");
  e.emplace_back("_rels/.rels", PackageRels("/" + mainPart));
  // `bodyXml` is neither checked nor escaped, which lets a test pass markup that is not well
  // formed.
  e.emplace_back(mainPart, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document ") +
                               kWordNsDecl + "><w:body>" + bodyXml + "</w:body></w:document>");
  if (!footnotesXml.empty()) {
    // For "content/main.xml" the folder is "content/" and the relationships go to
    // "content/_rels/main.xml.rels". Without a slash, rfind gives npos and npos + 1 wraps to 0, so
    // the folder is empty and the whole name is kept.
    size_t slash = mainPart.rfind('/');
    std::string folder = mainPart.substr(0, slash + 1);
    e.emplace_back(folder + "_rels/" + mainPart.substr(slash + 1) + ".rels",
                   "<?xml version=\"1.0\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId9\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
                   "Target=\"notes/foot.xml\"/></Relationships>");
    // The target "notes/foot.xml" is relative to the main part's folder, so the entry has to be
    // stored under that same folder.
    e.emplace_back(folder + "notes/foot.xml", std::string("<?xml version=\"1.0\"?><w:footnotes ") +
                                                  kWordNsDecl + ">" + footnotesXml + "</w:footnotes>");
  }
  return e;
}

inline std::string Docx(const std::string& bodyXml) { return MakeZip(DocxEntries(bodyXml)); }

// A paragraph with one run of text.
inline std::string WordParagraph(const std::string& text) {
  // The text goes in as it is, so `&` and `<` must already be written as entities. xml:space keeps
  // spaces at either end significant.
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// The place in the vector given to XlsxEntries decides the workbook order; `Part` only says where
// the sheet is stored, so the two can disagree on purpose.
struct TSheetFixture {
  std::string Name;
  std::string SheetDataXml;  // the content of <sheetData>
  std::string Part;          // e.g. "worksheets/sheet1.xml" (relative to xl/)
  bool Chart = false;        // a chart sheet: listed in the workbook, no cells
};

inline const char* kSheetNsDecl =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// An .xlsx with the sheets in the given order and the shared strings given (each an <si> body).
inline TZipEntries XlsxEntries(const std::vector<TSheetFixture>& sheets,
                               const std::vector<std::string>& shared) {
  TZipEntries e;
  e.emplace_back("_rels/.rels", PackageRels("xl/workbook.xml"));
  std::string book = std::string("<?xml version=\"1.0\"?><workbook ") + kSheetNsDecl + "><sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < sheets.size(); ++i) {
    // Sheet ids run from rId10 upwards and the shared strings use rId99, so up to 89 sheets fit
    // before an id repeats.
    std::string id = "rId" + std::to_string(i + 10);
    book += "<sheet name=\"" + sheets[i].Name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id +
            "\"/>";
    // The relationship type is what marks a chart sheet; its part is still written below with the
    // same worksheet root.
    rels += "<Relationship Id=\"" + id +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
            (sheets[i].Chart ? "chartsheet" : "worksheet") + "\" Target=\"" + sheets[i].Part + "\"/>";
    e.emplace_back("xl/" + sheets[i].Part, std::string("<?xml version=\"1.0\"?><worksheet ") + kSheetNsDecl +
                                               "><sheetData>" + sheets[i].SheetDataXml +
                                               "</sheetData></worksheet>");
  }
  book += "</sheets></workbook>";
  rels +=
      "<Relationship Id=\"rId99\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/></Relationships>";
  // A cell of type "s" refers to these by position from 0, so the order of `shared` matters. Each
  // item is wrapped in <si> here and brings its own <t> or <r> elements.
  std::string sst = std::string("<?xml version=\"1.0\"?><sst ") + kSheetNsDecl + ">";
  for (const std::string& s : shared) sst += "<si>" + s + "</si>";
  sst += "</sst>";
  e.emplace_back("xl/workbook.xml", book);
  e.emplace_back("xl/_rels/workbook.xml.rels", rels);
  e.emplace_back("xl/sharedStrings.xml", sst);
  return e;
}

// A PDF with one page per item, each page showing its lines in Helvetica.
inline std::string MakePdf(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects;
  // Page i is object 4 + 2i and its content 5 + 2i: the second page is object 6 with content 7.
  const size_t firstPage = 4;  // 1 catalog, 2 pages, 3 font, then page and content pairs
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
  // An object's number is its index in `objects` plus one, so the push order has to match the
  // numbers used in the references.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    // The first baseline is at y = 720 on a page 792 high, and each T* moves down by the leading
    // of 18. Lines go into PDF literal strings unescaped, so a backslash or an unpaired
    // parenthesis must arrive escaped.
    std::string content = "BT /F1 14 Tf 72 720 Td 18 TL\n";
    for (const std::string& line : pages[i]) content += "(" + line + ") Tj T*\n";
    content += "ET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(firstPage + 2 * i + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the cross-reference table needs the byte
    // position where "N 0 obj" starts.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space,
    // "n", a space and the newline. Dropping the space before the newline would break the table.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace lodexa::test
