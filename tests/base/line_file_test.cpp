/*
 * Tests two layers over real files in a temporary folder: the line helpers, which split text, save
 * lines with a byte-order mark and CRLF, and load them back, and the atomic whole-file write. The
 * line tests run tables of exact bytes against exact lists, and a round trip ties saving and
 * loading together. The atomic-write tests look at the contents, the permission bits and the
 * folder listing after a call, because a left-over temporary shows in the listing alone.
 * Process-wide settings that a test changes, such as the umask and the file-size limit, are put
 * back before the checks that follow.
 */
#include "base/line_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "test_util.h"

namespace lodexa {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";

// Keeps the permission, set-id and sticky bits and drops the file type. stat follows links, so a
// link's path gives the mode of the file it points to.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Names in the folder other than the expected ones: a left-over temporary shows up here.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted before being compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SplitLines, AnyLineEndAndNoExtraLineAtTheEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},  // LF then a lone CR: two line ends
      {"a\r\r\n", {"a", ""}},
  };
  // PrintToString escapes CR and LF, so a failing case can be told from its neighbours in the
  // output.
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(SaveLinesToFile, BomAndCrLfAfterEveryLine) {
  struct Case {
    std::vector<std::string> lines;
    std::string bytes;
  };
  const Case cases[] = {
      {{"a", "b"}, kBom + "a\r\nb\r\n"},
      {{"a", ""}, kBom + "a\r\n"},                  // the empty last line is dropped
      {{"", "a", "", ""}, kBom + "\r\na\r\n\r\n"},  // only one empty line is dropped
      {{}, kBom},
      {{""}, kBom},
      {{"\xC3\xA9t\xC3\xA9"}, kBom + "\xC3\xA9t\xC3\xA9\r\n"},
  };
  TempDir dir;
  const std::string path = dir / "lines.txt";
  // The cases share one path, so each save after the first replaces the previous file. The second
  // case is shorter than the first (6 bytes after 9), so bytes left from the old file would fail
  // the comparison.
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(SaveLinesToFile(c.lines, path, &error)) << error;
    EXPECT_EQ(ReadFile(path), c.bytes) << testing::PrintToString(c.lines);
  }
}

TEST(LoadTextLines, DropsTheBomAndSplitsOnAnyLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {kBom + "a\r\nb\r\n", {"a", "b"}}, {"a\nb", {"a", "b"}}, {kBom, {}}, {"", {}},
      {kBom + kBom + "x", {kBom + "x"}},  // only one leading mark is dropped
      {"x" + kBom, {"x" + kBom}},
  };
  TempDir dir;
  const std::string path = dir / "in.txt";
  for (const Case& c : cases) {
    WriteFile(path, c.bytes);
    // The stale line shows that loading replaces the list and does not append: for an empty file
    // the result must be an empty list.
    std::vector<std::string> lines = {"stale"};
    ASSERT_TRUE(LoadTextLines(path, lines));
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(LoadTextLines, FalseForMissingFileOrFolder) {
  TempDir dir;
  std::vector<std::string> lines = {"stale"};
  EXPECT_FALSE(LoadTextLines(dir / "missing.txt", lines));
  EXPECT_TRUE(lines.empty());
  // The folder exists, so a mere test for existence would not give false here.
  EXPECT_FALSE(LoadTextLines(dir.Path(), lines));
}

TEST(LineFiles, SaveThenLoadGivesTheLinesBack) {
  TempDir dir;
  // The last line must not be empty: saving drops one empty last line, and the lists would then
  // differ.
  const std::vector<std::string> lines = {"[filename]", "*.mp3; *.wma", "", "  indented  ", "last"};
  ASSERT_TRUE(SaveLinesToFile(lines, dir / "round.txt"));
  std::vector<std::string> back;
  ASSERT_TRUE(LoadTextLines(dir / "round.txt", back));
  EXPECT_EQ(back, lines);
}

TEST(WriteFileAtomic, NewFileGetsDefaultModeAndNoTemporaryRemains) {
  TempDir dir;
  const std::string path = dir / "new.txt";
  // The umask can only be read by setting it, so it is set to any value and put back at once. With
  // a mask of 077 the mode expected below is 0600, with 022 it is 0644.
  const mode_t mask = umask(022);
  umask(mask);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, "hello", &error)) << error;
  EXPECT_EQ(ReadFile(path), "hello");
  EXPECT_EQ(ModeOf(path), static_cast<mode_t>(0644 & ~mask));
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"new.txt"});
}

TEST(WriteFileAtomic, ReplacingKeepsTheOldPermissionBits) {
  TempDir dir;
  // 0751 has execute bits, which a new file would not get, so that mode can only come from the
  // replaced file.
  for (mode_t mode : {0600, 0640, 0751}) {
    const std::string path = dir / "cfg.txt";
    WriteFile(path, "old contents that are longer than the new ones");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(path, "new", &error)) << error;
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), mode);
  }
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"cfg.txt"});
}

TEST(WriteFileAtomic, WritingThroughALinkReplacesTheFileItPointsTo) {
  TempDir dir;
  test::MakeDirs(dir / "real");
  WriteFile(dir / "real/settings.ini", "old");
  ASSERT_EQ(chmod((dir / "real/settings.ini").c_str(), 0600), 0);
  // A relative link target counts from the folder that holds the link, not from the working
  // directory.
  ASSERT_EQ(symlink("real/settings.ini", (dir / "link.ini").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(dir / "link.ini", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadFile(dir / "real/settings.ini"), "new");
  EXPECT_EQ(ModeOf(dir / "real/settings.ini"), 0600u);
  EXPECT_EQ(Listing(dir / "real"), std::vector<std::string>{"settings.ini"});
}

TEST(WriteFileAtomic, MissingFolderFailsWithTheSystemText) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(dir / "no/such/folder/f.txt", "x", &error));
  // The error is the bare system text, with no path or prefix around it.
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_TRUE(Listing(dir.Path()).empty());
}

TEST(WriteFileAtomic, TargetThatIsAFolderStaysAndNoTemporaryRemains) {
  TempDir dir;
  WriteFile(dir / "target/inside.txt", "keep");
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(dir / "target", "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(dir / "target"));
  EXPECT_EQ(ReadFile(dir / "target/inside.txt"), "keep");
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"target"});
}

// A write that fails half-way (the file-size limit is hit) removes the temporary and leaves the
// old file as it was.
TEST(WriteFileAtomic, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir / "data.txt";
  WriteFile(path, "old");

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 16 bytes leave room for a write to begin but not for all 4096. Only the soft limit is lowered,
  // so it can be raised again without privileges.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool ok = WriteFileAtomic(path, std::string(4096, 'x'), &error);
  // Limit and handler are restored before the checks, whose own output may go to a file and would
  // meet the same limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(error, std::strerror(EFBIG));
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"data.txt"});
}

}  // namespace
}  // namespace lodexa
