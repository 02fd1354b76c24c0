/*
 * Tests the HTML page that shows the matching lines of search results. Build calls
 * BuildContentsPreview with callbacks in the place of the surrounding program, and returns the
 * outcome, the page and the messages. BodyOf and Sections take the page apart by two fixed HTML
 * strings, so a change to that HTML has to be made here too. A table of small files checks how
 * single lines are written; the other tests cover several files, extraction, size limits,
 * cancelling and aliases.
 */
#include "contents/preview_html.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace lodexa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The part of each file begins with this text, which makes it both an expected string and the
// separator by which Sections splits a page.
const std::string kStyle =
    "<style>.l { background-color: #eeeeee; }.h { color:white; background-color:navy; }</style>"
    "<body topmargin=\"0\">";
const std::string kBodyStart = "<br><span style=\"font-family: Courier New; font-size: 11px;\" >";

// Builds the preview of the files and returns the page without its byte-order mark.
struct Built {
  TPreviewResult Result;
  std::string Page;
  std::vector<std::string> Messages;
};

// The host is taken by value because its Message callback is replaced here; the other callbacks
// stay as the caller gave them.
Built Build(const TempDir& t, const std::vector<std::string>& paths, const TPreviewSettings& settings,
            TPreviewHost host = {}) {
  Built b;
  host.Message = [&](const std::string& m) { b.Messages.push_back(m); };
  std::string out = t / "results.html";
  // A page left by an earlier call in the same folder would otherwise pass for the new one, above
  // all where a test expects no page.
  fs::remove(out);
  b.Result = BuildContentsPreview(paths, settings, host, out);
  if (b.Result.Written) {
    std::string file = ReadFile(out);
    EXPECT_EQ(file.rfind("\xEF\xBB\xBF", 0), 0u);
    b.Page = file.substr(3);
  }
  return b;
}

// The body of a page with one section: the HTML lines after the header, without the final CR LF.
std::string BodyOf(const std::string& page) {
  // Everything from the first body start to the end is returned, so this suits only a page, or a
  // piece cut by Sections, that holds one section. If something is missing the page itself is the
  // answer and shows up in the failed comparison.
  size_t at = page.find(kBodyStart);
  if (at == std::string::npos || !EndsWith(page, "\r\n")) return "<no body in " + page + ">";
  return page.substr(at + kBodyStart.size(), page.size() - at - kBodyStart.size() - 2);
}

std::vector<std::string> Sections(const std::string& page) {
  std::vector<std::string> v;
  for (size_t at = page.find(kStyle); at != std::string::npos;) {
    size_t next = page.find(kStyle, at + 1);
    v.push_back(page.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return v;
}

TEST(Preview, OneSectionExactly) {
  TempDir t;
  WriteFile(t / "a.txt", "no\nabxab\n");
  TPreviewSettings s;
  s.Text = "ab";
  // The line "no" has no match and is left out, while both occurrences in "abxab" are marked. The
  // two "--" fields of the header belong to options that are off.
  Built b = Build(t, {t / "a.txt"}, s);
  ASSERT_TRUE(b.Result.Written);
  EXPECT_EQ(
      b.Page,
      kStyle + "<span style=\"font-family: Courier New; font-size: 11px; color:black;\"><u>" + (t / "a.txt") +
          "</u></span>&nbsp;"
          "<span style=\"font-family: Courier New; font-size: 11px; background-color:blue; color:white\">ab"
          "</span>&nbsp;"
          "<span style=\"font-family: Courier New; font-size: 11px; background-color:green; color:white\">--"
          "</span>&nbsp;"
          "<span style=\"font-family: Courier New; font-size: 11px; background-color:red; color:white\">--"
          "</span>&nbsp;" +
          kBodyStart + "<span class=l><span class=h>ab</span>x<span class=h>ab</span></span><br>\r\n");

  s.RegularExpression = true;
  s.CaseSensitive = true;
  s.Text = "a<b";
  s.Options.ShowHeader = true;
  WriteFile(t / "a.txt", "x");
  std::string page = Build(t, {t / "a.txt"}, s).Page;
  EXPECT_NE(page.find(">a&lt;b</span>&nbsp;"), std::string::npos) << page;
  EXPECT_NE(page.find(">Reg.Expr.</span>&nbsp;"), std::string::npos);
  EXPECT_NE(page.find(">case sensitive</span>&nbsp;"), std::string::npos);
  // The page ends in "no results" followed by CR CR LF. BodyOf takes off the last CR LF, so one CR
  // remains.
  EXPECT_EQ(BodyOf(page), "no results\r");
}

struct LineCase {
  const char* Name;
  std::string Content;
  std::string Text;
  bool Regex, Case, Words;
  TPreviewOptions Options;
  std::string Aliases;
  std::string Body;  // the HTML lines joined with CR LF
};

TPreviewOptions Opt(bool all, bool context, bool name, bool number) {
  TPreviewOptions o;
  o.ShowAllLines = all;
  o.ShowPrevNextLine = context;
  o.ShowFilename = name;
  o.ShowLineNumber = number;
  return o;
}

TEST(Preview, Lines) {
  // With no switch on, lines without a match are left out. A search text of a single character or
  // only blanks is the exception: it shows every line and marks nothing.
  const TPreviewOptions none = Opt(false, false, false, false);
  const TPreviewOptions all = Opt(true, false, false, false);
  // The first opens a line with a match, the second an occurrence in it, and e closes either. A
  // line that ends in an occurrence therefore ends in two of them.
  const std::string l = "<span class=l>", h = "<span class=h>", e = "</span>";
  // Some rows need a closer look. The expression \d+ takes as little as it can, so 22 is marked as
  // two single digits. In "x- bb bb" the second " bb" follows a letter and still counts, as the
  // rest after an occurrence is judged like a new line. The Kelvin sign folds to k but has three
  // bytes, so the marks must follow the file's bytes, not the length of the search text. Aliases
  // are applied after the search: the line "colour" is not shown, although it would read "color".
  const LineCase cases[] = {
      {"escaped text", "<a & b>\n", "zz", false, false, false, all, "", "&lt;a &amp; b&gt;<br>"},
      {"blanks", "a   b  c\n", "zz", false, false, false, all, "", "a &nbsp; b &nbsp;c<br>"},
      {"line numbers", "x\ncat\n", "cat", false, false, false, Opt(false, false, false, true), "",
       "2&gt; " + l + h + "cat" + e + e + "<br>"},
      {"one character shows every line", "a\nb\n", "a", false, false, false, none, "", "a<br>\r\nb<br>"},
      {"blank-only text shows every line", "a\n", "  ", false, false, false, none, "", "a<br>"},
      {"every letter folds",
       "\xEF\xBB\xBF"
       "AB\nÉé\n",
       "éé", false, false, false, none, "", l + h + "Éé" + e + e + "<br>"},
      {"UTF-8 without a mark", "caf\xC3\xA9 noir\n", "CAFÉ", false, false, false, none, "",
       l + h + "café" + e + " noir" + e + "<br>"},
      {"Latin-1", "caf\xE9 noir\n", "CAFÉ", false, false, false, none, "", l + h + "café" + e + " noir" + e + "<br>"},
      {"a folded letter of another length", "5 \xE2\x84\xAA.\n", "5 k", false, false, false, none, "",
       l + h + "5 \xE2\x84\xAA" + e + "." + e + "<br>"},
      {"whole words of every script", "Einführung EINF\n", "einf", false, false, true, none, "",
       l + "Einführung " + h + "EINF" + e + e + "<br>"},
      {"case kept in the display", "xAbY\n", "ab", false, false, false, none, "",
       l + "x" + h + "Ab" + e + "Y" + e + "<br>"},
      {"case sensitive", "AB ab\n", "ab", false, true, false, none, "",
       l + "AB " + h + "ab" + e + e + "<br>"},
      {"whole words", "cat concat (cat).\n", "cat", false, false, true, none, "",
       l + h + "cat" + e + " concat (" + h + "cat" + e + ")." + e + "<br>"},
      {"whole words after wide characters", "\xEF\xBB\xBF\xF0\x9F\x98\x80 é cat\n", "cat", false, false, true,
       none, "", l + "\xF0\x9F\x98\x80 é " + h + "cat" + e + e + "<br>"},
      {"whole words: the rest of the line stands alone", "x- bb bb\n", " bb", false, false, true, none, "",
       l + "x-" + h + " bb" + e + h + " bb" + e + e + "<br>"},
      {"expression, lazy", "a1b22\nxyz\n", "\\d+", true, false, false, none, "",
       l + "a" + h + "1" + e + "b" + h + "2" + e + h + "2" + e + e + "<br>"},
      {"expression, every line", "a1\nxyz\n", "\\d", true, false, false, all, "",
       l + "a" + h + "1" + e + e + "<br>\r\nxyz<br>"},
      {"expression folds every letter", "\xEF\xBB\xBFÉ\n", "é", true, false, false, none, "",
       l + h + "É" + e + e + "<br>"},
      {"previous and next lines", "1\n2 cat\n3\n4 cat\n5\n", "cat", false, false, false,
       Opt(false, true, false, true), "",
       "1&gt; 1<br>\r\n2&gt; " + l + "2 " + h + "cat" + e + e + "<br>\r\n3&gt; 3<br>\r\n4&gt; " + l + "4 " +
           h + "cat" + e + e + "<br>\r\n5&gt; 5<br>"},
      {"no context at the ends", "cat\nx\n", "cat", false, false, false, Opt(false, true, false, false), "",
       l + h + "cat" + e + e + "<br>\r\nx<br>"},
      {"aliases change only the display", "colour\nmy colour color\n", "color", false, false, false, none,
       "colour>>>color\r\nbad line\r\na>>>b>>>c\r\n", l + "my color " + h + "color" + e + e + "<br>"},
      {"file bytes never pass for marks", "x\x01y cat\x02\n", "cat", false, false, false, none, "",
       l + "x\xEF\xBF\xBDy " + h + "cat" + e + "\xEF\xBF\xBD" + e + "<br>"},
  };
  for (const LineCase& c : cases) {
    TempDir t;
    WriteFile(t / "f.txt", c.Content);
    TPreviewSettings s;
    s.Text = c.Text;
    s.RegularExpression = c.Regex;
    s.CaseSensitive = c.Case;
    s.WholeWords = c.Words;
    s.Options = c.Options;
    s.AliasesSetting = c.Aliases;
    Built b = Build(t, {t / "f.txt"}, s);
    ASSERT_TRUE(b.Result.Written) << c.Name;
    EXPECT_EQ(BodyOf(b.Page), c.Body) << c.Name;
  }
}

TEST(Preview, NamePrefixAndHeaderAreText) {
  TempDir t;
  // The angle brackets and the ampersand are legal in a file name but would act as HTML, so they
  // have to be escaped in the header and in the prefix of a line.
  const std::string path = t / "<b>&x.txt";
  WriteFile(path, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve cat\n");
  TPreviewSettings s;
  s.Text = "cat";
  s.Options = Opt(false, false, true, true);
  Built b = Build(t, {path}, s);
  const std::string shown = t / "&lt;b&gt;&amp;x.txt";
  EXPECT_NE(b.Page.find("<u>" + shown + "</u>"), std::string::npos) << b.Page;
  EXPECT_EQ(BodyOf(b.Page), shown + ": 12&gt; <span class=l>twelve <span class=h>cat</span></span><br>");
}

TEST(Preview, SectionsOfSeveralFiles) {
  TempDir t;
  WriteFile(t / "b.txt", "cat\n");
  WriteFile(t / "c.txt", "a cat\n");
  WriteFile(t / "doc.pdf", "cat\n");
  WriteFile(t / "bin.dat", std::string("MZ\0\0cat", 7));
  // Opening a pipe for reading normally waits for a writer. There is none here, so the preview
  // would hang if it opened the pipe like an ordinary file.
  ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0600), 0);  // cannot be read as a file
  TPreviewSettings s;
  s.Text = "cat";
  std::vector<size_t> progress;
  TPreviewHost host;
  // Position and total are packed into one number: 26 is the second of six. Position 1, the
  // missing file, is not told, but the binary file and the pipe are.
  host.Progress = [&](size_t k, size_t n) { progress.push_back(k * 10 + n); };
  Built b =
      Build(t, {t / "gone.txt", t / "b.txt", t / "bin.dat", t / "pipe", t / "c.txt", t / "doc.pdf"}, s, host);
  ASSERT_TRUE(b.Result.Written);
  std::vector<std::string> sections = Sections(b.Page);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(b.Result.Sections, 3u);
  // Each section after the first result's position starts with a rule, directly followed by the name.
  EXPECT_EQ(sections[0].rfind(kStyle + "<hr><span", 0), 0u) << sections[0];
  EXPECT_NE(sections[0].find(t / "b.txt"), std::string::npos);
  EXPECT_NE(sections[1].find(t / "c.txt"), std::string::npos);
  EXPECT_EQ(BodyOf(sections[2]), "pdf preview is disabled");
  EXPECT_EQ(b.Messages, (std::vector<std::string>{"skipping binary file: " + (t / "bin.dat"),
                                                  "skipping locked file: " + (t / "pipe")}));
  EXPECT_EQ(progress, (std::vector<size_t>{26, 36, 46, 56, 66}));

  // Searching PDFs: the file is read like any other; binary files are read as such.
  s.SearchPdf = true;
  s.SearchBinary = true;
  s.Options.ShowHeader = false;
  b = Build(t, {t / "doc.pdf", t / "bin.dat"}, s);
  sections = Sections(b.Page);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0], kStyle + kBodyStart + "<span class=l><span class=h>cat</span></span><br>\r\n");
  EXPECT_EQ(sections[1].rfind(kStyle + kBodyStart, 0), 0u) << "no header, no rule";
  EXPECT_TRUE(b.Messages.empty());
}

TEST(Preview, NothingToShow) {
  TempDir t;
  WriteFile(t / "a.txt", "x\n");
  TPreviewSettings s;
  s.Text = "(";
  s.RegularExpression = true;
  // An unclosed bracket is not a valid expression, so there is nothing to search for and the
  // preview is hidden.
  Built b = Build(t, {t / "a.txt"}, s);
  EXPECT_TRUE(b.Result.Hidden);
  EXPECT_FALSE(fs::exists(t / "results.html"));
  // As plain text the same bracket can be searched for; now the preview is hidden because the only
  // result does not exist.
  s.RegularExpression = false;
  b = Build(t, {t / "gone.txt"}, s);
  EXPECT_TRUE(b.Result.Hidden);
  // A result that exists but gives no section (binary): no page.
  WriteFile(t / "bin.dat", std::string("MZ\0\0", 4));
  b = Build(t, {t / "bin.dat"}, s);
  EXPECT_FALSE(b.Result.Hidden);
  EXPECT_FALSE(b.Result.Written);
  EXPECT_FALSE(fs::exists(t / "results.html"));
}

TEST(Preview, TextOfDocumentsThroughExtraction) {
  TempDir t;
  WriteFile(t / "song.mp3", std::string("ID3\x03\0\0\0\0\0\0", 10));
  WriteFile(t / "letter.doc", "raw");
  WriteFile(t / "other.txt", "cat\n");
  TPreviewSettings s;
  s.Text = "cat";
  TPreviewHost host;
  // Three outcomes of an extractor: a separate text file, an exception, and the unchanged path of
  // a file that needs no conversion. The exception costs only that file its section, so three
  // results give two sections.
  host.ExtractText = [&](const std::string& p) -> std::string {
    if (EndsWith(p, ".mp3")) {
      WriteFile(t / "song.temp.txt", "title: black cat\n");
      return t / "song.temp.txt";
    }
    if (EndsWith(p, ".doc")) throw std::runtime_error("converter failed");
    return p;
  };
  Built b = Build(t, {t / "song.mp3", t / "letter.doc", t / "other.txt"}, s, host);
  std::vector<std::string> sections = Sections(b.Page);
  ASSERT_EQ(sections.size(), 2u);
  // The section shows the result's own name and the extracted text.
  EXPECT_NE(sections[0].find("<u>" + (t / "song.mp3") + "</u>"), std::string::npos);
  EXPECT_EQ(BodyOf(sections[0]), "<span class=l>title: black <span class=h>cat</span></span><br>");
  EXPECT_FALSE(fs::exists(t / "song.temp.txt")) << "temporary tag text removed";
  // The extractor returned this path unchanged, so it is the user's own file and must not be
  // removed like the temporary text.
  EXPECT_TRUE(fs::exists(t / "other.txt"));
}

TEST(Preview, StopsAfterTenThousandLines) {
  TempDir t;
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + " cat\n";
  WriteFile(t / "big.txt", text);
  TPreviewSettings s;
  s.Text = "cat";
  Built b = Build(t, {t / "big.txt"}, s);
  std::vector<std::string> lines = SplitX(BodyOf(b.Page), "\r\n");
  ASSERT_GT(lines.size(), 10002u);
  EXPECT_LT(lines.size(), 12000u) << "reading stops at the first block after 10,000 lines";
  EXPECT_EQ(lines.back(), "<br><font color=gray>displaying only first 10000 lines</font><br><br>");
  // The last entry is the notice, so size - 2 is the index of the last line shown. The file
  // numbers its lines from 0, so that index must also be the number in the line's text.
  EXPECT_EQ(lines[lines.size() - 2],
            "<span class=l>line " + std::to_string(lines.size() - 2) + " <span class=h>cat</span></span><br>")
      << "every line up to the limit, in order";
}

TEST(Preview, CutDisplayedLine) {
  struct Case {
    std::string Line;
    size_t Cap;
    std::string Expected;
  };
  const std::string note7 = " [... 7 more bytes of this line not shown]";
  // Only a line longer than the cap is cut: ten bytes at a cap of 10 stay whole. In the row with
  // the two-byte character the cap falls between its bytes, so the cut moves back to 9 and leaves
  // 2 + 5 = 7 bytes. In the last row the cap of 6 covers two marks and "abcd"; the 6 bytes
  // reported are "efghij", without the end marks, which are put back.
  const std::vector<Case> cases = {
      {"short", 10, "short"},
      {"0123456789", 10, "0123456789"},
      {"0123456789abcdefg", 10, "0123456789" + note7},
      // Not inside a character: "\xC3\xA9" (e-acute) starting at byte 9 is left out whole.
      {"012345678\xC3\xA9" "abcde", 10, "012345678 [... 7 more bytes of this line not shown]"},
      // A cut inside an occurrence closes it; a cut inside a matching line keeps its end mark.
      {std::string(1, kMarkStartLn) + "ab" + kMarkStart + "cdefghij" + kMarkEnd + kMarkEndLn, 6,
       std::string(1, kMarkStartLn) + "ab" + kMarkStart + "cd" + kMarkEnd +
           " [... 6 more bytes of this line not shown]" + kMarkEndLn},
  };
  for (const Case& c : cases) {
    std::string line = c.Line;
    CutDisplayedLine(line, c.Cap);
    EXPECT_EQ(line, c.Expected) << c.Line;
  }
}

// A file of one huge line, and one of many long lines: the page holds the lines as cut, and stops
// growing at the size limit, so its memory follows what is shown, not the file.
TEST(Preview, LongLinesAreCutAndThePageIsBounded) {
  TempDir t;
  WriteFile(t / "one.txt", "cat" + std::string(3 << 20, 'x') + "\n");
  std::string many;
  const std::string longLine = "cat " + std::string(30000, 'y') + "\n";
  for (int i = 0; i < 2000; ++i) many += longLine;
  WriteFile(t / "many.txt", many);
  TPreviewSettings s;
  s.Text = "cat";
  Built one = Build(t, {t / "one.txt"}, s);
  std::vector<std::string> lines = SplitX(BodyOf(one.Page), "\r\n");
  ASSERT_FALSE(lines.empty());
  // The cap counts the line as marked: its first 6 bytes are "cat" and three marks.
  EXPECT_EQ(lines[0], "<span class=l><span class=h>cat</span>" + std::string(kPreviewMaxLineBytes - 6, 'x') +
                          " [... " + std::to_string((3 << 20) + 6 - kPreviewMaxLineBytes) +
                          " more bytes of this line not shown]</span><br>");
  Built two = Build(t, {t / "many.txt"}, s);
  // The limit is not exact to the byte: two cut lines of room are allowed for the line that
  // reaches it, the header and the notice.
  EXPECT_LT(two.Page.size(), kPreviewMaxSectionBytes + 2 * kPreviewMaxLineBytes);
  std::vector<std::string> manyLines = SplitX(BodyOf(two.Page), "\r\n");
  ASSERT_GT(manyLines.size(), 100u);
  EXPECT_EQ(manyLines.back(), "<br><font color=gray>displaying only the first " +
                                  std::to_string(manyLines.size() - 1) +
                                  " lines (size limit of one file's part)</font><br><br>");
}

TEST(Preview, CancelAndSelectionChange) {
  TempDir t;
  WriteFile(t / "a.txt", "cat 1\ncat 2\ncat 3\n");
  WriteFile(t / "b.txt", "cat\n");
  TPreviewSettings s;
  s.Text = "cat";
  int asked = 0;
  TPreviewHost host;
  host.Cancelled = [&] { return ++asked > 3; };  // the file check, lines 1 and 2, then cancel at line 3
  Built b = Build(t, {t / "a.txt", t / "b.txt"}, s, host);
  EXPECT_TRUE(b.Result.Cancelled);
  std::vector<std::string> sections = Sections(b.Page);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(BodyOf(sections[0]),
            "<span class=l><span class=h>cat</span> 1</span><br>\r\n<span class=l><span class=h>cat</span> "
            "2</span><br>\r\n<br><font color=red>Cancel pressed</font>");

  int checks = 0;
  // Clears all callbacks. The Cancelled of the run above would go on answering true and end this
  // run as well.
  host = {};
  // The first question is answered no and the second yes, which lets one section through. Stopped
  // tells this apart from a cancel.
  host.SelectionChanged = [&] { return ++checks > 1; };
  b = Build(t, {t / "b.txt", t / "a.txt"}, s, host);
  EXPECT_TRUE(b.Result.Stopped);
  EXPECT_EQ(Sections(b.Page).size(), 1u);

  // Options are read again before each file.
  int refreshed = 0;
  host = {};
  // True at the second call only. The same file is given twice, so the line number in the second
  // section can only come from the changed setting.
  host.Refresh = [&](TPreviewSettings& settings) { settings.Options.ShowLineNumber = ++refreshed == 2; };
  b = Build(t, {t / "b.txt", t / "b.txt"}, s, host);
  sections = Sections(b.Page);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(BodyOf(sections[0]), "<span class=l><span class=h>cat</span></span><br>");
  EXPECT_EQ(BodyOf(sections[1]), "1&gt; <span class=l><span class=h>cat</span></span><br>");
}

TEST(Preview, Aliases) {
  std::vector<TSearchContentsAliasesAr> a =
      CreateSearchContentsAliases(" colour >>> color \nx>>>y>>>z\nnone\n>>>\n");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].From, "colour");
  EXPECT_EQ(a[0].To, "color");
  EXPECT_EQ(a[1].From, "");
  TPreviewSettings s;
  s.AliasesSetting = "a>>>b\r\nb>>>c";
  TContentsPreview p(s, {});
  // The first alias turns "a b" into "b b" and the second makes that "c c"; in the other order the
  // result would be "b c".
  EXPECT_EQ(p.LineStr("a b"), "c c") << "applied in list order";
  // The ampersand is escaped like the angle brackets, so text that looks like an HTML entity is
  // displayed as it stands in the file. When done in separate steps it has to come first, or the
  // ampersands brought in by the others would be escaped again.
  EXPECT_EQ(StripHtmlTags("&lt;<>"), "&amp;lt;&lt;&gt;");
}

}  // namespace
}  // namespace lodexa
