// lodexa-cli with catalogs: save_catalog=, append_catalog=, catalog_info= and catalog files as
// search paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

using Result = test::TProcessResult;

Result RunCli(const std::vector<std::string>& args, const std::string& cwd = "") {
  return test::RunProgram(LODEXA_CLI_PATH, args, cwd);
}

// Full path and size of each output line, sorted (times of a catalog are exact to the second).
std::vector<std::string> PathsAndSizes(const std::string& out) {
  // Catalog and disk searches may list in different orders, so lines are sorted before they are
  // compared.
  std::vector<std::string> v;
  for (const std::string& line : SplitX(out, "\n")) {
    if (line.empty()) continue;
    const size_t tab1 = line.find('\t');
    // A line without any TAB is kept whole: tab1 + 1 wraps to 0, the second search finds nothing
    // either, and substr takes everything.
    const size_t tab2 = line.find('\t', tab1 + 1);
    v.push_back(line.substr(0, tab2));
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The names under odd hold characters that have a meaning elsewhere: "|" parts the fields of a
// catalog record, a line break ends a record, a TAB parts output fields, and one name is not valid
// UTF-8. A catalog must bring them all back as the disk search shows them.
class CatalogCli : public ::testing::Test {
 protected:
  test::TempDir t;
  void SetUp() override {
    test::WriteFile(t / "tree/a.txt", "hello");
    test::WriteFile(t / "tree/sub/b.txt", "0123456789");
    test::WriteFile(t / "tree/sub/c.log", "x");
    test::WriteFile(t / "tree/odd/bar|name.txt", "x");
    test::WriteFile(t / "tree/odd/line\nbreak.txt", "x");
    test::WriteFile(t / "tree/odd/tab\there.txt", "x");
    test::WriteFile(t / "tree/odd/bad\xFFutf8.txt", "x");
    test::WriteFile(t / "other/d.txt", "x");
  }
};

TEST_F(CatalogCli, SavedCatalogSearchesLikeTheDisk) {
  // The name is given without an extension; the program adds .lodexa_catalog, as the message and
  // the later searches show.
  Result save = RunCli({"path=" + t / "tree", "save_catalog=" + t / "disk"});
  ASSERT_EQ(save.Status, 0) << save.Err;
  // Seven files and the folders sub and odd make 9; the searched folder itself is not counted.
  EXPECT_NE(save.Err.find("saved a catalog of 9 entries to " + t / "disk.lodexa_catalog"), std::string::npos)
      << save.Err;
  for (std::string fn : {"*.txt", "*", "b"}) {
    Result disk = RunCli({"fn=" + fn, "path=" + t / "tree"});
    Result cat = RunCli({"fn=" + fn, "path=" + t / "disk.lodexa_catalog"});
    EXPECT_EQ(cat.Status, disk.Status) << fn;
    EXPECT_EQ(PathsAndSizes(cat.Out), PathsAndSizes(disk.Out)) << fn;
  }
  // A catalog given as a plain argument, relative to the current folder.
  Result plainArg = RunCli({"fn=*.log", "disk.lodexa_catalog"}, t.Path());
  EXPECT_EQ(plainArg.Status, 0) << plainArg.Err;
  // Catalog records lead to full paths, so the result names the place on disk although the
  // database was given by a relative name.
  EXPECT_NE(plainArg.Out.find(t / "tree/sub/c.log"), std::string::npos);
}

TEST_F(CatalogCli, AppendAndInfo) {
  // The name filter limits what is saved: six .txt files go in, while c.log and the folders stay
  // out.
  ASSERT_EQ(RunCli({"path=" + t / "tree", "fn=*.txt", "save_catalog=" + t / "db.lodexa_catalog"}).Status, 0);
  Result add = RunCli({"path=" + t / "other", "append_catalog=" + t / "db.lodexa_catalog"});
  ASSERT_EQ(add.Status, 0) << add.Err;
  EXPECT_NE(add.Err.find("added a catalog of 1 entries"), std::string::npos) << add.Err;
  Result info = RunCli({"catalog_info=" + t / "db.lodexa_catalog"});
  ASSERT_EQ(info.Status, 0) << info.Err;
  EXPECT_NE(info.Out.find("container: extended volume (zlib)"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("catalogs_count: 2\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("catalog 1: catalog\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("catalog 2: new catalog\n"), std::string::npos) << info.Out;
  // Six records from the first catalog and one from the appended one. The leading line break ties
  // the text to the start of a line.
  EXPECT_NE(info.Out.find("\nrecords: 7\n"), std::string::npos) << info.Out;
  // Both catalogs answer a search of the file.
  Result both = RunCli({"fn=d.txt;a.txt", "path=" + t / "db.lodexa_catalog"});
  EXPECT_EQ(PathsAndSizes(both.Out).size(), 2u) << both.Out;
}

TEST_F(CatalogCli, PlainFilesAndRefusals) {
  ASSERT_EQ(RunCli({"path=" + t / "other", "catalog_plain", "save_catalog=" + t / "p.lodexa_catalog"}).Status, 0);
  // Fifteen bytes are the 3-byte mark, the 9 characters of |version|, CR LF and the digit 3.
  EXPECT_EQ(test::ReadFile(t / "p.lodexa_catalog").substr(0, 15), "\xEF\xBB\xBF|version|\r\n3");
  // Appending does not create a database that is not there; that takes save_catalog=.
  Result missing = RunCli({"path=" + t / "other", "append_catalog=" + t / "none.lodexa_catalog"});
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Err.find("not found"), std::string::npos);

  // Version 4 is one above the 3 that the program writes, and that alone is enough for it to
  // refuse the file.
  test::WriteFile(t / "newer.lodexa_catalog", "\xEF\xBB\xBF|version|\r\n4\r\n|end-of-header|\r\n");
  Result newer = RunCli({"catalog_info=" + t / "newer.lodexa_catalog"});
  EXPECT_EQ(newer.Status, 2);
  EXPECT_EQ(newer.Err,
            "lodexa-cli: This catalog belongs to a newer version of Lodexa. Please check for program updates\n");
  test::WriteFile(t / "bad.lodexa_catalog",
                  "\xEF\xBB\xBF|version|\r\n3\r\n|end-of-header|\r\n[catalog]\r\n|files|\r\na|/x|1|2020-01-01|2020-01-01\r\n");
  Result bad = RunCli({"catalog_info=" + t / "bad.lodexa_catalog"});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("Malformed record in line 6 of " + t / "bad.lodexa_catalog"), std::string::npos) << bad.Err;
  // Appending to a damaged database refuses before searching and leaves it as it was.
  const std::string before = test::ReadFile(t / "bad.lodexa_catalog");
  Result append = RunCli({"path=" + t / "other", "append_catalog=" + t / "bad.lodexa_catalog"});
  EXPECT_EQ(append.Status, 2);
  EXPECT_EQ(test::ReadFile(t / "bad.lodexa_catalog"), before);
  // A search without results keeps its usual status 1 and leaves no empty catalog behind.
  Result empty = RunCli({"fn=nothing-matches", "path=" + t / "other", "save_catalog=" + t / "e"});
  EXPECT_EQ(empty.Status, 1);
  EXPECT_NE(empty.Err.find("was not written"), std::string::npos);
}

}  // namespace
}  // namespace lodexa
