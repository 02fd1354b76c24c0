// The snapshot query on crafted snapshot files, the snapshot producer on real folder trees (a
// snapshot searched must give what the live search of the same tree gives), and both through
// lodexa-cli.
#include "search/snapshot_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "catalog/snapshot_file.h"
#include "catalog/snapshot_writer.h"
#include "platform/folders.h"
#include "search/snapshot_producer.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

// File and Folder below use this one time for both created and modified. Tests that must tell the
// two apart write their lines by hand.
constexpr const char* kD = "2020-05-06 07:08:09.000";

// Keeps the folders in the order of the calls, repeats included, so a folder recorded twice shows
// up in the comparison.
class TRecorder : public IVolumeRecorder {
 public:
  void AddDirectory(const std::string& d) override { Dirs.push_back(d); }
  std::vector<std::string> Dirs;
};

// Hands out the same recorder whatever the path index, so the folders of a run with several paths
// end up in one list.
class TDispatcher : public IRunDispatcher {
 public:
  void PrepareRunCatalog(TThreadSearch&) override {}
  IVolumeRecorder* VolumeForPath(size_t) override { return &Recorder; }
  TRecorder Recorder;
};

// Filename must stay the first member: calls such as {"*.txt"} fill it by position, while the
// other options are set by name.
struct RunOptions {
  std::string Filename;
  bool Contents = false;
  bool Recurse = true;
  std::string SnapshotsDir;
  bool CancelFirst = false;
};

// Holds what one run left behind. Entries points at the entries in State, so the pointers are good
// only while this object lives, and RunSearch fills it in place instead of returning it.
struct RunResult {
  std::vector<std::string> All;  // Path + "|" + Filename, in AllEntries order
  std::vector<std::string> View;
  std::vector<std::string> Queue;
  std::vector<std::string> Messages;
  std::vector<std::string> Dirs;
  std::vector<const TFileEntryX*> Entries;
  int64_t Folders = 0, Candidate = 0, Total = 0;
  TRunState State;
};

// The separator keeps a difference in Path visible: a file found in a snapshot gives
// "/data/a/|f.txt", with a slash at the end of its folder, while a folder entry gives "/data/a|b".
std::string Key(const TFileEntryX& e) { return e.Path() + "|" + std::string(e.Filename()); }

// Runs one search to its end on the caller's thread and copies the outcome into r. The lists are
// appended to and State keeps its contents, so each call needs a fresh RunResult.
void RunSearch(RunResult& r, const std::string& paths, const RunOptions& o = {}) {
  TRunState& s = r.State;
  s.SnapshotsDirectory = o.SnapshotsDir;
  TDispatcher d;
  TThreadSearch w(s, &d);
  TSSQuery q;
  w.SnapshotQuery = &q;
  w.Criteria.IncludeText = o.Filename;
  w.PathsText = paths;
  w.Recurse = o.Recurse;
  w.ContentsActive = o.Contents;
  // One thread, since many tests compare the entries in the order they were found.
  w.Threads = 1;
  // Requested before Run starts, so the outcome does not depend on timing.
  if (o.CancelFirst) s.RequestCancel();
  w.Run();
  for (size_t i = 0; i < s.AllEntries.Count(); ++i) {
    // An entry's Index must equal its position in AllEntries, in whatever test calls this helper.
    EXPECT_EQ(s.AllEntries[i].Index, int32_t(i));
    r.All.push_back(Key(s.AllEntries[i]));
    r.Entries.push_back(&s.AllEntries[i]);
  }
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) r.View.push_back(Key(*s.ViewEntries[i]));
  // This empties the queue, so after RunSearch the files meant for the contents run are found in
  // r.Queue and no longer in State.
  TFileEntryX* e;
  while (s.ContentsQueue.PopFront(e)) r.Queue.push_back(Key(*e));
  r.Messages = s.MessageList.From(0);
  // The recorder and the search object end with this function, so the folders and CandidateBytes
  // are copied out here.
  r.Dirs = d.Recorder.Dirs;
  r.Folders = s.FolderCount;
  r.Candidate = w.CandidateBytes;
  r.Total = s.SearchTotalBytes;
}

// A body as plain text lines (the reader takes plain text as well as the compressed container).
void WriteBody(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  test::WriteFile(path, text);
}

// A line with five fields. The default attributes have the folder bit 16 clear; a file line with
// that bit set ends the level it stands in, which one test below relies on.
std::string File(const std::string& name, int size, int attributes = 32) {
  return name + "|" + std::to_string(size) + "|" + kD + "|" + kD + "|" + std::to_string(attributes);
}
// The leading "|" leaves the first field empty, which tells a folder line from a file line. It has
// no size field.
std::string Folder(const std::string& path, int attributes = 16) {
  return "|" + path + "|" + kD + "|" + kD + "|" + std::to_string(attributes);
}

using Strings = std::vector<std::string>;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SnapshotQuery, FilesKeepTheirFolderAndEachFolderIsRecordedOnce) {
  test::TempDir t;
  WriteBody(t / "s.snapshot", {"|snapshot|", "made by hand", "|files.v2|",  //
                               Folder("/"), File("root.txt", 1),            //
                               Folder("/a"), File("a1.txt", 2),             //
                               Folder("/a/b"), File("b1.txt", 3), File("b2.txt", 4, 33), Folder("/a/b/c"),
                               File("c.doc", 5), File("sub", 0, 16),  // ends the level of /a/b/c ...
                               File("c2.txt", 6),                     // ... so this file is /a/b's again
                               Folder("/c"), File("c3.txt", 7)});
  RunResult r;
  // "c.doc" does not match, so "/a/b/c" yields no entry and is missing from Dirs. "/a/b" is
  // recorded once although the reading comes back to it for "c2.txt". The byte sums leave out the
  // 5 of "c.doc": 1 + 2 + 3 + 4 + 6 + 7 = 23.
  RunSearch(r, t / "s.snapshot", {"*.txt"});
  EXPECT_EQ(r.All, (Strings{"/|root.txt", "/a/|a1.txt", "/a/b/|b1.txt", "/a/b/|b2.txt", "/a/b/|c2.txt",
                            "/c/|c3.txt"}));
  EXPECT_EQ(r.View, r.All);
  EXPECT_EQ(r.Dirs, (Strings{"/", "/a", "/a/b", "/c"}));
  EXPECT_EQ(r.Messages, (Strings{"faDirectory. Exiting"}));
  EXPECT_EQ(r.Candidate, 23);
  EXPECT_EQ(r.Total, 23);
  const TFileEntryX& b2 = *r.Entries[3];
  EXPECT_EQ(b2.Size, 4);
  EXPECT_EQ(b2.Attributes, 33u);
  TDateTime d;
  ASSERT_TRUE(StrToDateTimeX(kD, d));
  EXPECT_EQ(b2.Modified, d);
  EXPECT_EQ(b2.Created, d);
}

// Names match without case for every letter, as on disk.
TEST(SnapshotQuery, NamesFoldEveryLetter) {
  test::TempDir t;
  WriteBody(t / "s.snapshot", {"|snapshot|", "|files.v2|", Folder("/"), File("\xC3\x89T\xC3\x89.md", 1),
                               File("ete.md", 2), File("\xC3\x89" "COLE.txt", 3)});
  // An accented letter matches its own capital but not the bare letter. "été" finds "ÉTÉ.md" and
  // not "ete.md", and the exclusion "-ÉTÉ" likewise leaves "ete.md" in.
  struct Case {
    const char* Field;
    Strings Found;
  } cases[] = {
      {"été", {"/|ÉTÉ.md"}},
      {"école", {"/|ÉCOLE.txt"}},
      {"*.MD; -ÉTÉ", {"/|ete.md"}},
  };
  for (const Case& c : cases) {
    RunResult r;
    RunSearch(r, t / "s.snapshot", {c.Field});
    EXPECT_EQ(r.All, c.Found) << c.Field;
  }
}

TEST(SnapshotQuery, FolderEntriesOnlyWithoutContentsAndOnlyOnceAnEntryExists) {
  test::TempDir t;
  WriteBody(t / "s.snapshot", {"|files.v2|",  // the preamble may be this one line
                               Folder("/data"),
                               Folder("/data/a"),  // AllEntries is still empty: not listed
                               File("f.txt", 10), "|/data/a/b|2019-01-02 03:04:05|2019-02-03 04:05:06|3",
                               "|/data/short|only two fields",  // times 0, attributes 16
                               File("g.txt", 20)});
  // With "search in subdirectories" off the whole snapshot is still read.
  RunResult r;
  // "/data" and "/data/a" pass while AllEntries is empty, so neither is listed. Once "f.txt" is
  // in, the next two folder lines become entries, which gives a folder count of 2.
  RunSearch(r, t / "s.snapshot", {.Recurse = false});
  EXPECT_EQ(r.All, (Strings{"/data/a/|f.txt", "/data/a|b", "/data|short", "/data/short/|g.txt"}));
  EXPECT_EQ(r.View, r.All);
  EXPECT_EQ(r.Folders, 2);
  const TFileEntryX& b = *r.Entries[1];
  // The line says 3, and the folder bit is added to it: 3 + 16 = 19.
  EXPECT_EQ(b.Attributes, 19u);
  EXPECT_EQ(b.Size, 0);
  // Created comes before modified in a line, and a time without milliseconds is read as ".000".
  EXPECT_EQ(DateTimeToStrX(b.Created), "2019-01-02 03:04:05.000");
  EXPECT_EQ(DateTimeToStrX(b.Modified), "2019-02-03 04:05:06.000");
  const TFileEntryX& shortFolder = *r.Entries[2];
  EXPECT_EQ(shortFolder.Attributes, 16u);
  EXPECT_EQ(shortFolder.Modified, 0);
  // Folders pass the name test only: a pattern that fits neither folder leaves only files.
  RunResult named;
  RunSearch(named, t / "s.snapshot", {"*.txt"});
  EXPECT_EQ(named.All, (Strings{"/data/a/|f.txt", "/data/short/|g.txt"}));

  // A contents search lists no folders; only files go to the contents run.
  RunResult c;
  // In a contents search the files go to ContentsQueue and stay out of the view. Their 10 + 20
  // bytes count as candidates while the search total stays 0; a search by name alone gives the
  // same sum for both.
  RunSearch(c, t / "s.snapshot", {.Contents = true});
  EXPECT_EQ(c.All, (Strings{"/data/a/|f.txt", "/data/short/|g.txt"}));
  EXPECT_TRUE(c.View.empty());
  EXPECT_EQ(c.Queue, c.All);
  EXPECT_EQ(c.Folders, 0);
  EXPECT_EQ(c.Candidate, 30);
  EXPECT_EQ(c.Total, 0);
}

TEST(SnapshotQuery, PreambleAndLinesOutsideFolders) {
  // An empty name produces the same message wherever it stands, but its reach differs. At the
  // outermost level nothing after it is read. Inside "/p/q" it closes that folder alone, so
  // "late.txt" is counted to "/p" and the reading goes on to "/r". A name made of spaces counts as
  // empty.
  struct Case {
    const char* Name;
    Strings Body;
    Strings Found;
    Strings Messages;
  };
  const Case cases[] = {
      {"no preamble: file lines before the first folder belong to no folder",
       {File("orphan.txt", 1), Folder("/p"), File("p.txt", 2)},
       {"/p/|p.txt"},
       {}},
      {"a preamble without its end marker hides everything",
       {"|snapshot|", Folder("/p"), File("p.txt", 2)},
       {},
       {}},
      {"an empty first line is a file line without name at the outermost level: the end",
       {"", Folder("/p"), File("p.txt", 2)},
       {},
       {"General error. Empty filename. Exiting"}},
      {"an empty name ends only the level it is in",
       {"|x|", "|files.v2|", Folder("/p"), Folder("/p/q"), File("  ", 1), File("late.txt", 3), Folder("/r"),
        File("r.txt", 4)},
       {"/p/|late.txt", "/r/|r.txt"},
       {"General error. Empty filename. Exiting"}},
      {"a folder outside the open ones closes them; matching is case-sensitive",
       {"|files.v2|", Folder("/P"), File("a.txt", 1), Folder("/p/x"), File("b.txt", 1)},
       {"/P/|a.txt", "/p/x/|b.txt"},
       {}},
      {"dot names are skipped",
       {"|files.v2|", Folder("/p"), File(".", 0, 32), File("..", 0, 32), File(".hidden", 1, 34)},
       {"/p/|.hidden"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir t;
    WriteBody(t / "s.snapshot", c.Body);
    RunResult r;
    RunSearch(r, t / "s.snapshot", {.Contents = true});  // files only
    EXPECT_EQ(r.All, c.Found);
    EXPECT_EQ(r.Messages, c.Messages);
  }
}

// A value that does not parse ends this snapshot's search with a line naming the file and the line;
// what was found before it stays and the run goes on with its other paths.
TEST(SnapshotQuery, MalformedLinesEndTheSnapshotNotTheRun) {
  // What is the beginning of the text after the line number; the message may go on after it.
  struct Case {
    std::string Line;
    std::string What;
  };
  const Case cases[] = {
      {"bad.txt|12x|" + std::string(kD) + "|" + kD + "|32", "size is not a number: \"12x\""},
      {"bad.txt|1|2020-13-01 00:00:00|" + std::string(kD) + "|32", "created time is not a date"},
      {"bad.txt|1|" + std::string(kD) + "||32", "modified time is not a date: \"\""},
      {"bad.txt|1|" + std::string(kD) + "|" + kD + "|abc", "attributes are not a number"},
      {"bad.txt|1|" + std::string(kD), "a file line needs five fields"},
      {"|/p/sub|" + std::string(kD) + "|yesterday|16", "modified time is not a date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    test::TempDir t;
    WriteBody(t / "s.snapshot",
              {"|files.v2|", Folder("/p"), File("before.txt", 1), c.Line, File("after.txt", 1)});
    // A live folder as second path shows that the run continues after the snapshot has failed.
    test::WriteFile(t / "dir/live.txt", "x");
    RunResult r;
    RunSearch(r, t / "s.snapshot" + "|" + t / "dir", {"*.txt"});
    // Both sides are sorted because the order in which the two paths are searched is not what is
    // tested here.
    EXPECT_EQ(Sorted(r.All), Sorted({"/p/|before.txt", t / "dir" + "|live.txt"}));
    ASSERT_EQ(r.Messages.size(), 1u);
    EXPECT_TRUE(StartsWith(r.Messages[0], "Snapshot " + t / "s.snapshot" + ", line 4: " + c.What))
        << r.Messages[0];
  }
}

TEST(SnapshotQuery, MissingDamagedAndCancelled) {
  test::TempDir t;
  // A snapshot that does not exist, also by bare name in a snapshots directory that does not exist:
  // nothing, and a message for each.
  RunResult missing;
  RunSearch(missing, t / "none.snapshot" + "|" + "bare.snapshot", {.SnapshotsDir = t / "no-such-dir"});
  EXPECT_TRUE(missing.All.empty());
  // The order of the two messages is left open; the expected list is already in text order, where
  // "no-such-dir" comes before "none".
  std::sort(missing.Messages.begin(), missing.Messages.end());
  EXPECT_EQ(missing.Messages, (Strings{"Snapshot not found: " + t / "no-such-dir/bare.snapshot",
                                       "Snapshot not found: " + t / "none.snapshot"}));

  // A compressed body cut short: a message, and the run goes on.
  {
    TSnapshotWriter w;
    w.AddFolder("/m", 0, 0, 0);
    // Multiplying by 7919 gives 20,000 different names with scattered digits. The largest product,
    // 19999 * 7919 = 158,372,081, fits in an int.
    for (int i = 0; i < 20000; ++i) w.AddFile("file" + std::to_string(i * 7919) + ".txt", i, 0, 0, 32);
    std::string error;
    ASSERT_TRUE(w.Save(t / "whole.snapshot", TSnapshotHeader{}, error)) << error;
    std::string bytes = test::ReadFile(t / "whole.snapshot");
    // Keeps about the first two thirds of the bytes, so the file begins as a proper snapshot and
    // breaks off inside.
    test::WriteFile(t / "cut.snapshot", bytes.substr(0, bytes.size() - bytes.size() / 3));
  }
  test::WriteFile(t / "dir/live.txt", "x");
  RunResult cut;
  // "live" fits none of the "file..." names, so the expected list is the same however many lines
  // were read before the cut.
  RunSearch(cut, t / "cut.snapshot" + "|" + t / "dir", {"live"});
  EXPECT_EQ(cut.All, (Strings{t / "dir" + "|live.txt"}));
  ASSERT_EQ(cut.Messages.size(), 1u);
  EXPECT_NE(cut.Messages[0].find(t / "cut.snapshot"), std::string::npos) << cut.Messages[0];

  // The same file without the cut gives all its entries and no message, which ties the failure
  // above to the missing bytes.
  RunResult whole;
  RunSearch(whole, t / "whole.snapshot", {"*.txt"});
  EXPECT_EQ(whole.All.size(), 20000u);
  EXPECT_TRUE(whole.Messages.empty());

  RunResult cancelled;
  RunSearch(cancelled, t / "whole.snapshot", {.CancelFirst = true});
  EXPECT_TRUE(cancelled.All.empty());
}

// A paused reading holds where it holds no lock; a cancel releases it and the reading ends at the
// next folder level.
TEST(SnapshotQuery, CancelReleasesAPausedReading) {
  test::TempDir t;
  // Two folders are needed: the reading notices the cancel at a folder level, and neither file may
  // be listed by then.
  WriteBody(t / "s.snapshot", {"|files.v2|", Folder("/a"), File("a.txt", 1), Folder("/b"), File("b.txt", 1)});
  TRunState s;
  TThreadSearch w(s, nullptr);
  TSSQuery q;
  w.SnapshotQuery = &q;
  w.PathsText = t / "s.snapshot";
  // Set before Start, so the reading cannot run through this short file before the cancel arrives.
  s.SetPauseRequested(true);
  w.Start();
  while (s.CurrentSearchDirectory().empty()) std::this_thread::yield();
  // The loop above has waited until a current directory is shown, so the cancel meets a search
  // under way and not one yet to begin. If it did not release the pause, Join would wait forever.
  s.RequestCancel();
  w.Join();
  EXPECT_TRUE(w.Finished());
  EXPECT_EQ(s.AllEntries.Count(), 0u);
}

// ---------------------------------------------------------------- the producer

// A tree with the names a snapshot line cannot hold as they are.
void MakeOddTree(const std::string& root) {
  // The tree holds 12 files of 1 + 2 + 3 + 4 + 8 = 18 bytes and, with the root, 10 folders. The
  // producer test checks these sums, so a name added here changes them.
  test::WriteFile(root + "/top.txt", "1");
  test::WriteFile(root + "/a/x.txt", "22");
  test::WriteFile(root + "/a/b/y|z.txt", "333");
  test::WriteFile(root + "/a/b/deeper/d.log", "4444");
  test::WriteFile(root + "/c/ lead and trail .txt", "x");
  test::WriteFile(root + "/c/line\nbreak\r.txt", "x");
  test::WriteFile(root + "/c/tab\there", "x");
  // The bytes 0xff and 0xfe never occur in UTF-8, so this name is not valid text.
  test::WriteFile(root + "/c/bad\xff\xfe.txt", "x");
  test::WriteFile(root + "/c/-dash", "x");
  test::WriteFile(root + "/c/\xef\x81\xbc private", "x");
  test::WriteFile(root + "/|bar folder/inside.txt", "x");
  // A folder whose own name fits "*.txt", so that pattern has to find folders as well as files.
  test::WriteFile(root + "/dir.txt/in.bin", "x");
  test::MakeDirs(root + "/empty");
  test::MakeDirs(root + "/a/also empty/deeper empty");
  // Neither link is part of the expected counts. Following "/etc" would bring in the machine's own
  // files, and "a/loop" leads back to its own folder without end.
  symlink("/etc", (root + "/link-to-etc").c_str());
  symlink(".", (root + "/a/loop").c_str());
}

// A folder that cannot be opened gives an empty list, the same as an empty folder. Hidden names
// are included.
std::vector<std::string> ListFolder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return Sorted(names);
}

// What a listing gives, as full paths with the size (a snapshot's Path carries a trailing "/").
std::vector<std::string> FullPathsAndSizes(const RunResult& r) {
  std::vector<std::string> v;
  // Of the attributes only the folder bit is compared, and times are not compared at all.
  for (const TFileEntryX* e : r.Entries)
    v.push_back(FullPath(*e) + "\t" + std::to_string(e->Size) + "\t" + std::to_string(e->Attributes & 0x10));
  return Sorted(v);
}

TEST(SnapshotProducer, SnapshotSearchGivesWhatTheLiveSearchGives) {
  test::TempDir t;
  std::string root = t / "tree";
  MakeOddTree(root);
  test::MakeDirs(t / "snaps");
  TRunState state;
  // The slash at the end of the root must be gone from RootPath, and the tab in the description
  // must come back unchanged from the header.
  TSnapshotRequest req{root + "/", t / "snaps", "first\ttry", 2};
  TSnapshotResult s = TakeSnapshot(req, state);
  ASSERT_TRUE(s.Ok) << s.Error;
  EXPECT_EQ(ListFolder(t / "snaps"), (Strings{s.Path.substr(s.Path.rfind('/') + 1)}));
  EXPECT_EQ(s.RootPath, root);
  EXPECT_EQ(s.Files, 12);
  EXPECT_EQ(s.Folders, 10);  // the root and nine folders below it
  EXPECT_EQ(s.Size, 1 + 2 + 3 + 4 + 8);
  EXPECT_TRUE(state.MessageList.From(0).empty());

  // Named after the root, with three parts after it; nothing else left in the folder.
  size_t slash = s.Path.rfind('/');
  std::string name = s.Path.substr(slash + 1);
  EXPECT_EQ(s.Path.substr(0, slash), t / "snaps");
  EXPECT_EQ(GetVolumeFromSnapshotFilename(name), SnapshotVolumeKey(root));
  const std::string key = SnapshotVolumeKey(root);
  EXPECT_TRUE(StartsWith(name, key + "_"));
  // The key made from the root may hold underscores of its own, so they are subtracted before the
  // three that separate the added parts are counted.
  EXPECT_EQ(std::count(name.begin(), name.end(), '_') - std::count(key.begin(), key.end(), '_'), 3);
  EXPECT_TRUE(EndsWith(name, ".snapshot"));
  TSnapshotHeader h = ReadSnapshotHeader(s.Path);
  EXPECT_EQ(h.RootPath, root);
  EXPECT_EQ(h.Description, "first\ttry");
  EXPECT_EQ(h.FilesCount, 12);
  EXPECT_EQ(h.FoldersCount, 10);
  EXPECT_EQ(h.Size, 18);
  // Created is the time of this run, so it can be checked only against a lower bound.
  EXPECT_GT(h.Created, 40000);

  // (The root's own file top.txt fits every pattern here: folder lines met before the first hit are
  // not listed, by design, so a pattern fitting a folder before any file would differ.)
  for (const char* pattern : {"", "*.txt", "t", "*.txt;-y"}) {
    SCOPED_TRACE(pattern);
    RunResult live, snap;
    RunSearch(live, root, {pattern});
    RunSearch(snap, s.Path, {pattern});
    // Two empty lists would also compare equal, so the live search must have found something
    // first.
    EXPECT_FALSE(live.All.empty());
    EXPECT_EQ(FullPathsAndSizes(snap), FullPathsAndSizes(live));
    EXPECT_TRUE(snap.Messages.empty());
  }
  // By alias, through the directory-field normalisation.
  std::string message;
  // A root followed by "/$" stands for a snapshot of that root. The folder holds just one, so the
  // result must be the file written above.
  EXPECT_EQ(ReplaceSnapshotAliases(root + "/$", t / "snaps", &message), s.Path);
  EXPECT_EQ(message, "");
}

TEST(SnapshotProducer, RefusesWhatItCannotDo) {
  test::TempDir t;
  test::WriteFile(t / "tree/a.txt", "x");
  test::WriteFile(t / "file", "x");
  TRunState state;
  TSnapshotResult noDir = TakeSnapshot({t / "tree", t / "missing"}, state);
  EXPECT_FALSE(noDir.Ok);
  EXPECT_NE(noDir.Error.find("does not exist"), std::string::npos);
  // A missing target folder is refused and must not be created on the way.
  EXPECT_FALSE(DirectoryExists(t / "missing"));

  test::MakeDirs(t / "snaps");
  // A file, a path that does not exist and an empty text are refused with the same message.
  for (const std::string& bad : {t / "file", t / "nothing", std::string()}) {
    TSnapshotResult r = TakeSnapshot({bad, t / "snaps"}, state);
    EXPECT_FALSE(r.Ok) << bad;
    EXPECT_TRUE(StartsWith(r.Error, "Not a folder: ")) << r.Error;
  }
  // A cancel writes nothing.
  state.RequestCancel();
  // The cancel stays set in the shared state, so this step comes last. A cancelled run has its own
  // flag and is not Ok. The empty folder afterwards also shows that the refused requests above
  // wrote nothing.
  TSnapshotResult cancelled = TakeSnapshot({t / "tree", t / "snaps"}, state);
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_FALSE(cancelled.Ok);
  EXPECT_TRUE(ListFolder(t / "snaps").empty());
}

TEST(SnapshotProducer, RootPaths) {
  test::TempDir t;
  test::MakeDirs(t / "x/y");
  EXPECT_EQ(NormaliseSnapshotRoot("/"), "/");
  EXPECT_EQ(NormaliseSnapshotRoot("//media//disk1/./"), "/media/disk1");
  EXPECT_EQ(NormaliseSnapshotRoot(t / "x/y/../y/"), t / "x/y");
  // Cleaned as text alone this would give "x". Because "nothing" does not exist, ".." cannot be
  // resolved on disk and the result is empty.
  EXPECT_EQ(NormaliseSnapshotRoot(t / "x/nothing/.."), "");  // ".." is resolved on disk
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // In the root directory the prefix must be empty, or the expected text would begin with two
  // slashes.
  EXPECT_EQ(NormaliseSnapshotRoot("rel/dir"), std::string(cwd == std::string("/") ? "" : cwd) + "/rel/dir");
}

// ---------------------------------------------------------------- through lodexa-cli

using CliResult = test::TProcessResult;

CliResult RunCli(const std::vector<std::string>& args) { return test::RunProgram(LODEXA_CLI_PATH, args); }

std::vector<std::string> SortedPaths(const std::string& out) {
  std::vector<std::string> v;
  // Keeps the part before the first tab, or the whole line if it has none. Names in the tree may
  // hold tabs and line breaks themselves; both outputs are cut in the same way, so they can still
  // be compared.
  for (const std::string& line : SplitX(out, "\n"))
    if (!line.empty()) v.push_back(line.substr(0, line.find('\t')));
  return Sorted(v);
}

TEST(SnapshotCli, TakeThenSearchByAliasAndByName) {
  test::TempDir t;
  std::string root = t / "tree";
  MakeOddTree(root);
  test::MakeDirs(t / "snaps");
  CliResult take =
      RunCli({"snapshot=" + root, "snapshots_dir=" + t / "snaps", "snapshot_description=nightly"});
  ASSERT_EQ(take.Status, 0) << take.Err;
  // The program prints the path of the new snapshot, and Trim takes off the line end so that the
  // text can be used as a file name.
  std::string written = Trim(take.Out);
  EXPECT_TRUE(StartsWith(written, t / "snaps/" + SnapshotVolumeKey(root) + "_")) << written;
  EXPECT_EQ(ReadSnapshotHeader(written).Description, "nightly");

  CliResult live = RunCli({"fn=*.txt", "path=" + root});
  ASSERT_EQ(live.Status, 0) << live.Err;
  CliResult byAlias = RunCli({"fn=*.txt", "path=" + root + "/$", "snapshots_dir=" + t / "snaps"});
  ASSERT_EQ(byAlias.Status, 0) << byAlias.Err;
  EXPECT_EQ(SortedPaths(byAlias.Out), SortedPaths(live.Out));
  // A name without a folder is looked up in snapshots_dir, so this search must give the same paths
  // as the alias and the live search.
  std::string bareName = written.substr(written.rfind('/') + 1);
  CliResult byName = RunCli({"fn=*.txt", "path=" + bareName, "snapshots_dir=" + t / "snaps"});
  EXPECT_EQ(SortedPaths(byName.Out), SortedPaths(live.Out));

  // An alias without a snapshot ends with status 1 and names the drive on the error stream; the
  // usage errors below end with 2.
  CliResult noSnapshot = RunCli({"fn=*.txt", "path=/media/never/$", "snapshots_dir=" + t / "snaps"});
  EXPECT_EQ(noSnapshot.Status, 1);
  EXPECT_NE(noSnapshot.Err.find("No snapshot found for drives: /media/never/"), std::string::npos)
      << noSnapshot.Err;
}

TEST(SnapshotCli, UsageErrors) {
  test::TempDir t;
  test::MakeDirs(t / "tree");
  // In turn: taking a snapshot together with a search pattern, a snapshots folder that is missing,
  // a root that is missing, and an empty root. Each must leave standard output empty, so a script
  // reading a path from it gets none.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"snapshot=" + t / "tree", "fn=*.txt", "snapshots_dir=" + t.Path()},
           {"snapshot=" + t / "tree", "snapshots_dir=" + t / "missing"},
           {"snapshot=" + t / "nothing", "snapshots_dir=" + t.Path()},
           {"snapshot=", "snapshots_dir=" + t.Path()},
       }) {
    CliResult r = RunCli(args);
    EXPECT_EQ(r.Status, 2) << args[0] << " " << args[1];
    EXPECT_TRUE(r.Out.empty());
  }
  EXPECT_NE(RunCli({"--help"}).Out.find("snapshot=ROOT"), std::string::npos);
}

}  // namespace
}  // namespace lodexa
