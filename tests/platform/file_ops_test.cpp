/*
 * Runs copy, move, rename, delete, trash and folder creation on real files and checks both the
 * result of each item and what is on disk afterwards. The fixture hands each test a scratch
 * directory, a scratch trash and a fresh operations object; the test builds its sources, makes the
 * call and compares the tree with a text snapshot taken earlier. Results come back in the order of
 * the sources, so checks go by index. Cases that need a second writable file system or an ordinary
 * user are skipped or cut short where the machine has none.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/process.h"
#include "platform/scratch_trash.h"
#include "test_util.h"

namespace lodexa {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// A tree as text, one line per item in name order: "d rel", "f rel bytes", "l rel -> target".
std::string TreeText(const std::string& root) {
  // A directory iterator gives its entries in no set order. Sorting by relative path makes the
  // text of two equal trees equal as strings.
  std::map<std::string, std::string> lines;
  std::error_code ec;
  // Errors end the walk instead of throwing, so a root that cannot be opened gives an empty text.
  // The iterator does not descend into linked folders.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      lines[rel] = "l " + rel + " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      lines[rel] = "d " + rel;
    else
      lines[rel] = "f " + rel + " " + test::ReadFile(it->path().string());
  }
  std::string out;
  for (const auto& [rel, line] : lines) out += line + "\n";
  return out;
}

// Names in `folder` that a copy under a temporary name would leave behind.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> out;
  // This iterator throws on error, so `folder` must exist.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // With position 0, rfind can match only at the very start of the name, which makes it a prefix
    // test.
    if (name.rfind(".lodexa-", 0) == 0) out.push_back(name);
  }
  return out;
}

// A sample tree: files, an empty folder, a nested folder, a link, a name that is not UTF-8.
void MakeSample(const std::string& root) {
  // The file contents add up to 5 + 70000 + 1 + 5 = 70011 bytes. The totals expected by the copy
  // test and the cross-file-system move test are written out from these sizes, so a change here
  // must be carried over there.
  WriteFile(root + "/a.txt", "alpha");
  WriteFile(root + "/sub/b.bin", std::string(70000, 'b'));
  WriteFile(root + "/sub/deeper/c", "c");
  WriteFile(root + "/\xff\xfe name", "latin");
  test::MakeDirs(root + "/empty");
  // The link target is relative, so it still points inside the tree after the tree is copied or
  // moved.
  fs::create_symlink("a.txt", root + "/link");
}

// Percent-encoding of the trash info format: every byte but letters, digits, "-._~" and "/".
std::string EscapeTrashPath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: as a signed char, 0xE9 would be negative and `c >> 4` would index
  // before the start of kHex.
  for (unsigned char c : path) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      // High half first, then the low half: 0xE9 becomes %E9, a blank (0x20) becomes %20 and the
      // percent sign itself %25.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// True when this process cannot create a file in a read-only folder (false when run as root).
bool PermissionsEnforced(const std::string& scratch) {
  const std::string ro = scratch + "/probe-ro";
  test::MakeDirs(ro);
  ::chmod(ro.c_str(), 0555);
  // Root is granted write access whatever the mode bits say, so asking the kernel shows whether a
  // 0555 folder would really refuse a new file.
  const bool refused = ::access(ro.c_str(), W_OK) != 0;
  ::chmod(ro.c_str(), 0755);
  return refused;
}

// Members are built in the order written and destroyed in reverse. The scratch trash is therefore
// in place before `ops` is created and is taken down only after `ops` is gone; keep it first.
class FileOpsTest : public ::testing::Test {
 protected:
  test::TScratchTrash trash;
  TempDir dir;
  std::unique_ptr<IFileOps> ops = MakeDesktopFileOps();
  TFileOpProgress noProgress;

  // A fatal failure in SetUp keeps the test body from running, so no test goes on to trash files
  // while the scratch trash is not in effect.
  void SetUp() override { ASSERT_TRUE(trash.Active()) << "GLib read HOME before the scratch trash was set"; }
};

TEST_F(FileOpsTest, TrashMovesIntoTheScratchTrashWithAnEscapedInfoPath) {
  const std::string name = "r\xe9sum\xe9 50% off.txt";  // Latin-1 bytes, a blank and a percent sign
  const std::string path = dir / name;
  WriteFile(path, "keep me");
  // One good and one missing item in the same call: each gets its own result, and the missing one
  // does not spoil the other.
  const std::vector<TFileOpResult> r = ops->Trash({path, dir / "missing"});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].Ok()) << r[0].Message;
  EXPECT_EQ(r[1].Status, TFileOpStatus::Missing);
  EXPECT_FALSE(fs::exists(path));
  // On disk the trashed file keeps its raw bytes as its name, and so does the info file. Only the
  // Path value inside the info file is encoded.
  EXPECT_EQ(test::ReadFile(trash.TrashFolder() + "/files/" + name), "keep me");
  const std::string info = test::ReadFile(trash.TrashFolder() + "/info/" + name + ".trashinfo");
  EXPECT_NE(info.find("[Trash Info]\n"), std::string::npos) << info;
  // The newlines on both sides pin the key to the start of a line and the value to its full
  // length. The name here must appear as r%E9sum%E9%2050%25%20off.txt.
  EXPECT_NE(info.find("\nPath=" + EscapeTrashPath(path) + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
}

TEST_F(FileOpsTest, TrashedFileIsListedAndRestoredByTheGioTool) {
  const std::string gio = FindProgram("gio");
  if (gio.empty()) GTEST_SKIP() << "the gio tool is not installed";
  const std::string path = dir / "restore-me.txt";
  WriteFile(path, "back again");
  ASSERT_TRUE(ops->Trash({path})[0].Ok());
  ASSERT_FALSE(fs::exists(path));
  // The trash:// location is served by the desktop's virtual file system daemon over the session
  // bus: a private bus when one can be started.
  const std::string session = FindProgram("dbus-run-session");
  // Runs gio directly, or as `dbus-run-session -- gio trash --list` when the wrapper exists; the
  // `--` keeps gio's arguments from being read as options of the wrapper. Each call then has a bus
  // of its own, and what links the list call to the restore call is the trash folder on disk.
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    if (session.empty()) return test::RunProgram(gio, all);
    all.insert(all.begin(), {"--", gio});
    return test::RunProgram(session, all);
  };
  const test::TProcessResult list = run({"trash", "--list"});
  // Only the message about missing support skips the test. Any other failure of the list command
  // falls through to the assertion below and counts as an error.
  if (list.Status != 0 && list.Err.find("not supported") != std::string::npos)
    GTEST_SKIP() << "no trash:// support here: " << list.Err;
  ASSERT_EQ(list.Status, 0) << list.Err;
  // Each listed line holds the trash location, a tab and the original path, so this also shows
  // that another program can decode the recorded path.
  EXPECT_NE(list.Out.find("trash:///restore-me.txt\t" + path), std::string::npos) << list.Out;
  // The restore command is given no destination. It has to take it from the info file that Trash
  // wrote.
  const test::TProcessResult restore = run({"trash", "--restore", "trash:///restore-me.txt"});
  ASSERT_EQ(restore.Status, 0) << restore.Err;
  EXPECT_EQ(test::ReadFile(path), "back again");
  EXPECT_FALSE(fs::exists(trash.TrashFolder() + "/files/restore-me.txt"));
}

TEST_F(FileOpsTest, CopyMakesAnEqualTreeAndReportsProgressUpToTheTotal) {
  MakeSample(dir / "src");
  WriteFile(dir / "one.txt", "single");
  test::MakeDirs(dir / "dst");
  // Taken before the copy, so the same text can prove two things later: the copy is equal and the
  // source was not changed.
  const std::string before = TreeText(dir / "src");
  std::vector<std::pair<int64_t, int64_t>> reports;
  std::vector<std::string> items;
  TFileOpProgress progress;
  // Keeps every report in call order, as the checks look at the last one and at all of them. The
  // vectors have no lock, so the test counts on reports that do not overlap.
  progress.Report = [&](int64_t done, int64_t total, const std::string& current) {
    reports.emplace_back(done, total);
    items.push_back(current);
  };
  // Source i goes with target i, and a target is the full name of the new item, not the folder to
  // put it in.
  const auto r = ops->Copy({dir / "src", dir / "one.txt"}, {dir / "dst/copy", dir / "dst/one.txt"}, progress);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].Ok()) << r[0].Message;
  EXPECT_TRUE(r[1].Ok()) << r[1].Message;
  EXPECT_EQ(TreeText(dir / "dst/copy"), before);
  EXPECT_EQ(TreeText(dir / "src"), before);
  EXPECT_EQ(test::ReadFile(dir / "dst/one.txt"), "single");
  EXPECT_TRUE(Leftovers(dir / "dst").empty());
  // The four files of the sample tree plus the 6 bytes of one.txt: 70017. Folders and the link add
  // nothing to the total.
  const int64_t bytes = 5 + 70000 + 1 + 5 + 6;
  ASSERT_FALSE(reports.empty());
  // The last report must land exactly on the total, or a progress display would stop short of its
  // end.
  EXPECT_EQ(reports.back(), std::make_pair(bytes, bytes));
  for (const auto& [done, total] : reports) EXPECT_LE(done, total);
  // The name passed to Report is the full path of the source file, also for files deep inside a
  // copied folder.
  EXPECT_NE(std::find(items.begin(), items.end(), dir / "src/sub/b.bin"), items.end());
}

TEST_F(FileOpsTest, CopyKeepsModificationTimeAndMode) {
  WriteFile(dir / "old.txt", "x");
  ::chmod((dir / "old.txt").c_str(), 0640);
  // A thousand days back is far from the present, so a copy that simply got the current time
  // cannot pass by chance. The mode 0640 likewise differs from the 0644 that a common umask gives
  // a new file.
  fs::last_write_time(dir / "old.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 1000));
  ASSERT_TRUE(ops->Copy({dir / "old.txt"}, {dir / "new.txt"}, noProgress)[0].Ok());
  EXPECT_EQ(fs::last_write_time(dir / "new.txt"), fs::last_write_time(dir / "old.txt"));
  EXPECT_EQ(fs::status(dir / "new.txt").permissions(), fs::status(dir / "old.txt").permissions());
}

// An existing target is never replaced, whatever the kinds of source and target.
TEST_F(FileOpsTest, ExistingTargetFailsTheItemAndChangesNothing) {
  struct Case {
    const char* Op;
    bool SourceIsFolder, TargetIsFolder;
  };
  // The rows mix kinds because the kernel treats them differently: plain rename(2) silently
  // replaces an existing file, while it refuses to put a folder over a file. All of them must come
  // out as Exists.
  const Case cases[] = {{"copy", false, false},   {"copy", true, true},   {"copy", false, true},
                        {"move", false, false},   {"move", true, true},   {"move", true, false},
                        {"rename", false, false}, {"rename", true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Op) + " folder source " + std::to_string(c.SourceIsFolder) +
                 " folder target " + std::to_string(c.TargetIsFolder));
    // Every case works in a numbered folder of its own, so nothing left by one can influence the
    // next.
    const std::string base = dir / std::to_string(n++);
    const std::string source = base + "/source", target = base + "/target";
    if (c.SourceIsFolder)
      WriteFile(source + "/inside", "source data");
    else
      WriteFile(source, "source data");
    if (c.TargetIsFolder)
      WriteFile(target + "/inside", "target data");
    else
      WriteFile(target, "target data");
    // The snapshot covers the whole base folder, source and target together. A temporary file left
    // beside them would show up as well.
    const std::string sourceBefore = TreeText(base);
    TFileOpResult r;
    // Op is wrapped in a string because == on two char pointers would compare addresses, not text.
    if (std::string(c.Op) == "copy") r = ops->Copy({source}, {target}, noProgress).at(0);
    if (std::string(c.Op) == "move") r = ops->Move({source}, {target}, noProgress).at(0);
    if (std::string(c.Op) == "rename") r = ops->Rename(source, target);
    EXPECT_EQ(r.Status, TFileOpStatus::Exists) << r.Message;
    // The result names the requested target even though nothing was written there.
    EXPECT_EQ(r.Target, target);
    EXPECT_EQ(TreeText(base), sourceBefore);
  }
}

TEST_F(FileOpsTest, MissingSourceAndMissingTargetFolderFailWithoutTraces) {
  WriteFile(dir / "f", "x");
  // The second item has a good source but a target whose parent folders do not exist. The copy
  // must fail and not create them, which the check on `no` below confirms.
  const auto r = ops->Copy({dir / "nothing", dir / "f"}, {dir / "t1", dir / "no/such/folder/t2"}, noProgress);
  EXPECT_EQ(r.at(0).Status, TFileOpStatus::Missing);
  EXPECT_FALSE(r.at(1).Ok());
  EXPECT_FALSE(fs::exists(dir / "t1"));
  EXPECT_FALSE(fs::exists(dir / "no"));
  EXPECT_EQ(ops->Move({dir / "nothing"}, {dir / "t3"}, noProgress).at(0).Status, TFileOpStatus::Missing);
  EXPECT_EQ(ops->Rename(dir / "nothing", dir / "t4").Status, TFileOpStatus::Missing);
}

TEST_F(FileOpsTest, FolderIsNotCopiedIntoItself) {
  WriteFile(dir / "f/a", "a");
  const std::string before = TreeText(dir / "f");
  // The target lies inside the source. A copy that went ahead would meet its own output while
  // walking the tree, so the item has to fail before `f/copy` appears.
  const auto r = ops->Copy({dir / "f"}, {dir / "f/copy"}, noProgress);
  EXPECT_EQ(r.at(0).Status, TFileOpStatus::Failed);
  EXPECT_EQ(TreeText(dir / "f"), before);
}

TEST_F(FileOpsTest, CancelInTheMiddleOfALargeFileLeavesNoPartialTarget) {
  const int64_t size = 16 << 20;
  std::string data(size_t(size), '\0');
  // The term i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks alike.
  // Adding the block number sets neighbours apart: byte 0 is 0 and byte 4096 is 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
  WriteFile(dir / "big.bin", data);
  WriteFile(dir / "small.txt", "s");
  test::MakeDirs(dir / "dst");
  std::atomic<bool> cancel{false};
  int64_t cancelledAt = -1;
  TFileOpProgress progress;
  progress.Cancel = &cancel;
  progress.Report = [&](int64_t done, int64_t total, const std::string&) {
    // Fires once, at a report from inside the first file: `done < size` holds only while big.bin
    // is unfinished, since it is copied first. The test therefore needs at least one report before
    // the 16 MiB are complete.
    if (!cancel && done > 0 && done < size) {
      cancelledAt = done;
      cancel = true;
    }
  };
  const auto r =
      ops->Copy({dir / "big.bin", dir / "small.txt"}, {dir / "dst/big.bin", dir / "dst/small.txt"}, progress);
  EXPECT_GT(cancelledAt, 0);
  EXPECT_EQ(r.at(0).Status, TFileOpStatus::Cancelled);
  // The item that was not yet begun is reported as cancelled too, so the result list stays as long
  // as the source list.
  EXPECT_EQ(r.at(1).Status, TFileOpStatus::Cancelled);
  EXPECT_TRUE(fs::is_empty(dir / "dst")) << "left: " << TreeText(dir / "dst");
  EXPECT_EQ(fs::file_size(dir / "big.bin"), uint64_t(size));

  // The same through a move to another file system.
  const char* shm = "/dev/shm";
  struct stat a, b;
  // On the same device the move would be a plain rename with no data to copy, and there would be
  // nothing to cancel half way.
  if (::stat(shm, &a) != 0 || ::stat(dir.Path().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
      ::access(shm, W_OK) != 0)
    return;
  // mkdtemp replaces the X characters in place, so the string must be writable and holds the real
  // folder name afterwards.
  std::string other = std::string(shm) + "/lodexa-test-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  // The flag is still set from the copy above. Without the reset the move would be cancelled
  // before its first byte, and the report function would never fire again.
  cancel = false;
  const auto m = ops->Move({dir / "big.bin"}, {other + "/big.bin"}, progress);
  EXPECT_EQ(m.at(0).Status, TFileOpStatus::Cancelled);
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_EQ(fs::file_size(dir / "big.bin"), uint64_t(size));
  // This folder lies outside the scratch directory, so the test has to remove it itself.
  fs::remove_all(other);
}

TEST_F(FileOpsTest, MoveOnOneFileSystemRenames) {
  MakeSample(dir / "src");
  WriteFile(dir / "f.txt", "f");
  test::MakeDirs(dir / "dst");
  const std::string before = TreeText(dir / "src");
  struct stat st;
  // The inode is read now because the path is gone after the move. A copied file would get a new
  // one, as the source still holds the old number while the copy is written.
  ASSERT_EQ(::lstat((dir / "src/sub/b.bin").c_str(), &st), 0);
  const auto r = ops->Move({dir / "src", dir / "f.txt"}, {dir / "dst/moved", dir / "dst/f.txt"}, noProgress);
  EXPECT_TRUE(r.at(0).Ok()) << r[0].Message;
  EXPECT_TRUE(r.at(1).Ok()) << r[1].Message;
  EXPECT_EQ(TreeText(dir / "dst/moved"), before);
  EXPECT_FALSE(fs::exists(dir / "src"));
  EXPECT_FALSE(fs::exists(dir / "f.txt"));
  struct stat moved;
  ASSERT_EQ(::lstat((dir / "dst/moved/sub/b.bin").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_ino, st.st_ino);  // renamed, not copied
}

TEST_F(FileOpsTest, MoveAcrossFileSystemsCopiesVerifiesAndRemovesTheSource) {
  const char* shm = "/dev/shm";
  struct stat a, b;
  // A rename cannot cross devices, so different st_dev values guarantee that the move has to copy
  // the data and then delete the source.
  if (::stat(shm, &a) != 0 || ::stat(dir.Path().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
      ::access(shm, W_OK) != 0)
    GTEST_SKIP() << "no second writable file system at " << shm;
  std::string other = std::string(shm) + "/lodexa-test-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  MakeSample(dir / "src");
  WriteFile(dir / "f.txt", "file");
  const std::string before = TreeText(dir / "src");
  int64_t lastDone = 0, lastTotal = 0;
  TFileOpProgress progress;
  progress.Report = [&](int64_t done, int64_t total, const std::string&) {
    lastDone = done;
    lastTotal = total;
  };
  const auto r = ops->Move({dir / "src", dir / "f.txt"}, {other + "/src", other + "/f.txt"}, progress);
  EXPECT_TRUE(r.at(0).Ok()) << r[0].Message;
  EXPECT_TRUE(r.at(1).Ok()) << r[1].Message;
  EXPECT_EQ(TreeText(other + "/src"), before);
  EXPECT_EQ(test::ReadFile(other + "/f.txt"), "file");
  EXPECT_FALSE(fs::exists(dir / "src"));
  EXPECT_FALSE(fs::exists(dir / "f.txt"));
  EXPECT_TRUE(Leftovers(other).empty());
  // 70011 bytes of the sample tree plus the 4 of f.txt: 70015.
  EXPECT_EQ(lastTotal, 5 + 70000 + 1 + 5 + 4);
  EXPECT_EQ(lastDone, lastTotal);
  // And back, onto an existing name: refused, both sides kept.
  WriteFile(dir / "f.txt", "newer");
  // The two files differ in content, so the reads below would reveal an overwrite in either
  // direction.
  const auto back = ops->Move({other + "/f.txt"}, {dir / "f.txt"}, progress);
  EXPECT_EQ(back.at(0).Status, TFileOpStatus::Exists);
  EXPECT_EQ(test::ReadFile(other + "/f.txt"), "file");
  EXPECT_EQ(test::ReadFile(dir / "f.txt"), "newer");
  fs::remove_all(other);
}

TEST_F(FileOpsTest, ReadOnlyTargetFolderIsReportedAsDenied) {
  if (!PermissionsEnforced(dir.Path())) GTEST_SKIP() << "permissions are not enforced for this user (root)";
  WriteFile(dir / "f.txt", "f");
  test::MakeDirs(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  // All three calls run while the folder is 0555. Their results are judged only after the mode is
  // back at 0755, so the scratch directory can be cleared whatever the outcome.
  const auto copy = ops->Copy({dir / "f.txt"}, {dir / "ro/f.txt"}, noProgress);
  const auto move = ops->Move({dir / "f.txt"}, {dir / "ro/f.txt"}, noProgress);
  const auto made = ops->MakeFolders({dir / "ro/new"});
  ::chmod((dir / "ro").c_str(), 0755);
  EXPECT_EQ(copy.at(0).Status, TFileOpStatus::Denied) << copy[0].Message;
  EXPECT_EQ(move.at(0).Status, TFileOpStatus::Denied) << move[0].Message;
  EXPECT_EQ(made.at(0).Status, TFileOpStatus::Denied) << made[0].Message;
  EXPECT_FALSE(copy[0].Message.empty());
  EXPECT_EQ(test::ReadFile(dir / "f.txt"), "f");
  EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

TEST_F(FileOpsTest, DeleteRemovesTreesWithoutFollowingLinks) {
  WriteFile(dir / "outside/keep.txt", "keep");
  MakeSample(dir / "tree");
  // A link to a folder outside, two levels down in the tree. Deleting must remove the link itself;
  // walking through it would take keep.txt along.
  fs::create_directory_symlink(dir / "outside", dir / "tree/sub/to-outside");
  const auto r = ops->Delete({dir / "tree", dir / "gone"});
  EXPECT_TRUE(r.at(0).Ok()) << r[0].Message;
  EXPECT_EQ(r.at(1).Status, TFileOpStatus::Missing);
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(test::ReadFile(dir / "outside/keep.txt"), "keep");
  // Delete is final: the tree must not turn up in the trash.
  EXPECT_FALSE(fs::exists(trash.TrashFolder() + "/files/tree"));
}

TEST_F(FileOpsTest, RenameAndMakeFolders) {
  WriteFile(dir / "old name", "x");
  EXPECT_TRUE(ops->Rename(dir / "old name", dir / "new\xff").Ok());
  EXPECT_EQ(test::ReadFile(dir / "new\xff"), "x");
  WriteFile(dir / "file", "in the way");
  // The order of the list matters. Making a/b/c also makes a/b, so the second item finds it there;
  // file/x fails because a plain file stands where a folder is needed; `later` must come after
  // that failure.
  const auto made = ops->MakeFolders({dir / "a/b/c", dir / "a/b", dir / "file/x", dir / "later"});
  ASSERT_EQ(made.size(), 4u);
  EXPECT_TRUE(made[0].Ok());
  EXPECT_TRUE(made[1].Ok());  // exists already as a folder
  EXPECT_FALSE(made[2].Ok());
  EXPECT_EQ(made[3].Status, TFileOpStatus::Cancelled);  // not tried after the failure
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_FALSE(fs::exists(dir / "later"));
}

}  // namespace
}  // namespace lodexa
