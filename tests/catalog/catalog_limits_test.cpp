// Hostile or damaged catalog and snapshot files: bounded decompression, records bounded by the
// header, paths that are no regular file, folder trees deeper than any stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <functional>

#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "catalog/database_file.h"
#include "catalog/line_files.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;
using test::WriteFile;

// Builds n record lines that differ in name and in the third field: the first is "f0|/data|0|..."
// and the next "f1|/data|1|...". With n = 0 the text is empty.
std::string Records(int n, const std::string& folder = "/data") {
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "f" + std::to_string(i) + "|" + folder + "|" + std::to_string(i) +
            "|2013-03-01 08:00:12.000|2013-05-02 17:45:40.000|32\r\n";
  return body;
}

// An extended volume with the given header counts (negative: the key is left out).
void WriteCompressedDatabase(const std::string& path, int64_t filesCount, int64_t catalogsCount,
                             const std::string& body) {
  // The declared counts are independent of the body, so a test can make a header that says too
  // little, too much or nothing about the records that follow. An ASSERT in this helper returns
  // from the helper alone; the calling test goes on.
  std::string header = "|version|\r\n3\r\n|compression|\r\nzlib\r\n";
  if (catalogsCount >= 0) header += "|catalogs_count|\r\n" + std::to_string(catalogsCount) + "\r\n";
  if (filesCount >= 0) header += "|files_count|\r\n" + std::to_string(filesCount) + "\r\n";
  header += "|tree|\r\n>disk\r\n|end-of-header|\r\n";
  TLineFileWriter w;
  ASSERT_TRUE(w.OpenExtendedVolume(path, header));
  w.Write("[catalog]\r\n|files|\r\n");
  w.Write(body);
  ASSERT_TRUE(w.Commit()) << w.Error();
}

std::string Deflated(const std::string& text) {
  // compressBound gives the largest size the output can need. compress2 then stores the real
  // length in size, and the resize below cuts off the unused tail.
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      uLong(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// The limits are process-wide, so a changed value would reach later tests. They are copied when
// the fixture is built, before the test body runs, and TearDown puts them back even when an ASSERT
// ends the body early.
class CatalogLimits : public ::testing::Test {
 protected:
  TempDir dir;
  TInflateLimits saved = InflateLimits();
  void TearDown() override { InflateLimits() = saved; }
};

// One compressed file: the counts its header declares, the records it really holds, the memory
// ceiling in force, and a part of the expected message.
struct TBoundCase {
  const char* Name;
  int64_t FilesCount, CatalogsCount;
  int Records;
  uint64_t Ceiling;  // 0: as it is
  const char* Refusal;  // empty: loads
};

TEST_F(CatalogLimits, CompressedRecordsAreBoundedByTheHeaderAndTheMemoryCeiling) {
  // The ceilings can be checked by hand. 1 << 20 is 1,048,576 bytes, and about 10,922 records in
  // it means 96 bytes for each, so 12,000 records are too many. At the same rate 64 MB holds about
  // 699,050, far below the declared 1,000,000,000; that file has a single record, so the declared
  // count alone causes the refusal.
  const std::vector<TBoundCase> cases = {
      {"as declared", 10, 1, 10, 0, ""},
      {"fewer than declared", 10, 1, 4, 0, ""},
      {"more than declared", 3, 1, 10, 0, "holds more records than its header declares (3): the file is damaged"},
      {"declared none", 0, 1, 1, 0, "holds more records than its header declares (0)"},
      {"no count", -1, -1, 10, 0, ""},
      {"declared beyond memory", 1000000000, 1, 1, uint64_t(64) << 20,
       "declares 1,000,000,000 records: more than this computer can load"},
      {"undeclared beyond memory", -1, -1, 12000, uint64_t(1) << 20,
       "holds more records than this computer can load (about 10,922)"},
  };
  for (const TBoundCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts each case from the saved limits, or the ceiling of one case would stay in force for
    // the next.
    InflateLimits() = saved;
    if (c.Ceiling) InflateLimits().Ceiling = c.Ceiling;
    const std::string file = dir / (std::string(c.Name) + ".lodexa_catalog");
    WriteCompressedDatabase(file, c.FilesCount, c.CatalogsCount, Records(c.Records));
    TLoadedDatabase loaded;
    const TLoadResult r = ReadDatabaseFile(file, loaded);
    if (std::string(c.Refusal).empty()) {
      ASSERT_TRUE(r.Ok()) << r.Message;
      EXPECT_EQ(loaded.Entries.Count(), size_t(c.Records));
    } else {
      EXPECT_FALSE(r.Ok());
      EXPECT_NE(r.Message.find(c.Refusal), std::string::npos) << r.Message;
      // Position 0: the message has to begin with the path of the file.
      EXPECT_EQ(r.Message.find(file), 0u) << r.Message;
    }
  }
}

TEST_F(CatalogLimits, ACompressedBodyLongerThanItsRecordsCanFillIsRefused) {
  // No catalog and two records declared, then two search-parameter lines of the longest length a
  // line may have: more text than the declared catalogs and records can fill.
  std::string body = "|search parameters|\r\n" + std::string(kMaxLineBytes - 16, 'p') + "\r\n";
  // Each run of p stays 16 bytes short of kMaxLineBytes and the two declared records are really
  // there, so neither a single line nor the record count is the reason for the refusal, only the
  // total length.
  body += "|search parameters|\r\n" + std::string(kMaxLineBytes - 16, 'p') + "\r\n";
  body += "|files|\r\n" + Records(2);
  const std::string file = dir / "long.lodexa_catalog";
  WriteCompressedDatabase(file, 2, 0, body);
  TLoadedDatabase loaded;
  const TLoadResult r = ReadDatabaseFile(file, loaded);
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.Message.find("is longer than its header's 2 records can fill"), std::string::npos) << r.Message;
}

// The cases fit an allowance that is the larger of Floor and Ratio times the compressed size: a
// high value of either one lets the text through, and it is refused when both are low.
struct TInflateCase {
  const char* Name;
  uint64_t Floor, Ratio;
  bool Refused;
};

TEST_F(CatalogLimits, DecompressionStopsAtTheAllowance) {
  // 8 MB of text that deflates to a few kilobytes.
  const std::string text = "\xEF\xBB\xBF|version|\r\n3\r\n|end-of-header|\r\n[catalog]\r\n|files|\r\n" +
                           Records(80000, "/a/folder/that/repeats");
  const std::string whole = dir / "whole.lodexa_catalog";
  WriteFile(whole, Deflated(text));
  const std::string extended = dir / "extended.lodexa_catalog";
  WriteCompressedDatabase(extended, 80000, 1, Records(80000, "/a/folder/that/repeats"));
  // The defaults are read while the table is built, so the table must come before the loop that
  // overwrites them.
  const std::vector<TInflateCase> cases = {
      {"defaults", InflateLimits().Floor, InflateLimits().Ratio, false},
      {"small floor, ratio 2", 1 << 20, 2, true},
      {"small floor, ratio 4096", 1 << 20, 4096, false},
      {"floor above the text", 64 << 20, 1, false},
  };
  for (const TInflateCase& c : cases) {
    for (const std::string& file : {whole, extended}) {
      SCOPED_TRACE(std::string(c.Name) + " " + file);
      // Both values are set in every round, so nothing carries over between cases; the ceiling
      // keeps its saved value until the loop is done.
      InflateLimits().Floor = c.Floor;
      InflateLimits().Ratio = c.Ratio;
      std::vector<std::string> lines;
      const TLoadLinesResult lr = LoadLinesFromFile(file, lines);
      TLoadedDatabase loaded;
      const TLoadResult r = ReadDatabaseFile(file, loaded);
      if (c.Refused) {
        EXPECT_FALSE(lr.Ok);
        EXPECT_EQ(lr.Error.find(file + " decompresses to more than "), 0u) << lr.Error;
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.Message.find(file + " decompresses to more than "), 0u) << r.Message;
      } else {
        EXPECT_TRUE(lr.Ok) << lr.Error;
        ASSERT_TRUE(r.Ok()) << r.Message;
        EXPECT_EQ(loaded.Entries.Count(), 80000u);
      }
    }
  }
  // The ceiling wins over the ratio.
  InflateLimits().Floor = 1 << 20;
  // This floor and ratio let the same file load in the third case, so the refusal below can only
  // come from the ceiling of 2 << 20 bytes, which the message gives as 2 MB.
  InflateLimits().Ratio = 4096;
  InflateLimits().Ceiling = 2 << 20;
  std::vector<std::string> lines;
  const TLoadLinesResult lr = LoadLinesFromFile(whole, lines);
  EXPECT_FALSE(lr.Ok);
  EXPECT_NE(lr.Error.find("decompresses to more than 2 MB"), std::string::npos) << lr.Error;
}

// Runs `body` in a child process that must end with status 0 within `seconds` (a reader that
// blocks is ended by SIGALRM and fails the test instead of hanging it).
void InChild(int seconds, const std::function<int()>& body) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(unsigned(seconds));
    // _exit skips the exit handlers and buffered output copied from the parent. A failed EXPECT in
    // the child would not reach the parent's results, so the body reports by its return value: 0
    // for success, another number for the check that failed.
    _exit(body());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader blocked (ended by signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
// that does not guard against this would hang. That is why the reads run in a child with a time
// limit.
TEST_F(CatalogLimits, AFifoOrAFolderIsRefusedWithoutBlocking) {
  const std::string fifo = dir / "pipe.lodexa_catalog";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::MakeDirs(dir / "folder.snapshot");
  struct TCase {
    std::string Path, Expected;
  };
  const std::vector<TCase> cases = {{fifo, "not a regular file"}, {dir / "folder.snapshot", "Is a directory"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    InChild(20, [&c] {
      TLoadedDatabase loaded;
      const TLoadResult r = ReadDatabaseFile(c.Path, loaded);
      if (r.Ok() || r.Message != "Could not open " + c.Path + ": " + c.Expected) return 1;
      std::vector<std::string> lines;
      const TLoadLinesResult lr = LoadLinesFromFile(c.Path, lines);
      if (lr.Ok || lr.Error != "Could not open " + c.Path + ": " + c.Expected) return 2;
      // These two return no error text; a header size of 0 and an empty header are how they tell
      // of the failure.
      if (ExtendedVolume_HeaderSize(c.Path) != 0 || !ExtendedVolume_ReadHeader(c.Path).empty()) return 3;
      return 0;
    });
  }
  // The command line too: catalog_info= and a search path.
  InChild(20, [&fifo] {
    test::TProcessResult info = test::RunProgram(LODEXA_CLI_PATH, {"catalog_info=" + fifo});
    if (info.Status != 2 || info.Err.find("not a regular file") == std::string::npos) return 1;
    return 0;
  });
}

// Runs `body` on a thread with a small stack, as deep recursion would overflow it.
void OnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 << 10);
  pthread_t thread;
  // The thread receives a plain pointer, so the function is copied to the heap; the thread deletes
  // the copy after the call.
  auto* f = new std::function<void()>(body);
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* fn = static_cast<std::function<void()>*>(p);
                  (*fn)();
                  delete fn;
                  return nullptr;
                },
                f),
            0);
  // Waiting here is required: the body may hold references to the caller's locals, and the caller
  // reads its results as soon as this returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// 128 KB of stack over 8000 levels leaves about 16 bytes a level, less than a recursive call
// needs. Loading, walking, writing and freeing must therefore all work without recursion.
TEST_F(CatalogLimits, AFolderTreeDeeperThanAnyStackLoadsWritesAndFrees) {
  // Deep enough that a walk or a free by recursion overflows the small stack.
  constexpr int kDepth = 8000;
  std::vector<std::string> lines;
  lines.reserve(kDepth + 1);
  lines.push_back("[deep]");
  // Line i has i tabs, which makes it the child of the line before: one chain with levels 0 to
  // 8000, so 8001 nodes.
  for (int i = 1; i <= kDepth; ++i) lines.push_back(std::string(size_t(i), '\t') + "d");
  size_t count = 0, deepest = 0, written = 0;
  OnSmallStack([&] {
    TCatalogTree tree;
    tree.AddFromLines(lines);
    count = tree.Count();
    tree.ForEach([&](TTreeNode*, int level) { deepest = std::max(deepest, size_t(level)); });
    written = tree.ToLines().size();
    TTreeNode* n = tree.FirstNode();
    while (n->ChildCount()) n = n->Child(0);
    EXPECT_EQ(n->Level(), kDepth);
    // Deletes the whole chain below the root in one call, so one node is left. The tree is then
    // filled again to give its destructor a deep chain as well.
    tree.Delete(tree.FirstNode()->Child(0));
    EXPECT_EQ(tree.Count(), 1u);
    tree.AddFromLines(lines);
  });  // the second tree is freed with the thread's small stack too
  EXPECT_EQ(count, size_t(kDepth) + 1);
  EXPECT_EQ(deepest, size_t(kDepth));
  EXPECT_EQ(written, size_t(kDepth) + 1);
}

}  // namespace
}  // namespace lodexa
