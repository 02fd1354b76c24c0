/*
 * Checks the text and the status that the .docx and .xlsx readers give for packages built in
 * memory. The fixtures produce entry lists, a test may alter an entry, MakeZip turns the list into
 * bytes, and the readers write into a string sink that is compared with exact text. Damaged input
 * is made by editing either the entries before packing or the archive bytes after it. The limits
 * test lowers the limits step by step on one shared object, so its checks depend on their order.
 */
#include "contents/extract_office.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contents/extract_fixtures.h"

namespace lodexa {
namespace {

using test::WordParagraph;

// The status is checked with EXPECT, not ASSERT, so the text gathered so far is returned even when
// the status differs. Failure cases pass the expected status and may ignore the text.
std::string DocxText(const std::string& bytes, TOfficeStatus expected = TOfficeStatus::Ok,
                     const TOfficeLimits& limits = {}) {
  TStringSink sink;
  EXPECT_EQ(DocxBytesToText(bytes.data(), bytes.size(), sink, limits), expected);
  return sink.Text;
}

std::string XlsxText(const std::string& bytes, TOfficeStatus expected = TOfficeStatus::Ok,
                     const TOfficeLimits& limits = {}) {
  TStringSink sink;
  EXPECT_EQ(XlsxBytesToText(bytes.data(), bytes.size(), sink, limits), expected);
  return sink.Text;
}

// One body holds many constructs, so that the line ends between neighbouring paragraphs and tables
// are checked too.
TEST(DocxText, ParagraphsRunsTablesAndRevisions) {
  std::string body =
      "<w:p><w:r><w:t>Hello </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>world</w:t></w:r></w:p>"
      // a tab stop definition is not a tab; a tab and a break inside a run are
      "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
      "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:noBreakHyphen/><w:t>d</w:t></w:r></w:p>"
      "<w:p/>"
      "<w:tbl><w:tr>"
      "<w:tc><w:p><w:r><w:t>r1c1</w:t></w:r></w:p><w:p><w:r><w:t>more</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p/></w:tc>"
      "<w:tc><w:p><w:r><w:t>r1c3</w:t></w:r></w:p></w:tc>"
      "</w:tr><w:tr><w:tc><w:p><w:r><w:t>r2c1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      // tracked changes: deleted text and field codes are not the document's text
      "<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins><w:r><w:t>new</w:t></w:r></w:ins>"
      "<w:r><w:instrText> PAGE </w:instrText></w:r></w:p>"
      // alternate content: the choice, not the fallback copy
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>choice</w:t></mc:Choice>"
      "<mc:Fallback><w:t>fallback</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>" +
      WordParagraph("a &amp; b &lt;c&gt; na\xC3\xAFve \xE6\x9D\xB1\xE4\xBA\xAC");
  // Inside a run, w:br becomes a line end and w:noBreakHyphen a plain "-". The empty paragraph
  // gives a blank line. In the table, cells are parted by tabs and a row ends with one line end:
  // "more", an empty cell and "r1c3" give "more\t\tr1c3", while the two paragraphs of the first
  // cell stay on separate lines.
  EXPECT_EQ(DocxText(test::Docx(body)),
            "Hello world\r\n"
            "a\tb\r\nc-d\r\n"
            "\r\n"
            "r1c1\r\nmore\t\tr1c3\r\n"
            "r2c1\r\n"
            "new\r\n"
            "choice\r\n"
            "a & b <c> na\xC3\xAFve \xE6\x9D\xB1\xE4\xBA\xAC\r\n");
}

// The main part is not at its usual path, so it can be found only by following _rels/.rels. The
// footnotes then depend on the main part's own relationships, with a target relative to
// "content/", and their text comes after the body.
TEST(DocxText, MainPartFromTheRelationshipsThenFootnotes) {
  test::TZipEntries e =
      test::DocxEntries(WordParagraph("Body text"), "content/main.xml",
                        "<w:footnote w:id=\"1\">" + WordParagraph("Note text") + "</w:footnote>");
  EXPECT_EQ(DocxText(test::MakeZip(e)), "Body text\r\nNote text\r\n");
}

TEST(XlsxText, SheetsInWorkbookOrderWithTheirCells) {
  std::vector<std::string> shared = {
      "<t>plain</t>",
      "<r><t>rich</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> text</t></r><rPh sb=\"0\" "
      "eb=\"1\"><t>PH</t></rPh>",
      "<t>tab\there</t>",
      "<t>say \"hi\"</t>",
  };
  // Row 2 is absent, B3 stands before A3, and C5 has a style but no value. These check that
  // position comes from the cell references, not from the order in the XML.
  std::string first =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\"><v>3.1400000000000001</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c><c r=\"A3\" t=\"b\"><v>1</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>inline</t></is></c><c r=\"B4\" "
      "t=\"e\"><v>#DIV/0!</v></c>"
      "<c r=\"C4\"><f>A1*1E20</f><v>1E+20</v></c><c r=\"D4\" t=\"str\"><f>A1</f><v>formula text</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>2</v></c><c r=\"B5\" t=\"s\"><v>3</v></c><c r=\"C5\" "
      "s=\"1\"/></row>";
  std::string second = "<row r=\"2\"><c r=\"B2\"><v>-0.5</v></c></row>";
  // The workbook lists "First" (stored as sheet2.xml) before a chart sheet and "Second".
  std::vector<test::TSheetFixture> sheets = {{"First", first, "worksheets/sheet2.xml"},
                                             {"Chart", "", "chartsheets/sheet1.xml", true},
                                             {"Second", second, "worksheets/sheet1.xml"}};
  // C1 with no B1 gives two tabs, and the missing row 2 a blank line. The phonetic text "PH" is
  // left out, 3.1400000000000001 is printed as 3.14, and a cell holding a tab or quotes is quoted
  // with its quotes doubled. The empty C5 adds no tab at the end. The chart sheet takes no number,
  // so "Second" is sheet 1.
  EXPECT_EQ(XlsxText(test::MakeZip(test::XlsxEntries(sheets, shared))),
            "sheet: 0\r\n\r\n"
            "plain\t\t3.14\r\n"
            "\r\n"
            "TRUE\trich text\r\n"
            "inline\t#DIV/0!\t1E+20\tformula text\r\n"
            "\"tab\there\"\t\"say \"\"hi\"\"\"\r\n"
            "\r\n"
            "sheet: 1\r\n\r\n"
            "\r\n"
            "\t-0.5\r\n"
            "\r\n");
}

// Changes one byte pattern everywhere in the archive's bytes.
std::string SetZipFlag(std::string zip, const std::string& signature, size_t flagOffset, char bit) {
  // `flagOffset` counts from the start of the signature. The bit is added with OR, so flags
  // already set in the header stay.
  for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1))
    zip[at + flagOffset] = char(zip[at + flagOffset] | bit);
  return zip;
}

TEST(OfficeText, BadDocumentsFailCleanly) {
  const std::string good = test::Docx(WordParagraph("text"));
  // Eight signature bytes filled up with zeros to 4096 bytes.
  std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4088, '\0');
  // The "encrypted" flag on every entry, as a password-protected zip has it.
  std::string encrypted = SetZipFlag(SetZipFlag(good, "PK\x03\x04", 6, 1), "PK\x01\x02", 8, 1);
  test::TZipEntries missingMain = test::DocxEntries(WordParagraph("x"));
  // Index 1 is _rels/.rels. It now points to a part the archive does not hold, while the old main
  // part is still there under its usual name and must not be used instead.
  missingMain[1].second = test::PackageRels("word/elsewhere.xml");
  test::TZipEntries entities = test::DocxEntries("");
  // Index 2 is the main part. Expanded, &b; is 60 characters and the whole text 180, so the
  // refusal comes from the document type and not from size.
  entities[2].second =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
      "<w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
      "<w:t>&b;&b;&b;</w:t></w:r></w:p></w:body></w:document>";
  // The fixture still adds the closing body and document tags, so the parser meets </w:body> while
  // w:t, w:r and w:p are open.
  test::TZipEntries unclosed = test::DocxEntries("<w:p><w:r><w:t>open");

  struct Case {
    const char* What;
    std::string Bytes;
    TOfficeStatus Expected;
  };
  std::vector<Case> cases = {
      {"not a zip", "plain text, not an archive", TOfficeStatus::NotAnArchive},
      {"password-protected Office file (a compound file)", ole, TOfficeStatus::NotAnArchive},
      {"encrypted entries", encrypted, TOfficeStatus::Encrypted},
      {"main part missing", test::MakeZip(missingMain), TOfficeStatus::Malformed},
      {"document type with entities", test::MakeZip(entities), TOfficeStatus::Malformed},
      {"unclosed XML", test::MakeZip(unclosed), TOfficeStatus::Malformed},
      {"truncated archive", good.substr(0, good.size() / 2), TOfficeStatus::NotAnArchive},
  };
  for (const Case& c : cases) {
    TStringSink sink;
    // Both readers get the same bytes, although the packages are Word ones: these failures must
    // give the same status whichever reader is asked.
    EXPECT_EQ(DocxBytesToText(c.Bytes.data(), c.Bytes.size(), sink), c.Expected) << c.What;
    EXPECT_EQ(XlsxBytesToText(c.Bytes.data(), c.Bytes.size(), sink), c.Expected) << c.What;
  }
}

TEST(OfficeText, LimitsTurnAwayBombs) {
  // Set low so that small inputs can cross them. Each block below is built to cross one particular
  // limit.
  TOfficeLimits limits;
  limits.MaxXmlBytes = 64 << 10;
  limits.MaxTextBytes = 256 << 10;
  limits.MaxEntries = 20;

  // 4 MiB of markup that packs into a few kilobytes.
  std::string body;
  for (int i = 0; i < 40000; ++i)
    body += "<w:p><w:r><w:t>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</w:t></w:r></w:p>";
  const std::string bomb = test::Docx(body);
  // The packed file is smaller than MaxXmlBytes, so TooLarge has to come from the unpacked size.
  // ASSERT stops the test here, as the checks below would mean nothing otherwise.
  ASSERT_LT(bomb.size(), 64u << 10);
  DocxText(bomb, TOfficeStatus::TooLarge, limits);

  // The same with the sizes in the archive claiming 100 bytes: what is unpacked still counts.
  std::string lying = bomb;
  for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
    // The unpacked size is at byte 22 of a local header and byte 24 of a central one; the entry
    // name starts at byte 30 or 46. The third signature byte tells the two apart, and only the
    // entry named word/document.xml is changed.
    size_t sizeOffset = sig[2] == 3 ? 22 : 24;
    for (size_t at = lying.find(sig); at != std::string::npos; at = lying.find(sig, at + 1))
      if (lying.compare(at + (sig[2] == 3 ? 30 : 46), 17, "word/document.xml") == 0)
        lying.replace(at + sizeOffset, 4, std::string("\x64\0\0\0", 4));
  }
  // Either status will do, since the false size may be noticed before or after the limit is
  // reached. What must hold is that the sink never receives more than MaxTextBytes.
  TStringSink sink;
  TOfficeStatus s = DocxBytesToText(lying.data(), lying.size(), sink, limits);
  EXPECT_TRUE(s == TOfficeStatus::TooLarge || s == TOfficeStatus::Malformed) << OfficeStatusText(s);
  EXPECT_LE(sink.Text.size(), size_t(limits.MaxTextBytes));

  // Small markup, large text: one long shared string in many cells.
  std::string rows;
  // Each row is at most 40 bytes of markup, about 16 KB together, so MaxXmlBytes is not reached.
  // The text is 400 times 1002 bytes, over 256 KiB but under 1 MiB.
  for (int r = 1; r <= 400; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
  std::string amplified = test::MakeZip(
      test::XlsxEntries({{"S", rows, "worksheets/sheet1.xml"}}, {"<t>" + std::string(1000, 'x') + "</t>"}));
  XlsxText(amplified, TOfficeStatus::TooLarge, limits);
  limits.MaxTextBytes = 1 << 20;
  // The 14 extra bytes are "sheet: 0" with two line ends (12) and the line end after the sheet
  // (2).
  EXPECT_EQ(XlsxText(amplified, TOfficeStatus::Ok, limits).size(), 400u * 1002u + 14u);

  // A huge row number or column is not padded out.
  std::string far = test::MakeZip(
      test::XlsxEntries({{"S", "<row r=\"2000000\"><c><v>1</v></c></row>", "worksheets/sheet1.xml"}}, {}));
  // Padding would take 1999999 line ends, about 4 MB, and end as TooLarge. Malformed shows that
  // the row number itself is refused.
  XlsxText(far, TOfficeStatus::Malformed, limits);

  // Three entries plus 30 make 33, above the limit of 20, while their sizes stay tiny, so only the
  // count can be the cause.
  test::TZipEntries many = test::DocxEntries(WordParagraph("x"));
  for (int i = 0; i < 30; ++i) many.emplace_back("media/pad" + std::to_string(i), "x");
  DocxText(test::MakeZip(many), TOfficeStatus::TooLarge, limits);
}

}  // namespace
}  // namespace lodexa
