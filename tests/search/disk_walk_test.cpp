/*
 * Runs searches over real trees in temporary folders and checks what they leave in the run state:
 * entries, view, queue for the contents search, messages and counts. RunSearch fills a
 * TThreadSearch from RunOptions, lets it run to its end and hands the state to Collect, which
 * copies it into plain strings. Other tests call Start and Join themselves, to pause, cancel or
 * read while worker threads append, or drive a TFFQuery directly. The mount tests pass in a table
 * parsed from text, so nothing has to be mounted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/drives.h"
#include "search/disk_query.h"
#include "search/search_roots.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

// The defaults give an unfiltered, recursive walk on one thread. Callers use designated
// initialisers, which must follow the order of declaration, so moving a field can break calls such
// as {.Filename = "*7*", .Threads = 1}.
struct RunOptions {
  std::string Filename;
  bool Recurse = true;
  int Threads = 1;
  bool Contents = false;
  int64_t MinSize = -1;
  std::shared_ptr<const TMountTable> Mounts;
};

struct RunResult {
  std::vector<std::string> All;   // full paths in AllEntries order
  std::vector<std::string> View;  // full paths in ViewEntries order
  std::vector<std::string> Queue;
  std::vector<std::string> Messages;
  int64_t Folders = 0, Candidate = 0, Total = 0;
};

// Call this once, after the run has ended: PopFront empties the contents queue, so a second call
// would report none. It also checks that an entry's Index is its position in AllEntries.
RunResult Collect(TRunState& s, TThreadSearch& w) {
  RunResult r;
  for (size_t i = 0; i < s.AllEntries.Count(); ++i) {
    EXPECT_EQ(s.AllEntries[i].Index, int32_t(i));
    r.All.push_back(FullPath(s.AllEntries[i]));
  }
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) r.View.push_back(FullPath(*s.ViewEntries[i]));
  TFileEntryX* e;
  while (s.ContentsQueue.PopFront(e)) r.Queue.push_back(FullPath(*e));
  r.Messages = s.MessageList.From(0);
  r.Folders = s.FolderCount;
  r.Candidate = w.CandidateBytes;
  r.Total = s.SearchTotalBytes;
  return r;
}

// IncludeText gets the raw field text, exclusions and all, and the run splits it. The run state
// dies on return, which is why RunResult holds copies.
RunResult RunSearch(const std::string& paths, const RunOptions& o = {}) {
  TRunState s;
  TThreadSearch w(s, nullptr);
  w.Criteria.IncludeText = o.Filename;
  w.Criteria.MinSize = o.MinSize;
  w.PathsText = paths;
  w.Recurse = o.Recurse;
  w.Threads = o.Threads;
  w.ContentsActive = o.Contents;
  w.MountTable = o.Mounts;
  w.Run();
  EXPECT_FALSE(s.SearchRunning);
  return Collect(s, w);
}

// A folder with entries whose order we can predict: one file per folder, so enumeration order
// does not matter; sub-folders in mixed case to show the sorted descent.
class DiskWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"b", "A", "c", "A/z", "A/Y"}) test::MakeDirs(t / d);
    test::WriteFile(t / "b/b1.txt", "12345");
    test::WriteFile(t / "A/a1.txt", "1");
    test::WriteFile(t / "A/z/z1.log", "1");
    test::WriteFile(t / "A/Y/y1.txt", "1");
    test::WriteFile(t / "c/c1.txt", "123");
  }
  test::TempDir t;
};

TEST_F(DiskWalk, OwnEntriesFirstThenSortedSubtreesDepthFirst) {
  // Folder names here do not match the filter, so they stay out of the list, yet the walk still
  // passes through them. a1.txt comes before the subtrees Y and z of its own folder.
  RunResult r = RunSearch(t.Path(), {.Filename = "*1.*"});
  std::string root = t.Path();
  EXPECT_EQ(r.All, (std::vector<std::string>{root + "/A/a1.txt", root + "/A/Y/y1.txt", root + "/A/z/z1.log",
                                             root + "/b/b1.txt", root + "/c/c1.txt"}));
  EXPECT_EQ(r.View, r.All);
  EXPECT_TRUE(r.Messages.empty());
  EXPECT_EQ(r.Candidate, 1 + 1 + 1 + 5 + 3);
  EXPECT_EQ(r.Total, r.Candidate);
}

TEST_F(DiskWalk, RecurseOffListsFoldersWithoutEnteringThem) {
  // The result is sorted before the comparison, because the file system may hand out three folders
  // of one directory in any order.
  RunResult r = RunSearch(t.Path(), {.Recurse = false});
  std::vector<std::string> sorted = r.All;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{t / "A", t / "b", t / "c"}));
  EXPECT_EQ(r.Folders, 3);
}

TEST_F(DiskWalk, SymbolicLinksAreNeitherListedNorFollowed) {
  // If this link were followed, a1.txt would turn up again as b/linkdir/a1.txt. The other two
  // links match "*1*" by name and must still be missing, which leaves the five real files.
  ASSERT_EQ(symlink((t / "A").c_str(), (t / "b/linkdir").c_str()), 0);
  ASSERT_EQ(symlink((t / "c/c1.txt").c_str(), (t / "b/link1.txt").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (t / "b/dangling1.txt").c_str()), 0);
  RunResult r = RunSearch(t.Path(), {.Filename = "*1*"});
  for (const std::string& p : r.All) EXPECT_EQ(p.find("link"), std::string::npos) << p;
  EXPECT_EQ(std::count(r.All.begin(), r.All.end(), t / "A/a1.txt"), 1);
  EXPECT_EQ(r.All.size(), 5u);
}

TEST_F(DiskWalk, AFolderGivenThroughALinkIsWalked) {
  std::string link = t / "via-link";
  ASSERT_EQ(symlink((t / "A").c_str(), link.c_str()), 0);
  // A link named as the root is followed, unlike links met during the walk, and the results keep
  // the path as given instead of the link's target.
  RunResult r = RunSearch(link, {.Filename = "a1.txt"});
  EXPECT_EQ(r.All, std::vector<std::string>{link + "/a1.txt"});
}

TEST_F(DiskWalk, ExclusionPrunesDescentButListsTheFolder) {
  RunResult r = RunSearch(t.Path() + ";-" + (t / "a"));  // exclusions ignore case
  EXPECT_NE(std::find(r.All.begin(), r.All.end(), t / "A"), r.All.end());
  for (const std::string& p : r.All) EXPECT_EQ(p.rfind(t / "A/", 0), std::string::npos) << p;
  EXPECT_NE(std::find(r.All.begin(), r.All.end(), t / "c/c1.txt"), r.All.end());
}

TEST_F(DiskWalk, ContentsRunGetsFilesOnlyAndFoldersStayOutOfTheView) {
  // Matching files go to the queue instead of the view, and the byte total stays 0. The ten
  // entries are five folders and five files.
  RunResult r = RunSearch(t.Path(), {.Contents = true});
  EXPECT_TRUE(r.View.empty());
  EXPECT_EQ(r.Queue.size(), 5u);
  EXPECT_EQ(r.All.size(), 10u);
  EXPECT_EQ(r.Folders, 5);
  for (const std::string& q : r.Queue) EXPECT_NE(q.find('.'), std::string::npos);
  EXPECT_EQ(r.Total, 0);
}

TEST_F(DiskWalk, OnlyRegularFilesAreQueuedForTheContentsRun) {
  // Opening a FIFO for reading normally blocks until a writer comes, so a queued one could hang a
  // contents search.
  ASSERT_EQ(mkfifo((t / "b/pipe.txt").c_str(), 0600), 0);
  RunResult r = RunSearch(t.Path(), {.Contents = true});
  EXPECT_NE(std::find(r.All.begin(), r.All.end(), t / "b/pipe.txt"), r.All.end());  // listed
  EXPECT_EQ(std::find(r.Queue.begin(), r.Queue.end(), t / "b/pipe.txt"), r.Queue.end());
  EXPECT_EQ(r.Queue.size(), 5u);
}

TEST_F(DiskWalk, SizeBoundRemovesFolders) {
  // Folders carry size 0 and fail the bound but are still entered. The bound includes its own
  // value: c1.txt has exactly 3 bytes.
  RunResult r = RunSearch(t.Path(), {.MinSize = 3});
  std::sort(r.All.begin(), r.All.end());
  EXPECT_EQ(r.All, (std::vector<std::string>{t / "b/b1.txt", t / "c/c1.txt"}));
}

TEST_F(DiskWalk, MissingPathsAreSkippedAndTold) {
  RunResult r = RunSearch((t / "nothing-here") + ";" + (t / "c"));
  EXPECT_EQ(r.All, std::vector<std::string>{t / "c/c1.txt"});
  EXPECT_EQ(r.Messages, std::vector<std::string>{"Folder not found: " + (t / "nothing-here")});
}

TEST_F(DiskWalk, FolderRemovedBeforeItsTurnIsReported) {
  // A disk query asked for a folder that is gone reports it and the run goes on.
  TRunState s;
  TThreadSearch w(s, nullptr);
  w.Threads = 1;
  // A full run reports a missing root with another message, so the query is driven directly to
  // reach this one. SetUp comes before the first Search, as it ties the query to the worker and
  // its run state.
  TFFQuery q;
  q.SetUp(w);
  q.Search(t / "vanished", nullptr);
  q.Search(t / "c", nullptr);
  ASSERT_EQ(s.MessageList.Count(), 1u);
  EXPECT_EQ(s.MessageList.From(0)[0], "Cannot switch to directory: " + (t / "vanished"));
  EXPECT_EQ(s.AllEntries.Count(), 1u);
}

// Name fields match without case for every letter.
TEST(DiskWalkNames, NamesFoldEveryLetter) {
  test::TempDir t;
  // The literals are split because a hex escape takes in all hex digits that follow: unsplit, the
  // "C" of "COLE" would become part of \x89, and "ab" part of \xFF.
  for (const char* n : {"\xC3\x89T\xC3\x89.md", "ete.md", "\xC3\x89" "COLE.txt", "\xFF" "ab.txt"})
    test::WriteFile(t / n, "x");
  const std::string root = t.Path();
  struct Case {
    const char* Field;
    std::vector<std::string> Found;
  } cases[] = {
      {"été", {root + "/ÉTÉ.md"}},
      {"école", {root + "/ÉCOLE.txt"}},
      {"*.TXT; -éCOLE", {root + "/\xFF" "ab.txt"}},  // a name that is not UTF-8 is still searched
      {"AB", {root + "/\xFF" "ab.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> all = RunSearch(root, {.Filename = c.Field}).All;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, c.Found) << c.Field;
  }
}

TEST(DiskWalkNames, AnyBytesSurviveInNamesAndPaths) {
  test::TempDir t;
  // A bar, a leading minus and wildcards have a meaning in a search field but must have none in
  // names read from disk. 240 bytes stays below the usual limit of 255 for one name.
  const std::vector<std::string> names = {"bar|pipe", "new\nline", "tab\tname", "-leading", "bad\xff\xfe",
                                          "sp ace ", "glob*?[x]", std::string(240, 'n')};
  for (const std::string& n : names) test::WriteFile(t / ("d\n\xfe/" + n), "x");
  RunResult r = RunSearch(t.Path());
  std::vector<std::string> expected = {t / "d\n\xfe"};
  for (const std::string& n : names) expected.push_back(t / ("d\n\xfe/" + n));
  std::sort(r.All.begin(), r.All.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(r.All, expected);
}

TEST(DiskWalkLimits, TreeDeeperThanThePathLimitEndsWithAMessage) {
  test::TempDir t;
  // Build the chain with relative mkdir/chdir-free calls: each level opened from its parent.
  std::string level(200, 'd');
  int fd = open(t.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int depth = 0;
  // Thirty levels of 201 bytes make a path of about 6,000 bytes, more than Linux's PATH_MAX of
  // 4096, so the chain cannot be made through full paths. A step needs just the parent's
  // descriptor, which is closed after the child has been opened.
  for (; depth < 30; ++depth) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
    int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);
  RunResult r = RunSearch(t.Path());
  ASSERT_EQ(r.Messages.size(), 1u);
  EXPECT_EQ(r.Messages[0].rfind("Invalid handle for filter: " + t.Path(), 0), 0u);
  EXPECT_TRUE(EndsWith(r.Messages[0], "/*.*"));
  // The path limit falls near level 20 (4096 / 201), so the walk must list a good part of the
  // chain but not all 30 levels.
  EXPECT_GT(r.All.size(), 10u);
  EXPECT_LT(r.All.size(), 30u);
  // Clean-up of such a tree needs the same relative walk; remove it level by level from the bottom.
  std::string path = t.Path();
  std::vector<std::string> rel;
  for (int i = 0; i < depth; ++i) rel.push_back(level);
  int dfd = open(t.Path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> fds{dfd};
  for (int i = 0; i + 1 < depth; ++i) fds.push_back(openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
  // fds[0] is the root and fds[i] the folder i levels below it. The deepest level goes first,
  // because AT_REMOVEDIR removes empty folders only.
  for (int i = depth - 1; i >= 0; --i) {
    unlinkat(fds[i], level.c_str(), AT_REMOVEDIR);
    close(fds[i]);
  }
}

// The same tree walked with one and with eight threads gives the same lists in the same order.
TEST(DiskWalkThreads, ResultsDoNotDependOnTheNumberOfThreads) {
  test::TempDir t;
  // A fixed seed makes a failing tree repeatable. The arithmetic is unsigned, so its overflow
  // wraps and is well defined.
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  std::vector<std::string> dirs = {t.Path()};
  for (int i = 0; i < 400; ++i) {
    // Parents are drawn from all folders made so far, which gives uneven depths. Mixing "D" and
    // "d" can also give siblings that differ by case alone, and their order must not depend on the
    // threads either.
    std::string parent = dirs[next() % dirs.size()];
    std::string d = parent + "/" + (next() % 2 ? "D" : "d") + std::to_string(next() % 1000);
    test::MakeDirs(d);
    dirs.push_back(d);
    for (int f = int(next() % 6); f > 0; --f) test::WriteFile(d + "/f" + std::to_string(next() % 100) + ".txt", "x");
  }
  RunResult one = RunSearch(t.Path(), {.Threads = 1});
  for (int threads : {2, 8}) {
    RunResult many = RunSearch(t.Path(), {.Threads = threads});
    EXPECT_EQ(one.All, many.All) << threads;
    EXPECT_EQ(one.View, many.View) << threads;
  }
  RunResult filtered1 = RunSearch(t.Path(), {.Filename = "*7*", .Threads = 1});
  RunResult filtered8 = RunSearch(t.Path(), {.Filename = "*7*", .Threads = 8});
  EXPECT_EQ(filtered1.All, filtered8.All);
  // Makes sure the comparisons above did not pass on short or empty lists.
  EXPECT_GT(one.All.size(), 400u);
}

TEST(DiskWalkControl, PauseHoldsTheRunAndCancelEndsItKeepingWhatWasFound) {
  test::TempDir t;
  for (int i = 0; i < 200; ++i) test::WriteFile(t / ("d" + std::to_string(i) + "/f.txt"), "x");
  TRunState s;
  TThreadSearch w(s, nullptr);
  w.PathsText = t.Path();
  w.Threads = 4;
  // The pause is set before Start, so the walk meets it from the beginning. Two counts taken 100
  // ms apart must then agree while the run still counts as running.
  s.SetPauseRequested(true);
  w.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  size_t whilePaused = s.AllEntries.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(s.AllEntries.Count(), whilePaused);
  EXPECT_TRUE(s.SearchRunning);
  EXPECT_FALSE(w.Finished());
  s.RequestCancel();  // also opens the gate
  w.Join();
  EXPECT_TRUE(w.Finished());
  EXPECT_FALSE(s.SearchRunning);
  // The full tree has 400 entries, 200 folders and 200 files, so a smaller count shows that the
  // cancel cut the walk short.
  EXPECT_LT(s.AllEntries.Count(), 400u);
  EXPECT_EQ(s.ViewEntries.Count(), s.AllEntries.Count());

  // Resuming instead of cancelling finishes with everything.
  TRunState s2;
  TThreadSearch w2(s2, nullptr);
  w2.PathsText = t.Path();
  w2.Threads = 4;
  s2.SetPauseRequested(true);
  w2.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s2.SetPauseRequested(false);
  w2.Join();
  EXPECT_EQ(s2.AllEntries.Count(), 400u);
}

TEST(DiskWalkControl, ReadersSeeOnlyCompleteEntriesWhileTheRunAppends) {
  test::TempDir t;
  for (int i = 0; i < 300; ++i) test::WriteFile(t / ("d" + std::to_string(i % 30) + "/f" + std::to_string(i)), "x");
  TRunState s;
  TThreadSearch w(s, nullptr);
  w.PathsText = t.Path();
  w.Threads = 4;
  w.Start();
  size_t checked = 0;
  while (!w.Finished()) {
    // The count is read once, and entries below it must be complete although workers go on
    // appending. Without a filter or a contents search the view follows AllEntries, so Index
    // equals i.
    size_t n = s.ViewEntries.Count();
    for (size_t i = checked; i < n; ++i) {
      const TFileEntryX* e = s.ViewEntries[i];
      ASSERT_EQ(e->Index, int32_t(i));
      ASSERT_FALSE(e->Filename().empty());
      ASSERT_EQ(e->Path().rfind(t.Path(), 0), 0u);
    }
    checked = n;
  }
  w.Join();
  EXPECT_EQ(s.AllEntries.Count(), 330u);
}

// Mount points below the root, as the mount table names them: the folders are ordinary folders on
// the test's own file system, so whatever the walk does with them it has from the table alone.
class DiskWalkMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"share", "local", "ram", "proc", "stick", "sshfs", "plain"})
      test::WriteFile(t / d + "/" + d + ".txt", "x");
    test::WriteFile(t / "share/deeper/d.txt", "x");
    // The mount rows carry the resolved path, since the temporary folder may itself be reached
    // through a link. realpath allocates its result, hence the free.
    char* real = realpath(t.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string r = real;
    free(real);
    std::vector<TMountInfo> mounts = ParseMountInfo(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:40 / " + r + "/share rw - nfs4 srv:/export rw\n"
        "3 1 8:2 / " + r + "/local rw - ext4 /dev/sda2 rw\n"
        "4 1 0:41 / " + r + "/ram rw - tmpfs tmpfs rw\n"
        "5 1 0:42 / " + r + "/proc rw - proc proc rw\n"
        "6 1 8:17 / " + r + "/stick rw - vfat /dev/sdb1 rw\n"
        "7 1 0:43 / " + r + "/sshfs rw - fuse.sshfs me@host:/ rw\n");
    // The mount text does not say that a drive is removable, so the kind is set by hand.
    for (TMountInfo& m : mounts)
      if (EndsWith(m.MountPoint, "/stick")) m.Kind = TDriveKind::Removable;
    table = std::make_shared<const TMountTable>(std::move(mounts));
  }
  test::TempDir t;
  std::shared_ptr<const TMountTable> table;
};

// The ext4 and tmpfs mounts are entered. The nfs4, sshfs and removable ones are neither listed nor
// entered, but each gives a message; proc is left out silently, so four missing folders give three
// messages.
TEST_F(DiskWalkMounts, OnlyLocalMountsAreEnteredAndTheLeftOutOnesAreTold) {
  for (int threads : {1, 4}) {
    RunResult r = RunSearch(t.Path(), {.Threads = threads, .Mounts = table});
    std::vector<std::string> all = r.All;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{t / "local", t / "local/local.txt", t / "plain", t / "plain/plain.txt",
                                             t / "ram", t / "ram/ram.txt"}))
        << threads;
    std::vector<std::string> messages = r.Messages;
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"Mount point left out (fuse.sshfs): " + (t / "sshfs"),
                                                  "Mount point left out (nfs4): " + (t / "share"),
                                                  "Mount point left out (vfat): " + (t / "stick")}))
        << threads;
  }
  // Without the table the same folders are plain folders: all of them are walked.
  RunResult plain = RunSearch(t.Path(), {.Mounts = std::make_shared<const TMountTable>()});
  // Seven folders with one file each, plus share/deeper and its d.txt, make 16.
  EXPECT_EQ(plain.All.size(), 16u);
  EXPECT_TRUE(plain.Messages.empty());
}

TEST_F(DiskWalkMounts, AMountGivenAsARootIsSearched) {
  RunResult r = RunSearch(t / "share", {.Mounts = table});
  EXPECT_EQ(r.All, (std::vector<std::string>{t / "share/share.txt", t / "share/deeper", t / "share/deeper/d.txt"}));
  EXPECT_TRUE(r.Messages.empty());
  // Beside its parent folder: walked once as its own root, and not told as left out.
  RunResult both = RunSearch(t.Path() + ";" + (t / "share"), {.Filename = "*.txt", .Mounts = table});
  std::vector<std::string> all = both.All;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{t / "local/local.txt", t / "plain/plain.txt", t / "ram/ram.txt",
                                           t / "share/deeper/d.txt", t / "share/share.txt"}));
  EXPECT_EQ(both.Messages.size(), 2u) << Join(both.Messages, "\n");
}

TEST_F(DiskWalkMounts, ARootGivenRelativeOrUnnormalisedGivesAbsoluteFullPaths) {
  const std::string cwd = CurrentWorkingDirectory();
  // The working directory belongs to the whole process and a relative root depends on it, so both
  // searches run before it is put back, and the checks come after.
  ASSERT_EQ(chdir(t.Path().c_str()), 0);
  RunResult r = RunSearch("./plain/", {.Mounts = table});
  RunResult dots = RunSearch(t.Path() + "//local/../plain/.", {.Mounts = table});
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(r.All, std::vector<std::string>{t / "plain/plain.txt"});
  EXPECT_EQ(dots.All, std::vector<std::string>{t / "plain/plain.txt"});
}

}  // namespace
}  // namespace lodexa
