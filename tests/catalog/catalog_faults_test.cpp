// Faults made to happen, not assumed: a full disk under every writer of catalogs, snapshots and
// results files, and saves killed at random points.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "app/catalog_commands.h"
#include "app/results_output.h"
#include "base/atomic_file.h"
#include "catalog/database_file.h"
#include "catalog/snapshot_writer.h"
#include "full_disk_check.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::FolderNames;

using test::TempDir;

// A one-catalog database of n entries in a few hundred folders, names that do not compress away.
void FillDatabase(TCatalogDatabase& db, TEntryStore& store, int n, const std::string& description) {
  db.Clear();
  db.PrepareRunCatalog({"/data"}, "[path]\r\n/data\r\n", false);
  TCatalogRecord* c = db.CurrentCatalog;
  c->FirstIndex = int32_t(store.Count());
  std::mt19937 random(42);
  const std::string* path = nullptr;
  for (int i = 0; i < n; ++i) {
    if (i % 500 == 0) {
      const std::string folder = "/data/f" + std::to_string(i / 500);
      c->Volumes[0]->AddDirectory(folder);
      path = store.InternPath(folder);
    }
    store.Append("file " + std::to_string(random()) + ".dat", path, int64_t(random() % 100000), 41000.5 + i, 41000.25,
                 32);
  }
  c->LastIndex = int32_t(store.Count()) - 1;
  db.CreateTreeViewNodes();
  db.RefreshFolderTreeText();
  db.DatabaseDescription = description;
}

// One writer of the product: writes a small (first) or a large version of its file.
struct TWriterCase {
  const char* Name;
  test::TSizedWriter Write;
};

std::vector<TWriterCase> Writers() {
  auto catalog = [](bool compress) {
    return [compress](const std::string& path, bool large, std::string& error) {
      TEntryStore store;
      TCatalogDatabase db(store);
      FillDatabase(db, store, large ? 60000 : 20, large ? "large" : "small");
      TSaveResult r = Save_Database_V3(db, path, compress);
      error = r.Message;
      return r.Ok;
    };
  };
  return {
      {"compressed catalog", catalog(true)},
      {"plain catalog", catalog(false)},
      {"snapshot",
       [](const std::string& path, bool large, std::string& error) {
         TSnapshotWriter w;
         std::mt19937 random(7);
         for (int folder = 0; folder < (large ? 300 : 1); ++folder) {
           w.AddFolder("/v/folder " + std::to_string(folder), 41000, 41000, 16);
           for (int i = 0; i < 200; ++i) w.AddFile("n" + std::to_string(random()), random() % 9999, 41000, 41000, 32);
         }
         TSnapshotHeader h;
         h.RootPath = "/v";
         return w.Save(path, h, error);
       }},
      {"results file",
       [](const std::string& path, bool large, std::string& error) {
         TEntryStore store;
         TEntryRefList view;
         const std::string* folder = store.InternPath("/some/folder");
         for (int i = 0; i < (large ? 40000 : 3); ++i)
           view.Append(&store.Append("result " + std::to_string(i * 7919) + ".txt", folder, i, 41000, 41000, 32));
         return QA_SaveResults(view, path, error);
       }},
  };
}

TEST(FullDisk, EveryWriterKeepsThePreviousFileSaysWhyAndLeavesNothingBehind) {
  for (const TWriterCase& c : Writers()) {
    for (const bool realDisk : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (realDisk ? " on a full file system" : " with writes failing"));
      TempDir dir;
      const std::string folder = dir / "out";
      test::MakeDirs(folder);
      test::CheckWriteOnAFullDisk(c.Write, folder, "target.lodexa_catalog", realDisk);
    }
  }
}

TEST(KilledSave, TheCatalogIsTheOldOrTheNewOneWholeAndTheNextStartSweeps) {
  TempDir dir;
  const std::string path = dir / "big.lodexa_catalog";
  constexpr int kEntries = 40000;
  {
    TEntryStore store;
    TCatalogDatabase db(store);
    FillDatabase(db, store, kEntries, "round 0");
    ASSERT_TRUE(Save_Database_V3(db, path, true).Ok);
  }
  // How long one save takes here, so that the kills land all over it.
  auto saveInChild = [&path](int round) {
    pid_t pid = fork();
    if (pid == 0) {
      TEntryStore store;
      TCatalogDatabase db(store);
      FillDatabase(db, store, kEntries, "round " + std::to_string(round));
      _exit(Save_Database_V3(db, path, true).Ok ? 0 : 1);
    }
    return pid;
  };
  const auto start = std::chrono::steady_clock::now();
  pid_t first = saveInChild(1);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const int saveMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());

  std::mt19937 random(2026);
  int kills = 0, completed = 0, lastWhole = 1;
  for (int round = 2; round < 32; ++round) {
    pid_t pid = saveInChild(round);
    ASSERT_GT(pid, 0);
    // Within the time a save took: a loaded machine makes later saves slower, not faster.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % uint32_t(std::max(1, saveMs))));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++kills; else ++completed;
    TLoadedDatabase loaded;
    const TLoadResult r = ReadDatabaseFile(path, loaded);
    ASSERT_TRUE(r.Ok()) << "round " << round << ": " << r.Message;
    EXPECT_EQ(r.Warning, "");
    ASSERT_EQ(loaded.Entries.Count(), size_t(kEntries)) << "round " << round;
    // The old file or this round's, nothing in between.
    const std::string d = loaded.Header.Description;
    EXPECT_TRUE(d == "round " + std::to_string(lastWhole) || d == "round " + std::to_string(round)) << d;
    if (d == "round " + std::to_string(round)) lastWhole = round;
  }
  RecordProperty("kills", kills);
  std::cout << kills << " saves killed, " << completed << " completed before the kill; the file stayed whole\n";
  EXPECT_GT(kills, 15);

  // What the killed saves left: their temporary files, held by no one. The next start sweeps them
  // (only abandoned ones: the age is waived here).
  std::vector<std::string> names = FolderNames(dir.Path());
  const size_t left = names.size() - 1;
  TRunState state;
  TCatalogDatabase db(state.AllEntries);
  TScriptedPrompter prompter;
  ICatalogHost host;
  TCatalogCommands commands(state, db, prompter, host);
  commands.Options.DatabaseFolders = {dir.Path() + "/"};
  EXPECT_EQ(commands.RemoveStaleTemporaryFiles(0), int(left));
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"big.lodexa_catalog"});
}

}  // namespace
}  // namespace lodexa
