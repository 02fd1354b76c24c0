// Whole-or-nothing writes: temporary files of dead writers, the writer lock, a full disk.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>

#include "test_util.h"

namespace lodexa {
namespace {

using test::FolderNames;

using test::TempDir;
using test::WriteFile;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void MakeOld(const std::string& path, int seconds) {
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(lutimes(path.c_str(), times), 0);
}

struct TStaleCase {
  const char* Name;
  int AgeSeconds;
  bool Held;  // another open file holds its flock (a live writer)
  bool Removed;
};

TEST(StaleTempFiles, OnlyAbandonedTemporaryFilesOfTheTargetGo) {
  TempDir dir;
  const std::string target = dir / "disk.lodexa_catalog";
  WriteFile(target, "old");
  const std::vector<TStaleCase> cases = {
      {"disk.lodexa_catalog.tmp-AbC123", 3600, false, true},
      {"disk.lodexa_catalog.tmp-zz9999", 61, false, true},
      {"disk.lodexa_catalog.tmp-young1", 0, false, false},   // may be a writer that just began
      {"disk.lodexa_catalog.tmp-heldXX", 3600, true, false},  // a live writer
      {"disk.lodexa_catalog.tmp-AbC12", 3600, false, false},  // not the writer's name form
      {"disk.lodexa_catalog.tmp-AbC1234", 3600, false, false},
      {"disk.lodexa_catalog.tmp-AbC.23", 3600, false, false},
      {"other.lodexa_catalog.tmp-AbC123", 3600, false, false},  // another target
      {"disk.lodexa_catalog.bak", 3600, false, false},
      {"disk.lodexa_catalog", 3600, false, false},
  };
  std::vector<int> held;
  for (const TStaleCase& c : cases) {
    const std::string path = dir / c.Name;
    if (path != target) WriteFile(path, "partial");
    MakeOld(path, c.AgeSeconds);
    if (c.Held) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  // A folder and a link with the name form are never touched either.
  test::MakeDirs(dir / "disk.lodexa_catalog.tmp-folder");
  MakeOld(dir / "disk.lodexa_catalog.tmp-folder", 3600);
  ASSERT_EQ(::symlink(target.c_str(), (dir / "disk.lodexa_catalog.tmp-link12").c_str()), 0);
  MakeOld(dir / "disk.lodexa_catalog.tmp-link12", 3600);

  EXPECT_EQ(RemoveStaleTempFiles(target), 2);
  for (const TStaleCase& c : cases) EXPECT_EQ(Exists(dir / c.Name), !c.Removed) << c.Name;
  EXPECT_TRUE(Exists(dir / "disk.lodexa_catalog.tmp-folder"));
  EXPECT_TRUE(Exists(dir / "disk.lodexa_catalog.tmp-link12"));
  EXPECT_EQ(test::ReadFile(target), "old");

  // The sweep of a folder takes every catalog's, still not the held or young ones.
  EXPECT_EQ(RemoveStaleTempFilesIn(dir.Path(), ".lodexa_catalog"), 1);
  EXPECT_FALSE(Exists(dir / "other.lodexa_catalog.tmp-AbC123"));
  EXPECT_TRUE(Exists(dir / "disk.lodexa_catalog.tmp-heldXX"));
  EXPECT_TRUE(Exists(dir / "disk.lodexa_catalog.tmp-young1"));
  for (int fd : held) ::close(fd);
  // Its writer gone, the held one is abandoned too.
  EXPECT_EQ(RemoveStaleTempFilesIn(dir.Path(), ".lodexa_catalog"), 1);
  EXPECT_FALSE(Exists(dir / "disk.lodexa_catalog.tmp-heldXX"));
}

TEST(StaleTempFiles, HiddenCopiesOfARewriteByPrefix) {
  TempDir dir;
  const std::vector<std::pair<std::string, bool>> cases = {
      {".lodexa-Ab12Cd", true}, {".lodexa-Ab12C", false}, {"lodexa-Ab12Cd", false}, {".lodexa-Ab12Cd.bak", false}};
  for (const auto& [name, removed] : cases) {
    WriteFile(dir / name, "x");
    MakeOld(dir / name, 600);
  }
  EXPECT_EQ(RemoveStalePrefixedFiles(dir.Path(), ".lodexa-"), 1);
  for (const auto& [name, removed] : cases) EXPECT_EQ(Exists(dir / name), !removed) << name;
}

TEST(AtomicFileWriter, AWriterHoldsItsTemporaryFileAgainstTheSweep) {
  TempDir dir;
  const std::string target = dir / "list.txt";
  TAtomicFileWriter w;
  ASSERT_TRUE(w.Open(target));
  w.Write("complete");
  // Even with no age required, a file that is being written stays.
  EXPECT_EQ(RemoveStaleTempFiles(target, 0), 0);
  ASSERT_TRUE(w.Commit()) << w.Error();
  EXPECT_EQ(test::ReadFile(target), "complete");
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"list.txt"});
}

TEST(FileLock, OneWriterAtATimeAndTheLockFileGoesWithIt) {
  TempDir dir;
  const std::string db = dir / "db.lodexa_catalog";
  TFileLock first, second;
  std::string error;
  ASSERT_TRUE(first.TryLock(db, error)) << error;
  EXPECT_TRUE(Exists(TFileLock::LockFileOf(db)));
  EXPECT_EQ(TFileLock::LockFileOf(db), dir / ".db.lodexa_catalog.lock");
  EXPECT_FALSE(second.TryLock(db, error));
  EXPECT_EQ(error, db + " is being written by another process");
  EXPECT_FALSE(second.Held());
  // Another file is not held by it.
  TFileLock other;
  EXPECT_TRUE(other.TryLock(dir / "other.lodexa_catalog", error)) << error;
  first.Unlock();
  EXPECT_FALSE(Exists(TFileLock::LockFileOf(db)));
  EXPECT_TRUE(second.TryLock(db, error)) << error;
  EXPECT_TRUE(second.Held());

  // A process that opened the lock file before the holder removed it must not think it holds the
  // lock of the file that is there now.
  const std::string lockPath = TFileLock::LockFileOf(db);
  int stale = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(stale, 0);
  second.Unlock();
  ASSERT_EQ(::flock(stale, LOCK_EX | LOCK_NB), 0);  // the old file: free, but gone from the folder
  TFileLock third;
  EXPECT_TRUE(third.TryLock(db, error)) << error;
  ::close(stale);
}

TEST(AtomicFileWriter, AFullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir / "settings.ini";
  WriteFile(target, "the old settings");
  for (size_t room : {size_t(0), size_t(10), size_t(300000)}) {
    SCOPED_TRACE(room);
    test::LeaveRoomForWrites(room);
    TAtomicFileWriter w;
    ASSERT_TRUE(w.Open(target));
    w.Write(std::string(600000, 'n'));
    EXPECT_FALSE(w.Commit());
    SetWriteHook(nullptr);
    EXPECT_EQ(w.Error(), "Cannot write " + target + ": No space left on device");
    EXPECT_EQ(test::ReadFile(target), "the old settings");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"settings.ini"});
  }
}

}  // namespace
}  // namespace lodexa
