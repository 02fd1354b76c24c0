#include "contents/thread_search_contents.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>

#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

struct ContentsRun {
  std::vector<std::string> Shown;
  std::vector<std::string> Messages;
  int64_t TotalBytes = 0;
};

ContentsRun SearchTree(const std::string& root, const std::string& text, int threads, bool binary = false) {
  TRunState s;
  TThreadSearch walk(s, nullptr);
  walk.PathsText = root;
  walk.ContentsActive = true;
  walk.Threads = threads;
  TThreadSearchContents contents(s);
  contents.Text = text;
  contents.Threads = threads;
  contents.SearchBinary = binary;
  walk.Start();
  contents.Start();
  walk.Join();
  contents.Join();
  EXPECT_FALSE(contents.Running());
  ContentsRun r;
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) {
    EXPECT_EQ(s.ViewEntries[i]->GetAux(), kAuxContentsMatch);
    r.Shown.push_back(FullPath(*s.ViewEntries[i]));
  }
  r.Messages = s.MessageList.From(0);
  r.TotalBytes = s.SearchTotalBytes;
  return r;
}

TEST(ContentsRun, MatchesAppearInQueueOrderForAnyThreadCount) {
  test::TempDir t;
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 15; ++f) {
      std::string body = (f % 3 == 0) ? "line\nhas the Needle here\n" : "nothing to see\n";
      if (f == 7) body = std::string(300000, 'x') + "\nneedle at the end\n";  // slow file among fast ones
      test::WriteFile(t / ("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt"), body);
    }
  ContentsRun one = SearchTree(t.Path(), "needle", 1);
  ContentsRun eight = SearchTree(t.Path(), "needle", 8);
  EXPECT_EQ(one.Shown.size(), 20u * 6u);
  EXPECT_EQ(one.Shown, eight.Shown);
  EXPECT_EQ(one.TotalBytes, eight.TotalBytes);
  EXPECT_GT(one.TotalBytes, 0);
}

TEST(ContentsRun, MessagesAndSkips) {
  test::TempDir t;
  test::WriteFile(t / "a.txt", "needle");
  test::WriteFile(t / "b.bin", std::string("MZ\0\0needle", 10));
  test::MakeDirs(t / "sub");
  ContentsRun r = SearchTree(t.Path(), "needle", 4);
  EXPECT_EQ(r.Shown, std::vector<std::string>{t / "a.txt"});
  EXPECT_EQ(r.Messages, std::vector<std::string>{"skipping binary file: " + (t / "b.bin")});
  ContentsRun withBinary = SearchTree(t.Path(), "needle", 4, true);
  EXPECT_EQ(withBinary.Shown.size(), 2u);
  EXPECT_TRUE(withBinary.Messages.empty());
  EXPECT_TRUE(SearchTree(t.Path(), "   ", 2).Shown.empty());  // blank text: nothing is searched
}

TEST(ContentsRun, VanishedCandidateIsReported) {
  test::TempDir t;
  test::WriteFile(t / "gone.txt", "needle");
  TRunState s;
  TEntryStore& all = s.AllEntries;
  const std::string* p = all.InternPath(t.Path());
  s.ContentsQueue.AppendLocked(&all.Append("gone.txt", p, 6, 0, 0, 0x20));
  s.ContentsQueue.AppendLocked(&all.Append("never-was.txt", p, 6, 0, 0, 0x20));
  TThreadSearchContents c(s);
  c.Text = "needle";
  c.Threads = 2;
  c.Run();  // the producer is not running: the queue is drained and the run ends
  ASSERT_EQ(s.ViewEntries.Count(), 1u);
  EXPECT_EQ(s.MessageList.From(0),
            std::vector<std::string>{"Could not find file " + (t / "never-was.txt") + ". Probable non-ansi filename"});
  EXPECT_EQ(c.BytesExamined.load(), 6u);
}

// Every entry of a finished run by full path: size, modified, created, attributes.
using EntryFacts = std::map<std::string, std::tuple<int64_t, TDateTime, TDateTime, uint32_t>>;

EntryFacts RunFacts(const std::string& root, bool statInContents, int64_t minSize, std::vector<std::string>& shown) {
  TRunState s;
  TThreadSearch walk(s, nullptr);
  walk.PathsText = root;
  walk.ContentsActive = true;
  walk.StatInContentsRun = statInContents;
  walk.Criteria.MinSize = minSize;
  walk.Threads = 3;
  TThreadSearchContents contents(s);
  contents.Text = "needle";
  contents.Threads = 3;
  contents.SizesSeenByWalk = true;
  walk.Start();
  contents.Start();
  walk.Join();
  contents.Join();
  EntryFacts facts;
  for (size_t i = 0; i < s.AllEntries.Count(); ++i) {
    const TFileEntryX& e = s.AllEntries[i];
    facts[FullPath(e)] = {e.Size, e.Modified, e.Created, e.Attributes};
  }
  shown.clear();
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) shown.push_back(FullPath(*s.ViewEntries[i]));
  return facts;
}

// The walk may leave a regular file's stat to the contents run: every file comes out with the
// size, times and attributes the walk would have given it, and size tests still apply.
TEST(ContentsRun, StatLeftToTheContentsRunGivesTheWalksFacts) {
  test::TempDir t;
  test::WriteFile(t / "a.txt", "the needle");
  test::WriteFile(t / "b.txt", "nothing here, but a longer file");
  test::WriteFile(t / ".hidden.txt", "needle");
  test::WriteFile(t / "sub/ro.txt", "read-only needle");
  test::WriteFile(t / "sub/empty.txt", "");
  ASSERT_EQ(chmod((t / "sub/ro.txt").c_str(), 0444), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "a.txt").c_str(), times, 0), 0);

  std::vector<std::string> shownWalk, shownLater;
  EntryFacts byWalk = RunFacts(t.Path(), false, -1, shownWalk);
  EntryFacts later = RunFacts(t.Path(), true, -1, shownLater);
  EXPECT_EQ(byWalk.size(), 6u);  // five files and the folder
  EXPECT_EQ(later.size(), byWalk.size());
  EXPECT_EQ(shownLater, shownWalk);
  EXPECT_EQ(shownLater.size(), 3u);
  // What is shown (the matches) and the folder carry the walk's facts; a file without the text is
  // never stat'ed and stays marked so, its facts unclaimed.
  for (const auto& [path, f] : later) {
    const bool shown = std::find(shownLater.begin(), shownLater.end(), path) != shownLater.end();
    if (shown || path == t / "sub") {
      EXPECT_EQ(f, byWalk[path]) << path;
      EXPECT_EQ(std::get<3>(f) & kAttrStatPending, 0u) << path;
    } else {
      EXPECT_EQ(std::get<3>(f) & kAttrStatPending, kAttrStatPending) << path;
    }
  }
  EXPECT_EQ(std::get<3>(later[t / "sub/ro.txt"]) & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(std::get<3>(later[t / ".hidden.txt"]) & kAttrHidden, kAttrHidden);
  EXPECT_EQ(std::get<1>(later[t / "a.txt"]), std::get<1>(byWalk[t / "a.txt"]));
  EXPECT_NE(std::get<1>(later[t / "a.txt"]), 0.0);

  // A size test needs the size before the contents run: files below it are not candidates.
  EntryFacts sized = RunFacts(t.Path(), true, 10, shownLater);
  EXPECT_EQ(sized.count(t / ".hidden.txt"), 0u);
  EXPECT_EQ(sized.count(t / "sub/empty.txt"), 0u);
  EXPECT_EQ(shownLater, (std::vector<std::string>{t / "a.txt", t / "sub/ro.txt"}));
}

TEST(ContentsRun, PendingStatOfAVanishedFileIsCleared) {
  test::TempDir t;
  test::WriteFile(t / "here.txt", "needle!");
  TRunState s;
  TEntryStore& all = s.AllEntries;
  const std::string* p = all.InternPath(t.Path());
  TFileEntryX& here = all.Append("here.txt", p, 0, 0, 0, kAttrArchive | kAttrStatPending);
  TFileEntryX& gone = all.Append("gone.txt", p, 0, 0, 0, kAttrArchive | kAttrStatPending);
  s.ContentsQueue.AppendLocked(&here);
  s.ContentsQueue.AppendLocked(&gone);
  TThreadSearchContents c(s);
  c.Text = "needle";
  c.Threads = 2;
  c.SizesSeenByWalk = true;
  c.Run();
  ASSERT_EQ(s.ViewEntries.Count(), 1u);
  EXPECT_EQ(here.Size, 7);
  EXPECT_NE(here.Modified, 0.0);
  EXPECT_EQ(here.Attributes, kAttrArchive);
  EXPECT_EQ(s.SearchTotalBytes.load(), 7);
  EXPECT_EQ(gone.Attributes, kAttrArchive);
  EXPECT_EQ(gone.Size, 0);
  EXPECT_EQ(s.MessageList.From(0),
            std::vector<std::string>{"Could not find file " + (t / "gone.txt") + ". Probable non-ansi filename"});
}

// An entry not listed as a regular file by this run's walk (from a catalog, a snapshot or the
// list in memory) is looked at before it is opened: a FIFO is never opened. A writer blocked in
// open() comes free only when some reader opens the FIFO.
TEST(ContentsRun, AFifoIsNeverOpened) {
  for (bool seenByWalk : {false, true}) {
    test::TempDir t;
    const std::string fifo = t / "pipe.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writerFree{false};
    std::thread writer([&] {
      const int w = open(fifo.c_str(), O_WRONLY);
      writerFree = true;
      if (w >= 0) close(w);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block in open()
    TRunState s;
    const std::string* p = s.AllEntries.InternPath(t.Path());
    s.ContentsQueue.AppendLocked(&s.AllEntries.Append("pipe.txt", p, 7, 0, 0, 0));
    TThreadSearchContents c(s);
    c.Text = "needle";
    c.Threads = 1;
    c.SizesSeenByWalk = seenByWalk;
    c.Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writerFree.load()) << seenByWalk;
    EXPECT_EQ(s.ViewEntries.Count(), 0u) << seenByWalk;
    EXPECT_TRUE(s.MessageList.From(0).empty()) << seenByWalk;
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // frees the writer
    writer.join();
    if (release >= 0) close(release);
  }
}

TEST(ContentsRun, PauseHoldsAndCancelEnds) {
  test::TempDir t;
  TRunState s;
  const std::string* p = s.AllEntries.InternPath(t.Path());
  for (int i = 0; i < 50; ++i) {
    std::string name = "f" + std::to_string(i);
    test::WriteFile(t / name, "needle");
    s.ContentsQueue.AppendLocked(&s.AllEntries.Append(name, p, 6, 0, 0, 0x20));
  }
  s.SearchRunning = true;  // as if the walk were still producing
  s.SetPauseRequested(true);
  TThreadSearchContents c(s);
  c.Text = "needle";
  c.Threads = 4;
  c.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(s.ViewEntries.Count(), 0u);
  EXPECT_TRUE(c.Running());
  s.SetPauseRequested(false);
  for (int i = 0; i < 500 && s.ViewEntries.Count() < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s.ViewEntries.Count(), 50u);
  EXPECT_TRUE(c.Running());  // waits for more candidates while the walk runs
  s.RequestCancel();
  c.Join();
  EXPECT_FALSE(c.Running());
}

}  // namespace
}  // namespace lodexa
