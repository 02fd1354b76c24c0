// Two runs writing one catalog database: one at a time, the other is told; nothing is lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "catalog/database_file.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. An empty
// warning is required too, so a database that loads with a complaint fails the test even if its
// count is right.
size_t CatalogsIn(const std::string& path) {
  TLoadedDatabase loaded;
  const TLoadResult r = ReadDatabaseFile(path, loaded);
  EXPECT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(r.Warning, "");
  return loaded.Catalogs.size();
}

TEST(CatalogLock, AWriterHoldingTheDatabaseMakesTheOthersStopAndSaySo) {
  TempDir t;
  test::WriteFile(t / "tree/a.txt", "x");
  const std::string db = t / "db.lodexa_catalog";
  ASSERT_EQ(test::RunProgram(LODEXA_CLI_PATH, {"path=" + t / "tree", "save_catalog=" + db}).Status, 0);
  const std::string before = test::ReadFile(db);

  // The lock is taken after the first save, which would otherwise be refused itself. It belongs to
  // the test process, so the program started below meets it as a foreign lock.
  TFileLock held;
  std::string error;
  ASSERT_TRUE(held.TryLock(db, error)) << error;
  for (const char* sw : {"append_catalog=", "save_catalog="}) {
    SCOPED_TRACE(sw);
    test::TProcessResult r = test::RunProgram(LODEXA_CLI_PATH, {"path=" + t / "tree", sw + db});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "lodexa-cli: " + db + " is being written by another process\n");
    EXPECT_EQ(test::ReadFile(db), before);
  }
  // Released by hand because the object lives to the end of the test, and the append below has to
  // get the lock.
  held.Unlock();
  test::TProcessResult r = test::RunProgram(LODEXA_CLI_PATH, {"path=" + t / "tree", "append_catalog=" + db});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(CatalogsIn(db), 2u);
}

TEST(CatalogLock, ParallelAppendsAreAllKeptOrRefused) {
  TempDir t;
  for (int i = 0; i < 40; ++i) test::WriteFile(t / ("tree/f" + std::to_string(i)), "x");
  const std::string db = t / "db.lodexa_catalog";
  ASSERT_EQ(test::RunProgram(LODEXA_CLI_PATH, {"path=" + t / "tree", "save_catalog=" + db}).Status, 0);
  int added = 0, refused = 0;
  for (int round = 0; round < 10; ++round) {
    std::vector<pid_t> children;
    for (int k = 0; k < 2; ++k) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      // The child reports through its exit status: 0 for added, 3 for refused with the exact
      // message, 1 for anything else. It leaves with _exit so that it does not run on into the
      // parent's part of the test.
      if (pid == 0) {
        test::TProcessResult r = test::RunProgram(LODEXA_CLI_PATH, {"path=" + t / "tree", "append_catalog=" + db});
        if (r.Status == 0 && r.Err.find("added a catalog") != std::string::npos) _exit(0);
        if (r.Status == 2 && r.Err == "lodexa-cli: " + db + " is being written by another process\n") _exit(3);
        _exit(1);
      }
      children.push_back(pid);
    }
    // Both children are collected before the next round, so no more than two appends compete at a
    // time.
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 1) << "an append neither added nor refused";
      if (WEXITSTATUS(status) == 0) ++added; else ++refused;
    }
  }
  // Ten rounds of two children give 20 answers.
  EXPECT_EQ(added + refused, 20);
  // Every append that said it added a catalog is in the file.
  EXPECT_EQ(CatalogsIn(db), size_t(1 + added));
  std::cout << added << " appends kept, " << refused << " refused with a message\n";
}

}  // namespace
}  // namespace lodexa
