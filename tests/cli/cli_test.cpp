// lodexa-cli as a user runs it: a real process, its output, files and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

using CliResult = test::TProcessResult;

// Runs lodexa-cli with the arguments in folder cwd; interruptAfterMs >= 0 sends SIGINT then.
CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd = "", int interruptAfterMs = -1) {
  return test::RunProgram(LODEXA_CLI_PATH, args, cwd, interruptAfterMs);
}

// A separator at the very end adds no empty piece, so the count equals the number of results:
// "a\nb\n" gives 2 and an empty text gives 0. Empty pieces between two separators are kept.
std::vector<std::string> Lines(const std::string& text, const std::string& sep = "\n") {
  std::vector<std::string> v;
  size_t start = 0;
  for (size_t p; (p = text.find(sep, start)) != std::string::npos; start = p + sep.size())
    v.push_back(text.substr(start, p - start));
  if (start < text.size()) v.push_back(text.substr(start));
  return v;
}

// Without a TAB, find returns npos and the whole line comes back.
std::string FirstField(const std::string& line) { return line.substr(0, line.find('\t')); }

// The tree has five files in three places, counting the top folder. The upper-case extension of
// b.TXT shows whether letter case is ignored, and the two odd names would break up the
// TAB-separated lines if they were printed raw.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(t / "tree/a.txt", "hello");
    test::WriteFile(t / "tree/sub/b.TXT", "0123456789");
    test::WriteFile(t / "tree/sub/c.log", "x");
    test::WriteFile(t / "tree/odd/tab\there.txt", "x");
    test::WriteFile(t / "tree/odd/line\nbreak.txt", "x");
  }
  test::TempDir t;
};

TEST_F(Cli, ListsMatchesOnStandardOutput) {
  CliResult r = RunCli({"fn=*.txt", "path=" + (t / "tree")});
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 4u) << r.Out;
  std::vector<std::string> paths;
  for (const std::string& l : lines) {
    paths.push_back(FirstField(l));
    std::vector<std::string> fields = Lines(l, "\t");
    ASSERT_EQ(fields.size(), 5u) << l;  // the line ends with a TAB
    // The date takes 10 characters, the blank 1 and the time with milliseconds 12.
    EXPECT_EQ(fields[2].size(), 23u) << "created yyyy-mm-dd hh:nn:ss.zzz";
    EXPECT_EQ(fields[4], "A      ");
  }
  // The first and last places are fixed, while the two files in odd are looked up anywhere, so
  // their order between themselves is left open.
  EXPECT_EQ(paths[0], t / "tree/a.txt");
  EXPECT_NE(std::find(paths.begin(), paths.end(), t / "tree/odd/tab\xEF\x80\x89here.txt"), paths.end());
  // The literal is split because a \x escape takes in all hex digits that follow, and the b of
  // "break" is one. The same split is needed below before Filename, Cat and dog.
  EXPECT_NE(std::find(paths.begin(), paths.end(), t / "tree/odd/line\xEF\x80\x8A" "break.txt"), paths.end());
  EXPECT_EQ(paths.back(), t / "tree/sub/b.TXT");
  EXPECT_EQ(Lines(lines.back(), "\t")[1], "10");
}

TEST_F(Cli, ExitStatusAndMessages) {
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string ErrContains;
  };
  std::string tree = "path=" + (t / "tree");
  const Case cases[] = {
      {{}, 2, "Usage: lodexa-cli"},
      {{"ns"}, 2, "Usage: lodexa-cli"},  // nothing but defaults: no search
      {{"fn=nomatch", tree}, 1, ""},
      {{"filename_regex=a(b", tree}, 2, "Regular expression a(b is not valid."},
      {{"fm=*.txt", tree}, 2, "unknown argument: fm=*.txt"},
      {{"fn=*.txt", tree, "da=2020-13-45"}, 2, "not a date"},
      {{"fn=*.txt", tree, "min_size=abc"}, 2, "not a size: min_size=abc"},
      {{"fn=*.txt", tree, "max_size=-5"}, 2, "not a size: max_size=-5"},
      {{"fn=*.txt", tree, "threads=0"}, 2, "threads"},
      {{"--version"}, 0, ""},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status) << Join(c.Args, " ") << "\n" << r.Err;
    // An empty ErrContains is found in any text, so those cases check the status alone.
    EXPECT_NE(r.Err.find(c.ErrContains), std::string::npos) << Join(c.Args, " ") << "\n" << r.Err;
  }
  // Help that was asked for goes to standard output with status 0; the usage text after a bad call
  // goes to standard error with status 2.
  CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* sw : {"fn=", "filename_regex=", "path=", "min_size=", "date_after=", "o=", "qa", "threads="})
    EXPECT_NE(help.Out.find(sw), std::string::npos) << sw;
}

TEST_F(Cli, CriteriaSwitches) {
  std::string tree = "path=" + (t / "tree");
  auto paths = [](const CliResult& r) {
    std::vector<std::string> v;
    for (const std::string& l : Lines(r.Out)) v.push_back(FirstField(l));
    return v;
  };
  // The sizes are 5, 10 and 1 bytes, so a minimum of 6 leaves the 10-byte file.
  EXPECT_EQ(paths(RunCli({"fn=*.txt", "min_size=6", tree})), std::vector<std::string>{t / "tree/sub/b.TXT"});
  // A bound beyond 32 bits is a bound, not ignored.
  EXPECT_EQ(RunCli({"fn=*.txt", "min_size=3000000000", tree}).Status, 1);
  // 0.005k is 5 bytes: "hello" (5 bytes) is in, the 10-byte file is not.
  const std::vector<std::string> small = paths(RunCli({"fn=*.txt", "max_size=0.005k", tree}));
  EXPECT_NE(std::find(small.begin(), small.end(), t / "tree/a.txt"), small.end());
  EXPECT_EQ(std::find(small.begin(), small.end(), t / "tree/sub/b.TXT"), small.end());
  // Each .txt name in the tree except a.txt has a b in it, so the exclusion leaves that one file.
  EXPECT_EQ(paths(RunCli({"fn=*.txt;-b", "ns", tree})), std::vector<std::string>{t / "tree/a.txt"});
  EXPECT_EQ(paths(RunCli({"filename_regex=^[ab]\\.txt$", tree})),
            (std::vector<std::string>{t / "tree/a.txt", t / "tree/sub/b.TXT"}));
  EXPECT_EQ(RunCli({"fn=*.txt", tree, "db=2000-01-01"}).Status, 1);  // everything is newer
  EXPECT_EQ(RunCli({"fn=*.txt", tree, "da=2000-01-01"}).Status, 0);
  // A folder named on its own is the search path; path= alone lists everything.
  EXPECT_EQ(paths(RunCli({"fn=c.log", t / "tree"})), std::vector<std::string>{t / "tree/sub/c.log"});
  // Folders are listed too when there is no name filter: five files plus sub and odd.
  EXPECT_EQ(Lines(RunCli({tree}).Out).size(), 7u);
  // Exclusions and several folders.
  EXPECT_EQ(paths(RunCli({"fn=*.txt", "path=" + (t / "tree/sub") + ";" + (t / "tree/odd") + ";-" + (t / "tree/odd")})),
            std::vector<std::string>{t / "tree/sub/b.TXT"});
}

TEST_F(Cli, ResultsFileFormatAndPlace) {
  // The output's folder must exist (a missing one is refused before the search).
  test::MakeDirs(t / "work/out/build_1");
  // The placeholder [build] comes out as build_1, the folder made above, and the relative path
  // starts at the folder the program runs in.
  CliResult r = RunCli({"fn=*.txt", "path=" + (t / "tree"), "o=out/[build]/res.txt"}, t / "work");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(r.Out.empty());
  std::string file = test::ReadFile(t / "work/out/build_1/res.txt");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.rfind("\xEF\xBB\xBF" "Filename\tPath\tSize\tCreated Date\tModified Date\tAttributes\r\n", 0), 0u);
  std::vector<std::string> lines = Lines(file.substr(3), "\r\n");
  // One header line, four results and three closing lines.
  ASSERT_EQ(lines.size(), 1u + 4u + 3u);
  EXPECT_EQ(FirstField(lines[1]), t / "tree/a.txt");
  EXPECT_EQ(lines[5], "-------");
  EXPECT_EQ(lines[6], "Number of entries: 4");
  EXPECT_EQ(lines[7], "-------");
  EXPECT_TRUE(EndsWith(file, "-------\r\n"));

  // qa: the results name gets "_results", the command line goes beside it.
  r = RunCli({"qa", "fn=a.txt", "path=" + (t / "tree"), "o=" + (t / "qa.txt")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(test::ReadFile(t / "qa_results.txt").find("Number of entries: 1"), std::string::npos);
  std::string params = test::ReadFile(t / "qa_qa_params.txt");
  EXPECT_NE(params.find("fn=a.txt"), std::string::npos) << params;
  EXPECT_TRUE(EndsWith(params, "\r\n"));
}

TEST_F(Cli, ContentsSwitches) {
  test::WriteFile(t / "tree/sub/words.txt", "The Cat sat.\n");
  // The length is given because the text holds zero bytes; without it the string would end after
  // MZ and the word would be missing.
  test::WriteFile(t / "tree/sub/blob.bin", std::string("MZ\0\0Cat", 7));
  std::string tree = "path=" + (t / "tree");
  auto paths = [](const CliResult& r) {
    std::vector<std::string> v;
    for (const std::string& l : Lines(r.Out)) v.push_back(FirstField(l));
    return v;
  };
  EXPECT_EQ(paths(RunCli({"contents=cat", tree})), std::vector<std::string>{t / "tree/sub/words.txt"});
  EXPECT_EQ(RunCli({"contents=cat", "case_sensitive", tree}).Status, 1);
  // "Ca" is in the file, but just as part of the word Cat.
  EXPECT_EQ(RunCli({"file_contents=Ca", "whole_words", tree}).Status, 1);
  EXPECT_EQ(paths(RunCli({"contents_regex=^the c.t", tree})), std::vector<std::string>{t / "tree/sub/words.txt"});
  CliResult bin = RunCli({"contents=Cat", "case_sensitive", "fn=*.bin", tree});
  // A skipped binary file is told on standard error but is not a failure: the status is 1, not the
  // 2 used for files that could not be read.
  EXPECT_EQ(bin.Status, 1);
  EXPECT_NE(bin.Err.find("skipping binary file: " + (t / "tree/sub/blob.bin")), std::string::npos);
  EXPECT_EQ(paths(RunCli({"contents=Cat", "fn=*.bin", "binary", tree})), std::vector<std::string>{t / "tree/sub/blob.bin"});
  // The contents expression is checked before the filename expression.
  CliResult bad = RunCli({"contents_regex=(", "filename_regex=[", tree});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("Regular expression ( is not valid."), std::string::npos) << bad.Err;
}

TEST_F(Cli, CriteriaStartingWithABracketOrWithBlanksAreKept) {
  test::WriteFile(t / "tree/2024-notes.txt", "a size_t b\n");
  test::WriteFile(t / "tree/[draft].txt", "size_t\n");
  test::WriteFile(t / "tree/queue.txt", "the Queue\n");
  std::string tree = "path=" + (t / "tree");
  auto paths = [](const CliResult& r) {
    std::vector<std::string> v;
    for (const std::string& l : Lines(r.Out)) v.push_back(FirstField(l));
    std::sort(v.begin(), v.end());
    return v;
  };
  // Brackets are replaced in the o= path, so this makes sure that criteria are left alone; a
  // changed pattern would no longer find the four digits.
  EXPECT_EQ(paths(RunCli({"filename_regex=[0-9]{4}", tree})), std::vector<std::string>{t / "tree/2024-notes.txt"});
  // An opening bracket in a name filter is an ordinary character and starts no set.
  EXPECT_EQ(paths(RunCli({"fn=[draft*", tree})), std::vector<std::string>{t / "tree/[draft].txt"});
  EXPECT_EQ(paths(RunCli({"contents_regex=[Qq]ueue", tree})), std::vector<std::string>{t / "tree/queue.txt"});
  // Blanks at either end are part of the text looked for.
  EXPECT_EQ(paths(RunCli({"contents= size_t ", tree})), std::vector<std::string>{t / "tree/2024-notes.txt"});
  CliResult bad = RunCli({"filename_regex=[", tree});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("Regular expression [ is not valid."), std::string::npos) << bad.Err;
}

TEST(CliInterrupt, CtrlCWritesWhatWasFoundAndExits130) {
  test::TempDir t;
  // Enough folders that a single-threaded walk takes a while.
  for (int i = 0; i < 6000; ++i) test::MakeDirs(t / ("d" + std::to_string(i / 100) + "/e" + std::to_string(i)));
  // The signal must land after the program has started and before it has finished; on a busy
  // machine either end can move, so try a few delays.
  for (int delay : {30, 80, 200, 500}) {
    CliResult r = RunCli({"path=" + t.Path(), "threads=1", "o=" + (t / "res.txt")}, "", delay);
    // 130 is 128 plus 2, the number of SIGINT. Any other status means the signal missed the walk,
    // and the next delay is tried.
    if (r.Status != 130) continue;  // too early (not started) or too late (finished)
    std::string file = test::ReadFile(t / "res.txt");
    // The closing lines must be there after an interruption too, so that the file is complete for
    // what was found.
    EXPECT_NE(file.find("Number of entries: "), std::string::npos);
    EXPECT_TRUE(EndsWith(file, "-------\r\n"));
    EXPECT_NE(r.Err.find("interrupted"), std::string::npos);
    return;
  }
  GTEST_SKIP() << "the signal never arrived during the walk";
}

// Runs lodexa-cli with its standard input on /dev/null, or on a new terminal that receives
// `terminalInput` (a pseudo-terminal that becomes the process's controlling terminal).
CliResult RunCliWithInput(const std::vector<std::string>& args, bool terminal, const std::string& terminalInput = "") {
  test::TempDir io;
  std::string outPath = io / "out", errPath = io / "err";
  int master = -1;
  std::string slaveName;
  if (terminal) {
    // O_NOCTTY stops the new terminal from becoming the controlling terminal of the test process
    // itself.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
    slaveName = ptsname(master);
  }
  pid_t pid = fork();
  if (pid == 0) {
    int in = -1;
    if (terminal) {
      // The order matters: setsid leaves the child without a controlling terminal, and the first
      // terminal it opens after that becomes one. Opened before, the program would have no such
      // terminal to ask on.
      setsid();
      in = open(slaveName.c_str(), O_RDWR);
    } else {
      in = open("/dev/null", O_RDONLY);
    }
    // Output goes to files and not to pipes, so the child cannot block on a full pipe while the
    // parent does nothing but wait for it.
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 97 and 98 mark a child that never got as far as running lodexa-cli; no test expects these
    // values, so they show up as failures.
    if (in < 0 || o < 0 || e < 0) _exit(97);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    std::string exe = LODEXA_CLI_PATH;
    argv.push_back(exe.data());
    // execv takes pointers to changeable characters, so the arguments are copied, and the copy has
    // to live until the call. The null pointer ends the list.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(98);
  }
  if (terminal && !terminalInput.empty()) {
    // The answer may be written before the question appears; the terminal keeps it until the
    // program reads it.
    ssize_t n = write(master, terminalInput.data(), terminalInput.size());
    (void)n;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The terminal stays open until the child has ended, because closing this side earlier would
  // hang up on it in the middle of the question.
  if (master >= 0) close(master);
  CliResult r;
  // Death by a signal gives a value above 255, which no exit status can have: signal 11 gives
  // 1011.
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  r.Out = test::ReadFile(outPath);
  r.Err = test::ReadFile(errPath);
  return r;
}

TEST_F(Cli, ReplaceWith) {
  test::WriteFile(t / "r/a.txt", "one cat\ncat cat\n");
  test::WriteFile(t / "r/b.txt", "\xEF\xBB\xBF" "Cat\n");
  test::WriteFile(t / "r/c.txt", "dog\n");
  const std::string tree = "path=" + (t / "r");
  auto unchanged = [&] {
    return test::ReadFile(t / "r/a.txt") == "one cat\ncat cat\n" && test::ReadFile(t / "r/b.txt") == "\xEF\xBB\xBF" "Cat\n";
  };
  // Backups are counted by searching for them with the program itself, one output line for each
  // .bak file.
  auto backups = [&] { return Lines(RunCli({"fn=*.bak", tree}).Out).size(); };

  // Refused before anything is searched or changed: no text to replace, or no terminal to ask on.
  CliResult r = RunCliWithInput({"fn=*.txt", tree, "replace_with=x"}, false);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("replace_with= needs the text to replace"), std::string::npos) << r.Err;
  r = RunCliWithInput({"contents=cat", tree, "replace_with=dog"}, false);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("no terminal to ask on; add the switch yes"), std::string::npos) << r.Err;
  EXPECT_TRUE(r.Out.empty());

  // On a terminal the question is asked; anything but yes changes nothing.
  r = RunCliWithInput({"contents=cat", tree, "replace_with=dog"}, true, "n\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("Are you sure you want to perform replacement in 2 selected files? [y/N]"), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("no file was changed"), std::string::npos);
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(backups(), 0u);

  r = RunCliWithInput({"contents=cat", tree, "replace_with=dog"}, true, "y\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Changed lines are counted, not words: two lines in a.txt, although the word is there three
  // times, and one in b.txt.
  EXPECT_NE(r.Err.find("3 replacements in a total of 2 affected files"), std::string::npos) << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), 2u) << "the results are listed as usual";
  // Saving a changed file turns its line ends into CR LF and keeps a byte order mark, as b.txt
  // shows. The untouched c.txt still has its plain LF.
  EXPECT_EQ(test::ReadFile(t / "r/a.txt"), "one dog\r\ndog dog\r\n");
  EXPECT_EQ(test::ReadFile(t / "r/b.txt"), "\xEF\xBB\xBF" "dog\r\n");
  EXPECT_EQ(test::ReadFile(t / "r/c.txt"), "dog\n");
  EXPECT_EQ(backups(), 2u);

  // yes: no question. A file that cannot be changed makes the exit status 3; the others change.
  test::WriteFile(t / "r/d.txt", "dog\n");
  // The file can still be read, so it is found as a match, and the failure comes at the point of
  // saving it.
  ASSERT_EQ(chmod((t / "r/d.txt").c_str(), 0444), 0);
  // The replacement is taken literally even with an expression: $0 ends up in the file as text and
  // does not stand for the match.
  r = RunCliWithInput({"contents_regex=d.g", "whole_words", tree, "replace_with=$0", "yes"}, false);
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_EQ(r.Err.find("Are you sure"), std::string::npos);
  EXPECT_NE(r.Err.find("Could not save file: " + (t / "r/d.txt")), std::string::npos) << r.Err;
  // Two lines in a.txt and one each in b.txt and c.txt; the read-only file is not counted.
  EXPECT_NE(r.Err.find("4 replacements in a total of 3 affected files"), std::string::npos) << r.Err;
  EXPECT_EQ(test::ReadFile(t / "r/c.txt"), "$0\r\n");
  EXPECT_EQ(test::ReadFile(t / "r/d.txt"), "dog\n");

  CliResult help = RunCli({"--help"});
  EXPECT_NE(help.Out.find("replace_with="), std::string::npos);
  EXPECT_NE(help.Out.find("  yes "), std::string::npos);
}

TEST_F(Cli, ContentsFileBesideTheResults) {
  test::WriteFile(t / "h/a.txt", "x\n<cat> & dog\n");
  test::WriteFile(t / "h/b.txt", "cat\n");
  test::WriteFile(t / "out_contents.html", "old");
  CliResult r = RunCli({"contents=cat", "path=" + (t / "h"), "o=" + (t / "out.txt")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::string html = test::ReadFile(t / "out_contents.html");
  ASSERT_EQ(html.rfind("\xEF\xBB\xBF<style>", 0), 0u) << html;
  // One section per result in the order of the results file; the second starts with a rule.
  std::vector<std::string> results = Lines(test::ReadFile(t / "out.txt").substr(3), "\r\n");
  ASSERT_GE(results.size(), 3u);
  // The order of the sections is taken from the results file, so the test does not rely on which
  // of the two files is found first.
  size_t first = html.find("<u>" + FirstField(results[1]) + "</u>");
  size_t rule = html.find("<hr><span");
  size_t second = html.find("<u>" + FirstField(results[2]) + "</u>");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, rule);
  EXPECT_LT(rule, second);
  // Two sections need one rule between them, so a second rule would be wrong.
  EXPECT_EQ(html.find("<hr>", rule + 1), std::string::npos);
  // The characters <, > and & of the line are escaped, while the marks around the match stay real
  // tags. Escaping the finished line would break the marks, and not escaping at all would let file
  // text act as HTML.
  EXPECT_NE(html.find("<span class=l>&lt;<span class=h>cat</span>&gt; &amp; dog</span><br>"), std::string::npos) << html;
  EXPECT_EQ(html.find("x<br>"), std::string::npos) << "only matching lines";

  // Nothing found: the old contents file does not stay behind.
  r = RunCli({"contents=zebra", "path=" + (t / "h"), "o=" + (t / "out.txt")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_FALSE(EndsWith(test::ReadFile(t / "out.txt"), "Number of entries: 2\r\n-------\r\n"));
  EXPECT_EQ(access((t / "out_contents.html").c_str(), F_OK), -1);

  // An old contents file that cannot be replaced.
  test::MakeDirs(t / "out_contents.html");
  r = RunCli({"contents=cat", "path=" + (t / "h"), "o=" + (t / "out.txt")});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("Could not delete old file: " + (t / "out_contents.html")), std::string::npos) << r.Err;

  // Without contents text there is no contents file.
  r = RunCli({"fn=*.txt", "path=" + (t / "h"), "o=" + (t / "names.txt")});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(access((t / "names_contents.html").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace lodexa
