/*
 * Checks the options file from its text form up to its handling on disk. The first tests write
 * settings as text, parse them into fresh defaults and compare, then feed in missing, unreadable,
 * out-of-range and damaged values. The next ones use real files in a temporary folder to check
 * when a save happens and how a change by another writer is noticed. Child processes then compete
 * for the settings lock, and the last group covers directory groups: splitting, joining,
 * numbering, storing and looking up. Most tests are tables of cases, with the case named in the
 * failure output.
 */
#include "app/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "app/session_file.h"
#include "base/line_file.h"
#include "catalog/snapshot_select.h"
#include "platform/folders.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The 29 is the number of keys found in the text, so it must follow when a stored option is added
// or removed. A key with a bad value is counted too, which is why the list of bad keys is checked
// separately.
TAppSettings Reread(const TAppSettings& s) {
  TAppSettings back;  // the plain defaults: every stored value must come from the text
  std::vector<std::string> bad;
  EXPECT_EQ(ParseAppSettings(AppSettingsText(s), back, bad), 29);
  EXPECT_TRUE(bad.empty());
  return back;
}

// Collects section names in file order. The very first header sits behind the three bytes of the
// byte order mark, so its bracket is at index 3, and 5 characters go in all: the mark and both
// brackets.
std::vector<std::string> HeadersOf(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : SplitLines(text))
    if (!l.empty() && l[0] == '[') out.push_back(l.substr(1, l.size() - 2));
    else if (l.size() > 3 && l.compare(0, 3, "\xEF\xBB\xBF") == 0 && l[3] == '[')
      out.push_back(l.substr(4, l.size() - 5));
  return out;
}

TEST(AppSettingsTest, DefaultsFollowTheToolsFound) {
  struct Case {
    std::vector<std::string> programs;
    std::map<std::string, std::string> env;
    std::string editor, diff;
  };
  // The order of preference for the editor is xdg-open, then VISUAL, then EDITOR, then nothing.
  // The first case offers all three and expects xdg-open; the third leaves EDITOR alone to give
  // "nano". The diff tool comes from the programs found, never from these variables.
  const Case cases[] = {
      {{"xdg-open", "meld"}, {{"VISUAL", "gvim"}, {"EDITOR", "vi"}}, "xdg-open", "meld"},
      {{}, {{"VISUAL", "gvim"}, {"EDITOR", "vi"}}, "gvim", ""},
      {{"meld"}, {{"EDITOR", "nano"}}, "nano", "meld"},
      {{}, {}, "", ""},
  };
  for (const Case& c : cases) {
    // The program search and the environment are passed in as functions, so the result does not
    // depend on the machine that runs the test.
    auto find = [&](const std::string& name) {
      for (const std::string& p : c.programs)
        if (p == name) return "/usr/bin/" + name;
      return std::string();
    };
    auto env = [&](const std::string& name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    const TAppSettings s = DefaultAppSettings(find, env);
    EXPECT_EQ(s.TextEditorPath, c.editor);
    EXPECT_EQ(s.DiffToolPath, c.diff);
    EXPECT_EQ(s.DuplicateToolPath, "");
  }
}

TEST(AppSettingsTest, FileHoldsTheKeysInOrderWithTheirDefaults) {
  const std::string text = AppSettingsText(TAppSettings());
  // The text starts with the UTF-8 byte order mark.
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const std::vector<std::string> headers = HeadersOf(text);
  ASSERT_EQ(headers.size(), kAppSettingsKeys.size());
  for (size_t i = 0; i < headers.size(); ++i) EXPECT_EQ(headers[i], kAppSettingsKeys[i]);
  const auto sections = ParseSessionText(text);
  // Numbers are stored with five decimals, flags as 1 or 0, and list items joined by CR LF. An
  // empty list still gets its section, with an empty value.
  const std::map<std::string, std::string> expected = {
      {"edSafeExtensions.Lines", ".mpg\r\n.mpeg\r\n.avi\r\n.divx\r\n.jpg\r\n.rar\r\n.zip"},
      {"edMaxSnapshots.Value", "200.00000"},
      {"ed_thumb_height.Value", "150.00000"},
      {"cbCompressCatalogs.Checked", "1"},
      {"cbSizeInBytes.Checked", "0"},
      {"cbEnablePreview.Checked", "1"},
      {"edDirectorySorting.ItemIndex", "0"},
      {"cbShowDateCreatedColumn.Checked", "1"},
      {"cbShowAttributesColumn.Checked", "1"},
      {"lvDirectoryGroups.Items", ""},
      {"edColumnWidths.Text", ""},
  };
  // at() throws for a missing key, so an absent section fails the test instead of passing as an
  // empty value.
  for (const auto& [key, value] : expected) EXPECT_EQ(sections.at(key), value) << key;
  // The parsed sections do not show the raw layout, so this looks at the text itself: the header
  // on its own line, then the value behind a ">".
  EXPECT_NE(text.find("\r\n[edMaxSnapshots.Value]\r\n>200.00000\r\n"), std::string::npos);
}

TEST(AppSettingsTest, EveryStoredValueRoundTrips) {
  struct Case {
    const char* what;
    std::function<void(TAppSettings&)> set;
  };
  // Each case changes a few fields of otherwise default settings. Since Reread parses into
  // defaults, a value that was lost on the way shows up as a difference.
  const Case cases[] = {
      {"bracket first", [](TAppSettings& s) {
         // A value that begins with "[" must not be taken for a section header when it is read
         // back.
         s.TextEditorPath = "[x]* editor";
         s.SafeExtensions = {"[abc]", ".mp4", "", ".x y"};
       }},
      {"blanks inside", [](TAppSettings& s) {
         s.DuplicateToolPath = "/opt/dup tool/bin/dup  --fast";
         s.ColumnWidths = "Filename=220::Path=320::Size=90::";
         s.UpdateFeedUrl = "https://updates.example.org/lodexa/feed.ini?channel=stable";
       }},
      {"unicode", [](TAppSettings& s) {
         s.DiffToolPath = "/home/jürgen/Программы/diff";
         s.SnapshotsDirectory = "/media/写真/snaps";
         s.DatabaseDirectories = {"/home/ä", "/tmp/日本"};
       }},
      {"list items with markers", [](TAppSettings& s) {
         // These items contain the format's own marks: the ">" before a value, the "[" of a header
         // and the "<FF>" between the fields of a group row.
         s.History = {">quoted", "[bracket", "/plain/folder", "a<FF>b"};
       }},
      {"aliases with blank line", [](TAppSettings& s) { s.SearchContentsAliases = "a>>>alpha\r\n\r\nb>>>beta"; }},
      {"every flag flipped", [](TAppSettings& s) {
         // Flipping instead of setting to true makes each flag differ from its default, whichever
         // that is.
         for (bool* b : {&s.CompressCatalogs, &s.SizeInKb, &s.EnablePreview, &s.SearchPdf, &s.SearchOffice,
                         &s.ExplorerMatchWindowSize, &s.ExplorerShowLevel1, &s.ExplorerFocusResultsBox,
                         &s.DisplayMessages, &s.ClearCacheOnExit, &s.CustomColumnWidths, &s.ShowDateCreatedColumn,
                         &s.ShowAttributesColumn, &s.RememberResultsFilter})
           *b = !*b;
       }},
      {"numbers and indexes", [](TAppSettings& s) {
         s.MaxSnapshots = 12345;
         s.ThumbHeight = 300;
         s.DirectorySorting = 2;
         s.DirectorySorting2 = 1;
       }},
      {"groups with odd paths", [](TAppSettings& s) {
         // The second group ends its paths with "|" because one of them contains a ";". The last
         // has an Id that is not a number, which must survive unchanged as well.
         s.DirectoryGroups = {{"1", "Media", "/media/a; /media/b;"},
                              {"7", "semi", "/x;y| /z|"},
                              {"12", "[bracket] & ünï", "/home/é;"},
                              {"x", "no number", "/srv;"}};
       }},
      {"empty lists", [](TAppSettings& s) {
         // The default extension list is not empty, so an empty stored list has to replace it and
         // must not be treated as a missing key.
         s.SafeExtensions.clear();
         s.DatabaseDirectories.clear();
       }},
  };
  for (const Case& c : cases) {
    TAppSettings s;
    c.set(s);
    EXPECT_EQ(Reread(s), s) << c.what;
  }
}

// Some options live for the session and have no key in the file. Changing them leaves the text
// identical to that of the defaults, and reading it back gives the default values again.
TEST(AppSettingsTest, UnstoredOptionsAreNotWritten) {
  TAppSettings s;
  s.SearchBinary = true;
  s.DateAfterHour = 17;
  EXPECT_EQ(AppSettingsText(s), AppSettingsText(TAppSettings()));
  const TAppSettings back = Reread(s);
  EXPECT_FALSE(back.SearchBinary);
  EXPECT_EQ(back.DateAfterHour, 0);
}

TEST(AppSettingsTest, HundredGroupsRoundTripThroughTheFile) {
  TempDir dir;
  TAppSettings s;
  for (int i = 0; i < 100; ++i) {
    std::string editor;
    // Every third group has a ";" in its paths, so both separators occur in the same file. Group 3
    // gets "/data/g3;/p0" to "/data/g3;/p4".
    for (int j = 0; j < 5; ++j) editor += "/data/g" + std::to_string(i) + (i % 3 == 0 ? ";" : "") + "/p" + std::to_string(j) + "\n";
    ASSERT_EQ(StoreDirectoryGroup(s.DirectoryGroups, -1, "group " + std::to_string(i), editor), "");
  }
  TAppSettingsFile file(dir / "lodexa.ini");
  std::string error;
  ASSERT_TRUE(file.Save(s, error)) << error;
  TAppSettings back;
  // A new file object does the reading, so the values must come from the disk and not from what
  // the saving object remembers.
  EXPECT_EQ(TAppSettingsFile(dir / "lodexa.ini").Load(back), "");
  ASSERT_EQ(back.DirectoryGroups.size(), 100u);
  EXPECT_EQ(back.DirectoryGroups, s.DirectoryGroups);
  // Ids count from 1 while positions count from 0, so the group at position 99 has Id 100.
  EXPECT_EQ(back.DirectoryGroups[99].Id, "100");
  EXPECT_EQ(SplitGroupPaths(back.DirectoryGroups[3].Paths)[4], "/data/g3;/p4");
}

TEST(AppSettingsTest, MissingKeysKeepTheirDefaults) {
  TAppSettings s;
  std::vector<std::string> bad;
  const int found = ParseAppSettings("[cbSizeInBytes.Checked]\r\n>1\r\n[edMaxSnapshots.Value]\r\n>42.00000\r\n", s, bad);
  // The return value counts the keys present; absent keys are neither counted nor reported as bad.
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(bad.empty());
  TAppSettings expected;
  expected.SizeInKb = true;
  expected.MaxSnapshots = 42;
  EXPECT_EQ(s, expected);
}

TEST(AppSettingsTest, UnreadableValuesKeepDefaultsAndAreNamed) {
  struct Case {
    std::string key, value;
  };
  // An empty flag is unreadable, "1e999" is too large for a double, and "1x" has characters left
  // over after its number. A sorting index of 3 or -1 is refused and the default kept, unlike the
  // thumbnail height, which is clamped.
  const Case cases[] = {
      {"cbSizeInBytes.Checked", "yes"},
      {"cbCompressCatalogs.Checked", ""},
      {"edMaxSnapshots.Value", "many"},
      {"ed_thumb_height.Value", "1e999"},
      {"edDirectorySorting.ItemIndex", "3"},
      {"edDirectorySorting2.ItemIndex", "-1"},
      {"edDirectorySorting.ItemIndex", "1x"},
  };
  for (const Case& c : cases) {
    TAppSettings s;
    std::vector<std::string> bad;
    const std::string text = "[" + c.key + "]\r\n>" + c.value + "\r\n[cbSearch_PDF.Checked]\r\n>1\r\n";
    // Both keys count as found although one value is bad.
    EXPECT_EQ(ParseAppSettings(text, s, bad), 2) << c.key;
    EXPECT_EQ(bad, std::vector<std::string>{c.key}) << c.key << "=" << c.value;
    TAppSettings expected;
    expected.SearchPdf = true;  // the good key after the bad one is still read
    EXPECT_EQ(s, expected) << c.key << "=" << c.value;
  }
}

TEST(AppSettingsTest, NumbersOutsideTheirRangeAreClamped) {
  struct Case {
    const char* value;
    int thumb;
  };
  // The height is held between 50 and 300 and rounded to a whole number: 149.6 gives 150, while
  // 999.5 is cut to 300 and -3 raised to 50. A clamped number is not reported as bad.
  const Case cases[] = {{"10", 50}, {"999.5", 300}, {"149.6", 150}, {"-3", 50}, {"200.00000", 200}};
  for (const Case& c : cases) {
    TAppSettings s;
    std::vector<std::string> bad;
    ParseAppSettings(std::string("[ed_thumb_height.Value]\r\n>") + c.value + "\r\n", s, bad);
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(s.ThumbHeight, c.thumb) << c.value;
  }
}

TEST(AppSettingsTest, DamagedFilesStartWithDefaultsAndSaySoOnce) {
  TAppSettings full;
  full.SizeInKb = true;
  full.ThumbHeight = 222;
  full.DirectoryGroups = {{"1", "A", "/a;"}, {"2", "B", "/b;"}};
  full.TextEditorPath = "kate";
  // The complete text from which the damaged variants are made. Its values differ from the
  // defaults, so it can be seen which keys were read.
  const std::string good = AppSettingsText(full);

  struct Case {
    const char* what;
    std::string bytes;
    bool reported;
  };
  // The garbage is given its length of 15 because it contains zero bytes. Where sections are put
  // in front of the good text, substr(3) drops its byte order mark, which belongs at the very
  // start. Unknown sections are reported when no known key is left beside them; an empty file
  // counts as having nothing wrong.
  const Case cases[] = {
      {"binary garbage", std::string("\x00\x01\xff\xfe garbage\x00\n\x7f", 15), true},
      {"newer version: unknown sections", "[SettingsFormat]\r\n>9\r\n[cbNewOption.Checked]\r\n>1\r\n" + good.substr(3), false},
      {"newer version: only unknown sections", "[SettingsFormat]\r\n>9\r\n[cbNewOption.Checked]\r\n>1\r\n", true},
      {"truncated inside a flag", good.substr(0, good.find("[cbSizeInBytes.Checked]") + 25), true},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "lodexa.ini";
    WriteFile(path, c.bytes);
    TAppSettingsFile file(path);
    TAppSettings s;
    const std::string message = file.Load(s);
    EXPECT_EQ(!message.empty(), c.reported) << c.what << ": " << message;
    // Nothing is written while nothing was changed.
    std::string error;
    // An unchanged save returns true without writing, so even a damaged file keeps its bytes until
    // the user changes an option.
    EXPECT_TRUE(file.SaveIfChanged(s, error)) << c.what;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    // A change is written, and the whole file is then readable.
    s.SearchOffice = !s.SearchOffice;
    EXPECT_TRUE(file.SaveIfChanged(s, error)) << c.what;
    TAppSettings back;
    EXPECT_EQ(TAppSettingsFile(path).Load(back), "") << c.what;
    EXPECT_EQ(back, s) << c.what;
  }
  // Truncated within a flag: the keys before it are read.
  TempDir dir;
  // The header "[cbSizeInBytes.Checked]" is 23 characters long; 25 also takes in its line end, so
  // the text stops just before the value.
  WriteFile(dir / "lodexa.ini", good.substr(0, good.find("[cbSizeInBytes.Checked]") + 25));
  TAppSettings s;
  const std::string message = TAppSettingsFile(dir / "lodexa.ini").Load(s);
  EXPECT_NE(message.find("cbSizeInBytes.Checked"), std::string::npos) << message;
  EXPECT_EQ(s.DirectoryGroups, full.DirectoryGroups);
  EXPECT_EQ(s.TextEditorPath, "kate");
  // The flag was cut off and the height comes later in the text, so both keep their defaults
  // although the full text held true and 222.
  EXPECT_FALSE(s.SizeInKb);
  EXPECT_EQ(s.ThumbHeight, 150);
}

TEST(AppSettingsTest, AFileThatCannotBeReadIsReportedAndKept) {
  TempDir dir;
  const std::string path = dir / "lodexa.ini";
  // A folder at this path makes both reading and writing fail, even for a user whom file
  // permissions would not stop.
  test::MakeDirs(path);  // a folder where the file should be
  TAppSettingsFile file(path);
  TAppSettings s;
  const std::string message = file.Load(s);
  EXPECT_NE(message.find("could not be read"), std::string::npos) << message;
  EXPECT_EQ(s, TAppSettings());
  std::string error;
  // Success here means there was nothing to write; the failure appears once a value differs.
  EXPECT_TRUE(file.SaveIfChanged(s, error));  // unchanged: not touched
  s.SizeInKb = true;
  EXPECT_FALSE(file.SaveIfChanged(s, error));
  EXPECT_NE(error.find("Saving to " + path + " FAILED"), std::string::npos) << error;
}

TEST(AppSettingsTest, MissingFileIsNoProblemAndIsWrittenOnlyAfterAChange) {
  TempDir dir;
  const std::string path = dir / "lodexa.ini";
  TAppSettingsFile file(path);
  TAppSettings s;
  EXPECT_EQ(file.Load(s), "");
  std::string error;
  EXPECT_TRUE(file.SaveIfChanged(s, error));
  // Loading a missing file and saving unchanged settings must not leave a file of defaults behind.
  EXPECT_FALSE(FileExists(path));
  s.ClearCacheOnExit = true;
  EXPECT_TRUE(file.SaveIfChanged(s, error));
  TAppSettings back;
  TAppSettingsFile(path).Load(back);
  EXPECT_TRUE(back.ClearCacheOnExit);
}

TEST(AppSettingsTest, ChangeTestTable) {
  TFileStamp base;
  base.Exists = true;
  base.Device = 5;
  base.Inode = 100;
  base.Size = 1000;
  base.ModifiedNs = 1'700'000'000'000'000'000LL;
  struct Case {
    const char* what;
    std::function<void(TFileStamp&)> change;
    bool changed;
  };
  const int64_t s = 1'000'000'000LL;
  // With inode and size equal, a time difference under two seconds in either direction is
  // tolerated: 19 * s / 10 is 1.9 s and counts as the same, 2 s counts as changed. Another inode
  // or size is a change even at an equal time. A file that has gone is not a change, but one that
  // has appeared is.
  const Case cases[] = {
      {"same", [](TFileStamp&) {}, false},
      {"1.9 s later", [&](TFileStamp& t) { t.ModifiedNs += 19 * s / 10; }, false},
      {"2 s later", [&](TFileStamp& t) { t.ModifiedNs += 2 * s; }, true},
      {"2 s earlier", [&](TFileStamp& t) { t.ModifiedNs -= 2 * s; }, true},
      {"an hour later (no daylight-saving exception)", [&](TFileStamp& t) { t.ModifiedNs += 3600 * s; }, true},
      {"replaced within the same second", [](TFileStamp& t) { t.Inode = 101; }, true},
      {"other size, same time", [](TFileStamp& t) { t.Size = 999; }, true},
      {"gone", [](TFileStamp& t) { t = TFileStamp(); }, false},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy, so changes do not add up from row to row.
    TFileStamp now = base;
    c.change(now);
    EXPECT_EQ(StampChanged(base, now), c.changed) << c.what;
  }
  EXPECT_TRUE(StampChanged(TFileStamp(), base)) << "appeared";
}

TEST(AppSettingsTest, AnotherWriterIsNoticedUntilReread) {
  TempDir dir;
  const std::string path = dir / "lodexa.ini";
  // Two objects on one path stand for two running programs, each with its own memory of the file
  // as it last read or wrote it.
  TAppSettingsFile mine(path), theirs(path);
  TAppSettings a, b;
  std::string error;
  mine.Load(a);
  a.SizeInKb = true;
  ASSERT_TRUE(mine.Save(a, error));
  // A save of its own must update what the object remembers, or it would report its own write as a
  // foreign one.
  EXPECT_FALSE(mine.ChangedOnDisk());
  theirs.Load(b);
  EXPECT_TRUE(b.SizeInKb);
  b.ThumbHeight = 77;
  ASSERT_TRUE(theirs.Save(b, error));  // at once: the same second
  EXPECT_TRUE(mine.ChangedOnDisk());
  EXPECT_FALSE(theirs.ChangedOnDisk());
  TAppSettings reread;
  // Loading takes over the state on disk as the new point of comparison, so the notice goes away.
  EXPECT_EQ(mine.Load(reread), "");
  EXPECT_EQ(reread.ThumbHeight, 77);
  EXPECT_FALSE(mine.ChangedOnDisk());
  // Having read theirs, this instance has nothing of its own to write.
  EXPECT_FALSE(mine.Differs(reread));
}

// A child process tries the lock and reports by its exit status: 0 locked, 1 refused with the
// options message, 2 another error.
int TryLockInChild(const std::string& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    TSettingsLock lock;
    std::string error;
    // _exit ends the child without running destructors or exit handlers, so the lock is given up
    // by the end of the process and the test framework's copied state is left alone.
    if (lock.TryLock(folder, error)) _exit(0);
    _exit(error == kOptionsLockedMessage ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that was ended by a signal gives -1, which matches none of the expected results.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AppSettingsTest, OptionsLockAcrossProcesses) {
  TempDir dir;
  EXPECT_EQ(TryLockInChild(dir.Path()), 0);  // free; the child's lock ended with it
  TSettingsLock lock;
  std::string error;
  ASSERT_TRUE(lock.TryLock(dir.Path(), error)) << error;
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(TryLockInChild(dir.Path()), 1);
  // A second holder in this process is refused too.
  TSettingsLock second;
  // A lock that belonged to the process as a whole would let this one through; the refusal has to
  // hold between two objects too.
  EXPECT_FALSE(second.TryLock(dir.Path(), error));
  EXPECT_EQ(error, kOptionsLockedMessage);
  lock.Unlock();
  EXPECT_FALSE(lock.Held());
  // Proves that Unlock frees the lock for other processes while this one is still running.
  EXPECT_EQ(TryLockInChild(dir.Path()), 0);
}

TEST(AppSettingsTest, LockHeldByAChildIsReleasedWhenItEnds) {
  TempDir dir;
  // One pipe for each direction. The child reports "y" once it holds the lock and then waits for a
  // byte from the parent, which fixes the order of steps without sleeping.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    TSettingsLock lock;
    std::string error;
    const char ok = lock.TryLock(dir.Path(), error) ? 'y' : 'n';
    if (write(toParent[1], &ok, 1) != 1) _exit(3);
    char c;
    // The child stays blocked here, holding the lock, while the parent makes its failing attempt.
    if (read(toChild[0], &c, 1) != 1) _exit(3);
    _exit(0);  // the lock goes with the process
  }
  char ok = 0;
  ASSERT_EQ(read(toParent[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  TSettingsLock lock;
  std::string error;
  EXPECT_FALSE(lock.TryLock(dir.Path(), error));
  EXPECT_EQ(error, kOptionsLockedMessage);
  const char go = 'g';
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  int status = 0;
  // Waiting for the child's end comes before the second attempt; without it the parent could try
  // while the child still holds the lock.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(lock.TryLock(dir.Path(), error)) << error;
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST(DirectoryGroupTest, SplitForEditing) {
  struct Case {
    std::string paths;
    std::vector<std::string> lines;
  };
  // A "|" in the text makes it the separator, and ";" is then part of a path: "/x;y| /z| " gives
  // "/x;y" and "/z". Otherwise ";" separates, with or without blanks after it. A missing final
  // separator is accepted, and the "-" before a path is kept.
  const Case cases[] = {
      {"/a; /b; ", {"/a", "/b"}},
      {"/a;/b", {"/a", "/b"}},
      {"/a;  /b;   /c;", {"/a", "/b", "/c"}},
      {"/x;y| /z| ", {"/x;y", "/z"}},
      {"/only", {"/only"}},
      {"/with space/dir; -/excl", {"/with space/dir", "-/excl"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitGroupPaths(c.paths), c.lines) << c.paths;
}

TEST(DirectoryGroupTest, JoinOnStore) {
  struct Case {
    std::string editor, paths;
  };
  // Lines are trimmed and blank ones dropped. A ";" in one path switches the whole list to "|", so
  // "/z" gets it as well. Each path is followed by its separator, the last one included.
  const Case cases[] = {
      {"/a\n/b\n", "/a; /b;"},
      {"/a\r\n\r\n  /b  \r\n", "/a; /b;"},
      {"/x;y\n/z\n", "/x;y| /z|"},
      {"/ü/日本\n", "/ü/日本;"},
      {"\n \n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinGroupPaths(c.editor), c.paths) << c.editor;
  // Stored and edited back: the same lines, a ";" inside a path included.
  for (const std::vector<std::string>& lines : std::vector<std::vector<std::string>>{
           {"/a", "/b;c", "/d"}, {"/home/user/My Files", "-/tmp"}, {"/one"}}) {
    // Builds the text as an editor would hold it, one path on each line.
    std::string editor;
    for (const std::string& l : lines) editor += l + "\n";
    EXPECT_EQ(SplitGroupPaths(JoinGroupPaths(editor)), lines);
  }
}

TEST(DirectoryGroupTest, NextIdAndStore) {
  struct Case {
    std::vector<std::string> ids;
    std::string next;
  };
  // The next Id is the highest number plus one, so "9", "x", "3" gives 10 and not 4. Ids that are
  // not numbers are passed over, and blanks around a number are ignored.
  const Case cases[] = {{{}, "1"}, {{"1", "2"}, "3"}, {{"9", "x", "3"}, "10"}, {{"abc"}, "1"}, {{" 41 "}, "42"}};
  for (const Case& c : cases) {
    std::vector<TDirectoryGroup> groups;
    for (const std::string& id : c.ids) groups.push_back({id, "n", "/p;"});
    EXPECT_EQ(NextGroupId(groups), c.next);
  }

  std::vector<TDirectoryGroup> groups;
  // The return value is the message for the user, empty on success. A name of blanks counts as no
  // name, and lines of blanks count as no directory.
  EXPECT_EQ(StoreDirectoryGroup(groups, -1, "  ", "/a\n"), "Please type a name for the directory group");
  EXPECT_EQ(StoreDirectoryGroup(groups, -1, "G", " \n\n"), "Please specify at least one directory or disk snapshot");
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(StoreDirectoryGroup(groups, -1, "G", "/a\n/b\n"), "");
  EXPECT_EQ(StoreDirectoryGroup(groups, -1, "H", "/c\n"), "");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1], (TDirectoryGroup{"2", "H", "/c;"}));
  // An index replaces the group at that position and keeps its Id, while -1 appends with the next
  // Id.
  EXPECT_EQ(StoreDirectoryGroup(groups, 0, "G2", "/a;b\n"), "");
  EXPECT_EQ(groups[0], (TDirectoryGroup{"1", "G2", "/a;b|"}));
  // Position 5 lies outside the two groups, so nothing is stored.
  EXPECT_EQ(StoreDirectoryGroup(groups, 5, "X", "/x\n"), "No item is selected. Cannot update");
  EXPECT_EQ(groups.size(), 2u);
}

TEST(DirectoryGroupTest, MenuNamesAndLookUp) {
  const std::vector<TDirectoryGroup> groups = {
      {"1", "Music", "/m;"}, {"2", "R&D", "/rd;"}, {"3", "", "/none;"}, {"4", "After", "/after;"}};
  // The menu list ends at the first group without a name, so "After" is left out here although the
  // look-up below still finds it.
  EXPECT_EQ(DirectoryGroupMenuNames(groups), (std::vector<std::string>{"Music", "R&D"}));
  std::string paths;
  // A "&" in the name asked for does not prevent the match, and a name that itself contains one,
  // such as "R&D", is found too.
  EXPECT_TRUE(DirectoryGroupPaths(groups, "&Music", paths));
  EXPECT_EQ(paths, "/m;");
  EXPECT_FALSE(DirectoryGroupPaths(groups, "music", paths));  // exact name
  EXPECT_TRUE(DirectoryGroupPaths(groups, "R&D", paths));
  EXPECT_EQ(paths, "/rd;");
  EXPECT_TRUE(DirectoryGroupPaths(groups, "After", paths));
  EXPECT_EQ(paths, "/after;");
}

TEST(DirectoryGroupTest, RowsReadBothForms) {
  // The Id is taken from either form of the first field: after "<caption>", or before the first
  // "#". The blank line gives no row, and the last row has no paths field, so its Paths stay
  // empty.
  const auto rows = ParseDirectoryGroupRows(
      "<checked>0<caption>5<FF>Five<FF>/5a; /5b;\r\n\r\n7#1#0<FF>Seven<FF>/7;\r\n<checked>1<caption>8<FF>OnlyName");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (TDirectoryGroup{"5", "Five", "/5a; /5b;"}));
  EXPECT_EQ(rows[1], (TDirectoryGroup{"7", "Seven", "/7;"}));
  EXPECT_EQ(rows[2], (TDirectoryGroup{"8", "OnlyName", ""}));
}

TEST(DirectoryGroupTest, DuplicatePathIsFoundInAnyCase) {
  const std::vector<std::string> lines = SplitGroupPaths("/Media/Music; /srv/Data;");
  // Blanks around the path and the case of its letters are ignored, but the whole path must agree:
  // the shorter "/media/musi" is not found.
  EXPECT_TRUE(PathListContains(lines, " /media/music "));
  EXPECT_FALSE(PathListContains(lines, "/media/musi"));
  EXPECT_EQ(kDuplicatePathMessage, "Directory or snapshot already exists");
}

}  // namespace
}  // namespace lodexa
