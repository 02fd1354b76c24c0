/*
 * Tests how documents and audio tags are turned into text files, and the searches that read those
 * texts. The fixture points the cache and runtime folders into a temporary folder, so a test
 * starts without cached text and leaves the user's cache alone. Apart from one test that needs the
 * real pdftotext, the external converters are small shell scripts named in the options; some
 * record their arguments or runs in a file that the test reads back. ConvertToText returns a path,
 * so tests compare that path or read the file behind it. The last tests run the walk and the
 * contents search together, then the command line program as a child process.
 */
#include "contents/extract_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "contents/extract_fixtures.h"
#include "contents/stream_lines.h"
#include "contents/thread_search_contents.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

using namespace std::string_literals;

// The UTF-8 byte order mark. Texts taken from a converter's standard output or read in-process
// start with it; the file that pdftotext writes itself does not, so the expected texts below
// differ.
const std::string kBom = "\xEF\xBB\xBF";

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void SetMtime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

time_t Mtime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Tag bytes as the tests of the tag readers build them, kept small here.
std::string Id3v2Title(const std::string& title) {
  std::string content = "\0"s + title;
  // The three zeros and one low byte of each size limit this to short titles: the tag size uses
  // seven bits per byte, so it has to stay below 128. For "From v2" the content is 8 bytes with
  // its encoding byte, and the 10-byte frame header makes the frame 18.
  std::string frame = "TIT2"s + '\0' + '\0' + '\0' + char(content.size()) + "\0\0"s + content;
  return "ID3\x03\0\0"s + '\0' + '\0' + '\0' + char(frame.size()) + frame;
}
// An ID3v1 tag is the last 128 bytes of a file: 3 for TAG, 30 for the title, 94 zeros for other
// fields and one genre byte. Padding first and then cutting to 30 gives short and long titles the
// same width.
std::string Id3v1Title(const std::string& title) {
  std::string tag = "TAG" + (title + std::string(30, '\0')).substr(0, 30) + std::string(94, '\0');
  return tag + '\xFF';
}

// Each test gets its own cache and temporary folders (through the XDG variables) and a folder of
// documents.
class ExtractText : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* v = getenv(name);
      // The byte 1 stands for a variable that was not set. An empty value is a different state,
      // and TearDown has to bring back the right one.
      saved_.emplace_back(name, v ? std::string(v) : std::string("\x01"));
    }
    test::MakeDirs(t_ / "run");
    chmod((t_ / "run").c_str(), 0700);
    setenv("XDG_CACHE_HOME", (t_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (t_ / "run").c_str(), 1);
    docs_ = t_ / "docs";
    test::MakeDirs(docs_);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value == "\x01")
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }

  TExtractOptions Options(bool pdf = true, bool office = true) {
    TExtractOptions o;
    o.PdfText = pdf;
    o.OfficeText = office;
    return o;
  }

  // An executable shell script standing in for a converter.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = t_ / ("bin/" + name);
    test::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string Doc(const std::string& name, const std::string& bytes) {
    std::string path = docs_ + "/" + name;
    test::WriteFile(path, bytes);
    return path;
  }

  test::TempDir t_;
  std::string docs_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// A returned path equal to the input means that the file was not converted. That holds for plain
// text, for a folder, and for a document whose kind is switched off in the options.
TEST_F(ExtractText, WhichFilesAreConverted) {
  const std::string docx = Doc("a.docx", test::Docx(test::WordParagraph("x")));
  const std::string pdf = Doc("a.pdf", "%PDF-1.4");
  const std::string txt = Doc("a.txt", "text");
  const std::string mp3 = Doc("a.MP3", Id3v1Title("t"));
  EXPECT_EQ(ConvertToText(txt, Options()), txt);
  EXPECT_EQ(ConvertToText(pdf, Options(false, true)), pdf);
  EXPECT_EQ(ConvertToText(docx, Options(true, false)), docx);

  std::string docxText = ConvertToText(docx, Options(false, true));
  EXPECT_EQ(docxText.rfind(TextCacheFolder() + "/", 0), 0u) << docxText;
  EXPECT_TRUE(EndsWith(docxText, ".docx.txt"));
  // Tags are read whatever the options say, into the temporary folder, with ".temp." in the name.
  std::string mp3Text = ConvertToText(mp3, Options(false, false));
  EXPECT_EQ(mp3Text.rfind(TempFolder() + "/", 0), 0u) << mp3Text;
  EXPECT_TRUE(EndsWith(mp3Text, ".mp3.temp.txt"));
  // Only regular files: a folder named like a document is left alone.
  test::MakeDirs(docs_ + "/folder.docx");
  EXPECT_EQ(ConvertToText(docs_ + "/folder.docx", Options()), docs_ + "/folder.docx");
  EXPECT_THROW(ConvertToText(docs_ + "/missing.docx", Options()), std::runtime_error);
}

// Three documents share the base name "report": two differ in their folder, the third in its
// extension. A text file named after the base name alone would be overwritten by the next
// document.
TEST_F(ExtractText, SameBaseNamesKeepTheirOwnText) {
  test::MakeDirs(docs_ + "/a");
  test::MakeDirs(docs_ + "/b");
  std::string a = Doc("a/report.docx", test::Docx(test::WordParagraph("alpha")));
  std::string b = Doc("b/report.docx", test::Docx(test::WordParagraph("beta")));
  std::string c =
      Doc("a/report.xlsx",
          test::MakeZip(test::XlsxEntries({{"S", "<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", "ws/s.xml"}},
                                          {"<t>gamma</t>"})));
  // All three are converted before the first text is read; with a read after each conversion, a
  // text overwritten later would go unnoticed.
  std::string ta = ConvertToText(a, Options()), tb = ConvertToText(b, Options()),
              tc = ConvertToText(c, Options());
  EXPECT_EQ(test::ReadFile(ta), kBom + "alpha\r\n");
  EXPECT_EQ(test::ReadFile(tb), kBom + "beta\r\n");
  EXPECT_EQ(test::ReadFile(tc), kBom + "sheet: 0\r\n\r\ngamma\r\n\r\n");
  // Asked again in the other order, each still gets its own.
  EXPECT_EQ(test::ReadFile(ConvertToText(b, Options())), kBom + "beta\r\n");
  EXPECT_EQ(test::ReadFile(ConvertToText(a, Options())), kBom + "alpha\r\n");
}

TEST_F(ExtractText, ChangedDocumentGetsFreshText) {
  std::string doc = Doc("r.docx", test::Docx(test::WordParagraph("old words")));
  // The times are set by hand because both writes can fall within the same second. The old and new
  // words also have the same length, so the size may not give the change away.
  SetMtime(doc, 1600000000);
  std::string first = ConvertToText(doc, Options());
  EXPECT_EQ(test::ReadFile(first), kBom + "old words\r\n");
  test::WriteFile(doc, test::Docx(test::WordParagraph("new words")));
  SetMtime(doc, 1600000100);
  EXPECT_EQ(test::ReadFile(ConvertToText(doc, Options())), kBom + "new words\r\n");
}

TEST_F(ExtractText, CachedTextIsReusedAndMarkedAsUsed) {
  std::string count = t_ / "count";
  TExtractOptions o = Options();
  // The shell loop runs through the arguments and leaves the last one, the output path, in $last.
  // Each run also adds a line to the count file, which is how a second conversion would show.
  o.PdfToText =
      Script("pdftotext", "echo run >> '" + count + "'\nfor last; do :; done\necho converted > \"$last\"\n");
  std::string pdf = Doc("x.pdf", "%PDF");
  std::string text = ConvertToText(pdf, o);
  EXPECT_EQ(test::ReadFile(text), "converted\n");
  // An old time is put on the text so that the touch can be seen; the file just written already
  // carries a recent one.
  SetMtime(text, 1000000000);
  EXPECT_EQ(ConvertToText(pdf, o), text);
  EXPECT_EQ(test::ReadFile(count), "run\n");  // not converted again
  EXPECT_GT(Mtime(text), 1000000000);         // but touched, so trimming keeps it
}

TEST_F(ExtractText, ConverterArgumentsCannotBeMisread) {
  std::string argsFile = t_ / "args";
  TExtractOptions o = Options();
  o.PdfToText = Script("pdftotext", "printf '[%s]\\n' \"$@\" > '" + argsFile +
                                        "'\nfor last; do :; done\necho ok > \"$last\"\n");
  // Passed as it is, this name would look like an option to the converter. The test changes into
  // the folder to hand it over as a bare relative name, and expects "./" in front of it.
  Doc("-rf.pdf", "%PDF");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(docs_.c_str()), 0);
  std::string text = ConvertToText("-rf.pdf", o);
  // The current folder belongs to the whole process, so it is put back before the checks that
  // could end the test early.
  ASSERT_EQ(chdir(cwd), 0);
  std::vector<std::string> args = SplitX(test::ReadFile(argsFile), "\n");
  ASSERT_EQ(args.size(), 6u) << test::ReadFile(argsFile);  // five arguments and the last line end
  EXPECT_EQ(args[0], "[-q]");
  EXPECT_EQ(args[1], "[-enc]");
  EXPECT_EQ(args[2], "[Latin1]");
  EXPECT_EQ(args[3], "[./-rf.pdf]");
  EXPECT_EQ(args[4].rfind("[" + TextCacheFolder() + "/", 0), 0u) << args[4];
  EXPECT_EQ(test::ReadFile(text), "ok\n");

  std::string odd = Doc("$(touch pwned) x\n\".pdf", "%PDF");
  ConvertToText(odd, o);
  // The name's own line break splits the printed argument, so piece 3 stops before the quote and
  // has no closing bracket.
  EXPECT_EQ(SplitX(test::ReadFile(argsFile), "\n")[3], "[" + docs_ + "/$(touch pwned) x");
  EXPECT_FALSE(Exists(docs_ + "/pwned"));
  // Nothing was written beside the documents.
  EXPECT_EQ(Names(docs_), (std::vector<std::string>{"$(touch pwned) x\n\".pdf", "-rf.pdf"}));
}

TEST_F(ExtractText, HungOrFailingConverterLeavesNoText) {
  std::string pdf = Doc("slow.pdf", "%PDF");
  TExtractOptions o = Options();
  o.ConverterTimeoutMs = 300;
  // exec lets sleep take over the script's process, so the process that was started is the one
  // that hangs. Part of a text is written first, to show that it gets removed.
  o.PdfToText = Script("hangs", "for last; do :; done\necho partial > \"$last\"\nexec sleep 600\n");
  std::vector<std::string> problems;
  o.Problem = [&](const std::string& m) { problems.push_back(m); };
  std::string text = ConvertToText(pdf, o);
  EXPECT_FALSE(Exists(text));
  EXPECT_EQ(Names(TextCacheFolder()), std::vector<std::string>{});  // no partial text left behind
  // The stop is told, naming the converter and the document.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("Converter stopped at its time limit of 0.3 s, the document yields no text: " +
                                  o.PdfToText,
                              0),
            0u)
      << problems[0];
  EXPECT_NE(problems[0].find("slow.pdf"), std::string::npos) << problems[0];
  problems.clear();

  o.PdfToText = Script("fails", "for last; do :; done\necho partial > \"$last\"\nexit 1\n");
  EXPECT_FALSE(Exists(ConvertToText(pdf, o)));

  // A damaged document read in-process leaves no text either.
  EXPECT_FALSE(Exists(ConvertToText(Doc("damaged.docx", "PK\x03\x04 not really"), o)));

  o.PdfToText = Script("works", "for last; do :; done\necho whole > \"$last\"\n");
  EXPECT_EQ(test::ReadFile(ConvertToText(pdf, o)), "whole\n");  // tried again, now with success
  EXPECT_TRUE(problems.empty()) << "a converter that fails or succeeds is no time-limit stop";

  // Cancelled says true from the first question on, so the call has to return long before the
  // script's 600 seconds are over. A new document is used because slow.pdf has a cached text by
  // now, and no converter would be started for it.
  TExtractOptions cancelled = Options();
  cancelled.ConverterTimeoutMs = 0;
  cancelled.Cancelled = [] { return true; };
  cancelled.PdfToText = o.PdfToText = Script("forever", "exec sleep 600\n");
  EXPECT_FALSE(Exists(ConvertToText(Doc("other.pdf", "%PDF"), cancelled)));
}

TEST_F(ExtractText, MissingConverterIsReported) {
  TExtractOptions o = Options();
  o.PdfToText = t_ / "nowhere/pdftotext";
  std::string pdf = Doc("x.pdf", "%PDF");
  try {
    ConvertToText(pdf, o);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Could not execute cmd: " + o.PdfToText, 0), 0u) << e.what();
  }
  o.Xls2Csv = t_ / "nowhere/xls2csv";
  // The paths come back as they stand in the options, the PDF converter first. With both kinds
  // switched off no converter is needed, so none is missing.
  EXPECT_EQ(MissingConverters(o), (std::vector<std::string>{o.PdfToText, o.Xls2Csv}));
  EXPECT_EQ(MissingConverters(Options(false, false)), std::vector<std::string>{});
}

TEST_F(ExtractText, OldWordAndExcelFormatsThroughTheirConverters) {
  std::string argsFile = t_ / "args";
  TExtractOptions o = Options();
  // This script answers on standard output, not in a file named by its last argument. A form feed
  // ends each sheet: the rows up to the first become sheet 0, the row after it sheet 1, and the
  // final form feed opens no third sheet.
  o.Xls2Csv = Script("xls2csv",
                     "printf '[%s]' \"$@\" > '" + argsFile + "'\nprintf 'a\\tb\\nc\\td\\n\\fe\\tf\\n\\f'\n");
  std::string xls = ConvertToText(Doc("book.xls", "OLE"), o);
  EXPECT_EQ(test::ReadFile(xls), kBom + "sheet: 0\r\n\r\na\tb\r\nc\td\r\n\r\nsheet: 1\r\n\r\ne\tf\r\n\r\n");
  // The tab after -c is one raw character and an argument of its own. The -- ends the options, so
  // the document path behind it cannot be read as one.
  EXPECT_EQ(test::ReadFile(argsFile), "[-d][utf-8][-c][\t][-q][0][--][" + docs_ + "/book.xls]");

  // antiword cannot read this one: catdoc is asked instead.
  o.Antiword = Script("antiword", "exit 1\n");
  o.Catdoc = Script("catdoc", "printf 'line1\\nline2'\n");
  EXPECT_EQ(test::ReadFile(ConvertToText(Doc("old.doc", "OLE"), o)), kBom + "line1\r\nline2\r\n");
  o.Antiword = Script("antiword2", "printf 'by antiword\\r\\n'\n");
  EXPECT_EQ(test::ReadFile(ConvertToText(Doc("old2.doc", "OLE"), o)), kBom + "by antiword\r\n");
}

TEST_F(ExtractText, PdfThroughPdftotext) {
  if (FindProgram("pdftotext").empty())
    GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh installs it)";
  std::string pdf =
      Doc("report.pdf", test::MakePdf({{"Quarterly figures", "caf\xE9 au lait"}, {"Second page"}}));
  // Without an output name pdftotext writes report.txt beside report.pdf, which would destroy this
  // file. The checks below show that it is untouched and that nothing was added to the folder.
  Doc("report.txt", "the user's own notes");
  std::string text = test::ReadFile(ConvertToText(pdf, Options(true, false)));
  EXPECT_NE(text.find("Quarterly figures"), std::string::npos) << text;
  EXPECT_NE(text.find("caf\xE9 au lait"), std::string::npos) << text;  // Latin-1, read as ANSI text
  EXPECT_NE(text.find("\f"), std::string::npos);                       // a page break between the pages
  EXPECT_NE(text.find("Second page"), std::string::npos);
  EXPECT_EQ(Names(docs_), (std::vector<std::string>{"report.pdf", "report.txt"}));
  EXPECT_EQ(test::ReadFile(docs_ + "/report.txt"), "the user's own notes");

  // Short pages: four page breaks in the first 1,000 bytes make the text count as binary.
  std::string shortPages = Doc("short.pdf", test::MakePdf({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}));
  EXPECT_EQ(GetFileType(ConvertToText(shortPages, Options(true, false))), kFileTypeBinary);
}

TEST_F(ExtractText, TagTexts) {
  // The tags sit where the formats put them, ID3v2 at the start and ID3v1 in the last 128 bytes,
  // with filler between. When a file has both, only the ID3v2 title is written.
  std::string both =
      Doc("both.mp3", Id3v2Title("From v2") + std::string(100, '\xFF') + Id3v1Title("From v1"));
  std::string v1 = Doc("v1.mp3", std::string(100, '\xFF') + Id3v1Title("Only v1"));
  std::string none = Doc("none.mp3", std::string(300, '\xFF'));
  std::string bothText = test::ReadFile(ConvertToText(both, Options()));
  EXPECT_EQ(bothText.rfind(kBom + "Extension: .mp3\r\nVersion : 2.3\r\n", 0), 0u) << bothText;
  EXPECT_NE(bothText.find("\r\nTitle : From v2\r\n"), std::string::npos);
  EXPECT_EQ(bothText.find("From v1"), std::string::npos);
  EXPECT_TRUE(EndsWith(bothText, "\r\nLink : \r\n"));
  EXPECT_NE(test::ReadFile(ConvertToText(v1, Options())).find("\r\nTitle :  Only v1\r\n"), std::string::npos);
  EXPECT_EQ(test::ReadFile(ConvertToText(none, Options())), kBom);
}

TEST(WriteTextFile, LinesWithCrLfAfterAByteOrderMark) {
  test::TempDir t;
  // Three kinds of line end in one text, and each gives one CR LF; the pair after "two" counts as
  // a single break. The last line has no end and receives one.
  ASSERT_TRUE(WriteTextFile(t / "a.txt", "one\ntwo\r\nthree\rfour"));
  EXPECT_EQ(test::ReadFile(t / "a.txt"), kBom + "one\r\ntwo\r\nthree\r\nfour\r\n");
  ASSERT_TRUE(WriteTextFile(t / "a.txt", ""));
  EXPECT_EQ(test::ReadFile(t / "a.txt"), kBom);
  EXPECT_FALSE(WriteTextFile(t / "no/such/folder/a.txt", "x"));
}

TEST_F(ExtractText, CacheTrimmingKeepsTheNewest) {
  std::string folder = t_ / "trim";
  // Names and ages rise together, 10 seconds apart, so f0 is the oldest. A limit of 505 removes
  // nothing; the default limit then removes the five oldest, f0 to f4, and f5 becomes the oldest
  // of the 500 left.
  for (int i = 0; i < 505; ++i) {
    std::string name = folder + "/f" + std::to_string(i);
    test::WriteFile(name, "x");
    SetMtime(name, 1500000000 + i * 10);
  }
  TrimCacheFolder(folder, 505);
  EXPECT_EQ(Names(folder).size(), 505u);
  TrimCacheFolder(folder);
  std::vector<std::string> left = Names(folder);
  EXPECT_EQ(left.size(), 500u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Exists(folder + "/f" + std::to_string(i))) << i;
  EXPECT_TRUE(Exists(folder + "/f5"));
}

TEST_F(ExtractText, CacheUpkeepOnExit) {
  test::WriteFile(TextCacheFolder() + "/a.txt", "x");
  test::WriteFile(CacheFolder() + "/thumbs/a.png", "x");
  // The 502 temporary texts are two more than are kept, so t0 and t1 go and t2 is the oldest that
  // stays.
  for (int i = 0; i < 502; ++i) {
    std::string name = TempFolder() + "/t" + std::to_string(i) + ".temp.txt";
    test::WriteFile(name, "x");
    SetMtime(name, 1500000000 + i);
  }
  test::WriteFile(TempFolder() + "/someone-elses.txt", "x");
  SetMtime(TempFolder() + "/someone-elses.txt", 1000000000);

  TExtractOptions keep = Options();
  CacheMaintenanceOnExit(keep);
  EXPECT_TRUE(Exists(TextCacheFolder() + "/a.txt"));
  EXPECT_FALSE(Exists(TempFolder() + "/t1.temp.txt"));
  EXPECT_TRUE(Exists(TempFolder() + "/t2.temp.txt"));
  EXPECT_TRUE(Exists(TempFolder() + "/someone-elses.txt"));  // only tag texts are trimmed there

  TExtractOptions clear = Options();
  clear.ClearCacheOnExit = true;
  CacheMaintenanceOnExit(clear);
  EXPECT_FALSE(Exists(TextCacheFolder()));
  EXPECT_FALSE(Exists(CacheFolder() + "/thumbs"));
}

// The contents run with extraction: documents and tags are searched by their text.
std::vector<std::string> SearchWithExtraction(const std::string& root, const std::string& text,
                                              const TExtractOptions& options, int threads) {
  // Both searches share this state: the walk queues its candidates in it, the contents search
  // takes them out and adds the matches to ViewEntries. Declared first, it is destroyed after both
  // of them.
  TRunState s;
  TThreadSearch walk(s, nullptr);
  walk.PathsText = root;
  walk.ContentsActive = true;
  walk.Threads = threads;
  TThreadSearchContents contents(s);
  contents.Text = text;
  contents.Threads = threads;
  contents.ExtractText = MakeTextExtractor(options);
  // The contents search starts while the walk may still be finding files. Joining the walk first
  // means that no new candidates can come while the contents search is waited for.
  walk.Start();
  contents.Start();
  walk.Join();
  contents.Join();
  std::vector<std::string> shown;
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) shown.emplace_back(s.ViewEntries[i]->Filename());
  std::sort(shown.begin(), shown.end());
  return shown;
}

TEST_F(ExtractText, ContentsRunFindsTextInsideDocumentsAndTags) {
  Doc("hit.docx", test::Docx(test::WordParagraph("a hidden Needle here")));
  Doc("miss.docx", test::Docx(test::WordParagraph("nothing")));
  Doc("hit.xlsx",
      test::MakeZip(test::XlsxEntries(
          {{"S", "<row><c t=\"inlineStr\"><is><t>needle</t></is></c></row>", "worksheets/sheet1.xml"}}, {})));
  Doc("song.mp3", Id3v2Title("Needle song"));
  Doc("plain.txt", "needle in a text file");
  EXPECT_EQ(SearchWithExtraction(docs_, "needle", Options(), 4),
            (std::vector<std::string>{"hit.docx", "hit.xlsx", "plain.txt", "song.mp3"}));
  // Without the option the archives are searched as they are stored: binary, skipped.
  EXPECT_EQ(SearchWithExtraction(docs_, "needle", Options(false, false), 1),
            (std::vector<std::string>{"plain.txt", "song.mp3"}));
}

#ifdef LODEXA_CLI_PATH
TEST_F(ExtractText, CommandLineSwitches) {
  Doc("hit.docx", test::Docx(test::WordParagraph("the Needle")));
  Doc("miss.docx", test::Docx(test::WordParagraph("hay")));
  auto run = [&](std::vector<std::string> args) {
    std::string out = t_ / "out";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::vector<char*> argv;
      std::string exe = LODEXA_CLI_PATH;
      argv.push_back(exe.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only when execv fails. _exit ends the child at once, so it does not go on with the
      // remaining tests, and 99 differs from the statuses 0 and 1 expected below.
      _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFile(out));
  };
  auto [found, out] = run({"contents=needle", "office", "path=" + docs_});
  EXPECT_EQ(found, 0);
  EXPECT_EQ(out.rfind(docs_ + "/hit.docx\t", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  // Without the office switch the docx is not converted, so nothing is found and the status is 1.
  EXPECT_EQ(run({"contents=needle", "path=" + docs_}).first, 1);
  auto [helpStatus, help] = run({"--help"});
  EXPECT_NE(help.find("  pdf "), std::string::npos);
  EXPECT_NE(help.find("  office "), std::string::npos);
}
#endif

}  // namespace
}  // namespace lodexa
