// Files and expressions that would make a contents search hang or answer wrongly: a huge sparse
// file, a file that keeps growing, an expression that backtracks without end, files that change
// while they are searched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contents/stream_lines.h"
#include "contents/text_search.h"
#include "contents/thread_search_contents.h"
#include "search/regex.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

// A line on which "(a|aa)+$" backtracks exponentially before it can fail.
std::string CostlyLine() { return std::string(40, 'a') + "!"; }
constexpr const char* kCostlyPattern = "(a|aa)+$|zzz";

bool ContainsText(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST(RegexLimits, CatastrophicPatternsEndWithTheEnginesMessage) {
  struct Case {
    const char* Pattern;
    std::string Text;
    bool Match;
    bool Fails;
  };
  const std::string longLine = std::string(1 << 20, 'x') + "foo" + std::string(1000, 'y') + "bar";
  const Case cases[] = {
      {"(a|aa)+$|c", std::string(40, 'a') + "c", false, true},  // "c" is there, but unknown
      {kCostlyPattern, CostlyLine(), false, true},
      {"^(\\w+\\s?)*$", std::string(40, 'w') + "!", false, true},
      // Ordinary patterns on long lines stay well inside the limit.
      {"foo.*bar", longLine, true, false},
      {"^x+foo", longLine, true, false},
      {"(a|aa)+$|c", "aaac", true, false},  // short: the alternatives are tried in full
      {"\\d{4}-\\d{2}", std::string(100000, '1') + "-1", false, false},
  };
  for (const Case& c : cases) {
    TRegex re(c.Pattern);
    ASSERT_TRUE(re.Valid()) << c.Pattern;
    std::vector<std::string> told;
    re.OnFailure = [&](std::string_view text, const std::string& error) {
      told.push_back(error);
      EXPECT_EQ(text.size(), c.Text.size());
    };
    std::string error;
    EXPECT_EQ(re.Search(c.Text, &error), c.Match) << c.Pattern;
    if (c.Fails) {
      EXPECT_EQ(error, "match limit exceeded") << c.Pattern;
      EXPECT_EQ(told, std::vector<std::string>{"match limit exceeded"}) << c.Pattern;
    } else {
      EXPECT_EQ(error, "") << c.Pattern;
      EXPECT_TRUE(told.empty()) << c.Pattern;
    }
  }
}

// A name the engine gives up on is reported, naming the pattern and the name, and counts as a
// failure of the run; the other names are matched as usual.
TEST(RegexLimits, FilenameExpressionFailureIsTold) {
  test::TempDir t;
  const std::string costly = std::string(40, 'a') + "c";
  test::WriteFile(t / costly, "x");
  test::WriteFile(t / "abc", "x");
  test::WriteFile(t / "zzz", "x");
  TRunState s;
  TThreadSearch w(s, nullptr);
  w.Expression = std::make_unique<TRegex>("(a|aa)+$|c");
  w.PathsText = t.Path();
  w.Threads = 1;
  w.Run();
  std::vector<std::string> shown;
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) shown.emplace_back(s.ViewEntries[i]->Filename());
  EXPECT_EQ(shown, std::vector<std::string>{"abc"});
  EXPECT_EQ(s.ErrorCount.load(), 1);
  EXPECT_EQ(s.MessageList.From(0),
            std::vector<std::string>{"Regular expression (a|aa)+$|c: match limit exceeded on the name " + costly});
}

TEST(RegexLimits, ContentsExpressionFailureEndsTheFilesCheck) {
  test::TempDir t;
  // The costly line comes first; a later line would match, but the file's answer is unknown.
  const std::string body = "first\n" + CostlyLine() + "\nzzz here\n";
  test::WriteFile(t / "costly.txt", body);
  test::WriteFile(t / "plain.txt", "zzz\n");
  TRegex re(kCostlyPattern);
  TContentsOptions o;
  o.Text = kCostlyPattern;
  o.Regex = &re;
  const std::string expected = "Regular expression " + std::string(kCostlyPattern) +
                               ": match limit exceeded in file " + (t / "costly.txt") +
                               "; the file is not counted as matching";
  TContentMatcher m(o);
  EXPECT_EQ(m.Check(t / "costly.txt"), TFileCheck::Failed);
  EXPECT_EQ(m.Problem(), expected);
  EXPECT_EQ(m.Check(t / "plain.txt"), TFileCheck::Match);
  EXPECT_EQ(m.Problem(), "");
  std::string problem;
  EXPECT_EQ(CheckFileReference(t / "costly.txt", o, &problem), TFileCheck::Failed);
  EXPECT_EQ(problem, expected);

  // In a run: a message and an error, and the file is not shown.
  TRunState s;
  TThreadSearch walk(s, nullptr);
  walk.PathsText = t.Path();
  walk.ContentsActive = true;
  TThreadSearchContents contents(s);
  contents.Text = kCostlyPattern;
  contents.Regex = std::make_unique<TRegex>(kCostlyPattern);
  contents.Threads = 2;
  walk.Start();
  contents.Start();
  walk.Join();
  contents.Join();
  ASSERT_EQ(s.ViewEntries.Count(), 1u);
  EXPECT_EQ(s.ViewEntries[0]->Filename(), "plain.txt");
  EXPECT_EQ(s.ErrorCount.load(), 1);
  EXPECT_EQ(s.MessageList.From(0), std::vector<std::string>{expected});
}

// A file of 100 GB that is all holes: the check must give up as soon as the run is cancelled,
// on each path a file of that size can take.
TEST(ContentsCancel, SparseGiantFileStopsWhenCancelled) {
  test::TempDir t;
  const std::string path = t / "sparse.txt";
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, int64_t(100) << 30), 0);
    close(fd);
  }
  std::atomic<bool> cancel{false};
  TRegex re("needle");
  for (bool regex : {false, true}) {
    TContentsOptions o;
    o.Text = "needle";
    o.Regex = regex ? &re : nullptr;
    o.Cancel = &cancel;
    cancel = false;
    std::atomic<bool> started{false};
    std::thread setter([&] {
      while (!started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel = true;
    });
    TContentMatcher m(o);
    started = true;
    // Without the cancel this reads 100 GB of zeros; the test's own time limit would end it.
    EXPECT_EQ(m.Check(path), TFileCheck::NoMatch) << regex;
    setter.join();
    EXPECT_TRUE(cancel.load());
    // Cancelled before it starts: nothing to read at all, on the line readers too.
    EXPECT_FALSE(SearchTextInFile_AnsiAndUnicode(path, o)) << regex;
  }
}

// The readers stop at the size a file had when it was opened: what is added later is not read.
TEST(ContentsGrowth, AFileThatGrowsIsReadToItsSizeWhenOpened) {
  test::TempDir t;
  const std::string path = t / "log.txt";
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + "\n";
  test::WriteFile(path, body);
  TStreamLinesX reader(path, false);
  ASSERT_EQ(reader.Status, kStreamStatusOk);
  {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    std::string more;
    for (int i = 0; i < 3000; ++i) more += "added needle " + std::to_string(i) + "\n";
    ASSERT_EQ(write(fd, more.data(), more.size()), ssize_t(more.size()));
    close(fd);
  }
  std::vector<std::string> all;
  for (std::vector<std::string> lines; !(lines = reader.NextLines()).empty();)
    all.insert(all.end(), lines.begin(), lines.end());
  ASSERT_EQ(all.size(), 3000u);
  EXPECT_EQ(all.back(), "line 2999");
  EXPECT_FALSE(ContainsText(all, "needle"));
}

// The fast matcher searches the size it was given (the size when the file was opened), not what
// a writer adds afterwards, on both of its paths (plain bytes and lines for an expression).
TEST(ContentsGrowth, TheMatcherSearchesTheSizeItWasGiven) {
  test::TempDir t;
  const std::string path = t / "growing.txt";
  TRegex re("need+le");
  for (bool regex : {false, true}) {
    test::WriteFile(path, std::string(3 << 20, 'x') + "\n");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    {
      int w = open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(w, 0);
      const std::string more = "needle\n";
      ASSERT_EQ(write(w, more.data(), more.size()), ssize_t(more.size()));
      close(w);
    }
    TContentsOptions o;
    o.Text = regex ? "need+le" : "needle";
    o.Regex = regex ? &re : nullptr;
    TContentMatcher m(o);
    EXPECT_EQ(m.CheckOpen(fd, path, st.st_size), TFileCheck::NoMatch) << regex;
    struct stat now;
    ASSERT_EQ(fstat(fd, &now), 0);
    EXPECT_EQ(m.CheckOpen(fd, path, now.st_size), TFileCheck::Match) << regex;  // the same file, grown
    close(fd);
  }
}

// Files that change between the walk and the contents run: no crash, no wrong match.
TEST(ContentsChanges, FilesThatVanishShrinkOrBecomeFolders) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& path)> Change;
    bool Shown;
    const char* Message;  // start of the one message, or "" for none
  };
  const Case cases[] = {
      {"vanishes", [](const std::string& p) { unlink(p.c_str()); }, false, "Could not find file "},
      {"becomes a folder",
       [](const std::string& p) {
         unlink(p.c_str());
         mkdir(p.c_str(), 0755);
       },
       false, ""},
      {"shrinks before the needle", [](const std::string& p) { truncate(p.c_str(), 10); }, false, ""},
      {"becomes a link to a match",
       [](const std::string& p) {
         test::WriteFile(p + ".target", "needle\n");
         unlink(p.c_str());
         symlink((p + ".target").c_str(), p.c_str());
       },
       false, ""},
  };
  for (const Case& c : cases) {
    test::TempDir t;
    const std::string path = t / "dir/f.txt";
    test::WriteFile(path, std::string(100, 'x') + "\nneedle\n");
    TRunState s;
    TThreadSearch walk(s, nullptr);
    walk.PathsText = t / "dir";
    walk.ContentsActive = true;
    walk.Criteria.IncludeText = "f.txt";
    walk.Run();  // the candidate is queued; the change comes before the contents run reads it
    ASSERT_EQ(s.ContentsQueue.Count(), 1u) << c.Name;
    c.Change(path);
    TThreadSearchContents contents(s);
    contents.Text = "needle";
    contents.Threads = 1;
    contents.SizesSeenByWalk = true;
    contents.Run();
    EXPECT_EQ(s.ViewEntries.Count(), c.Shown ? 1u : 0u) << c.Name;
    std::vector<std::string> messages = s.MessageList.From(0);
    if (*c.Message) {
      ASSERT_EQ(messages.size(), 1u) << c.Name;
      EXPECT_EQ(messages[0].rfind(c.Message, 0), 0u) << c.Name << ": " << messages[0];
    } else {
      EXPECT_TRUE(messages.empty()) << c.Name << ": " << messages[0];
    }
  }
}

// A file that cannot be read is told, not taken for a file without the text.
TEST(ContentsFailures, UnreadableFileIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  test::TempDir t;
  test::WriteFile(t / "locked.txt", "needle\n");
  ASSERT_EQ(chmod((t / "locked.txt").c_str(), 0), 0);
  TRunState s;
  TThreadSearch walk(s, nullptr);
  walk.PathsText = t.Path();
  walk.ContentsActive = true;
  walk.Run();
  TThreadSearchContents contents(s);
  contents.Text = "needle";
  contents.Threads = 1;
  contents.Run();
  EXPECT_EQ(s.ViewEntries.Count(), 0u);
  EXPECT_EQ(s.ErrorCount.load(), 1);
  EXPECT_EQ(s.MessageList.From(0),
            std::vector<std::string>{"Could not read file " + (t / "locked.txt") + ": " + std::strerror(EACCES)});
}

}  // namespace
}  // namespace lodexa
