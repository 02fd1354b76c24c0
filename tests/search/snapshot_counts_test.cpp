// A snapshot whose header counts other numbers of files or folders than its body holds: the
// search keeps what it read and says so, whether the file is read or answered from its name index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/line_files.h"
#include "catalog/name_index.h"
#include "catalog/snapshot_file.h"
#include "search/snapshot_query.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

constexpr const char* kD = "2020-05-06 07:08:09.000";

using Strings = std::vector<std::string>;

using test::TScopedIndexFolder;

struct TRun {
  Strings Entries;  // path|name in AllEntries order
  Strings Messages;
};

TRun Search(const std::string& path, const std::string& pattern) {
  TRunState s;
  TThreadSearch w(s, nullptr);
  TSSQuery q;
  w.SnapshotQuery = &q;
  w.Criteria.IncludeText = pattern;
  w.PathsText = path;
  w.Threads = 1;
  w.Run();
  TRun r;
  for (size_t i = 0; i < s.AllEntries.Count(); ++i)
    r.Entries.push_back(s.AllEntries[i].Path() + "|" + std::string(s.AllEntries[i].Filename()));
  r.Messages = s.MessageList.From(0);
  return r;
}

std::string FileLine(const std::string& name) { return name + "|10|" + kD + "|" + kD + "|32"; }
std::string FolderLine(const std::string& path) { return "|" + path + "|" + kD + "|" + kD + "|16"; }

// Two folder lines and three file lines.
const Strings kBody = {"|snapshot|", "|files.v2|",         FolderLine("/v"), FileLine("a.txt"),
                       FileLine("b.txt"), FolderLine("/v/sub"), FileLine("c.txt")};

// The compressed container with a header that says what the test wants.
void WriteSnapshot(const std::string& path, int64_t files, int64_t folders, const Strings& body = kBody) {
  TSnapshotHeader h;
  h.RootPath = "/v";
  h.FilesCount = files;
  h.FoldersCount = folders;
  std::string header = FormatSnapshotHeader(h);
  header.erase(0, header.find("\r\n") + 2);  // the container writes its own "[extended volume]" line
  std::string error;
  ASSERT_TRUE(SaveExtendedVolume(body, path, header, &error)) << error;
}

TEST(SnapshotCounts, AHeaderThatCountsOtherwiseIsNamedAndTheEntriesStay) {
  TScopedIndexFolder indexes;
  test::TempDir t;
  const Strings all = {"/v/|a.txt", "/v/|b.txt", "/v/sub/|c.txt"};
  struct TCase {
    int64_t Files, Folders;
    std::string Message;  // after "The header of <path> counts "; empty: no message
  };
  const std::vector<TCase> cases = {
      {3, 2, ""},
      {-1, -1, ""},  // no counts in the header: nothing to compare
      {4, 2, "4 files in 2 folders; the file holds 3 files in 2 folders."},
      {3, 1, "3 files in 1 folders; the file holds 3 files in 2 folders."},
      {1200, 2, "1,200 files in 2 folders; the file holds 3 files in 2 folders."},
      {-1, 5, "? files in 5 folders; the file holds 3 files in 2 folders."},
      {0, 0, "0 files in 0 folders; the file holds 3 files in 2 folders."},
  };
  int n = 0;
  for (const TCase& c : cases) {
    const std::string path = t / ("s" + std::to_string(n++) + ".snapshot");
    WriteSnapshot(path, c.Files, c.Folders);
    const Strings expected =
        c.Message.empty() ? Strings{} : Strings{"The header of " + path + " counts " + c.Message};
    // Read from the file, then answered with the index: built on the first search, used on the second.
    for (const char* way : {"read", "index built", "index used"}) {
      SCOPED_TRACE(std::to_string(c.Files) + " files, " + std::to_string(c.Folders) + " folders, " + way);
      SetNameIndexEnabled(std::string(way) != "read");
      const TRun r = Search(path, "*.txt");
      EXPECT_EQ(r.Entries, all);
      EXPECT_EQ(r.Messages, expected);
    }
  }
}

// Only a reading that reached the end can tell what the body holds: a snapshot whose reading a
// malformed line stopped gets that line's message alone; a plain-text body has no header to compare.
TEST(SnapshotCounts, NoCountsMessageWithoutAWholeReadingOrAHeader) {
  TScopedIndexFolder indexes;
  test::TempDir t;
  Strings body = kBody;
  body.push_back("d.txt|ten|" + std::string(kD) + "|" + kD + "|32");
  body.push_back(FileLine("e.txt"));
  WriteSnapshot(t / "stopped.snapshot", 99, 99, body);
  std::string plain;
  for (const std::string& l : kBody) plain += l + "\r\n";
  test::WriteFile(t / "plain.snapshot", plain);
  for (const bool index : {false, true}) {
    SCOPED_TRACE(index ? "with the index" : "read");
    SetNameIndexEnabled(index);
    const TRun stopped = Search(t / "stopped.snapshot", "*.txt");
    EXPECT_EQ(stopped.Entries, (Strings{"/v/|a.txt", "/v/|b.txt", "/v/sub/|c.txt"}));
    ASSERT_EQ(stopped.Messages.size(), 1u);
    EXPECT_NE(stopped.Messages[0].find("size is not a number"), std::string::npos) << stopped.Messages[0];
    const TRun read = Search(t / "plain.snapshot", "*.txt");
    EXPECT_EQ(read.Entries.size(), 3u);
    EXPECT_EQ(read.Messages, Strings{});
  }
}

}  // namespace
}  // namespace lodexa
