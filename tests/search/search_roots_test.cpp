/*
 * Checks how the text of a search field becomes the list of roots a run walks: first one path
 * cleaned as text, then single items, then whole lists in which a root covered by another is
 * dropped, and last the order of the list. The tests are mostly tables of input and expected text,
 * and a failure prints the input it came from. Folders are made on disk where the result depends
 * on what exists. Mount tables are passed in as values, so the mounts of the machine running the
 * tests play no part.
 */
#include "search/search_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/collation.h"
#include "platform/drives.h"
#include "search/criteria.h"
#include "test_util.h"

namespace lodexa {
namespace {

struct TPathCase {
  const char* Path;
  const char* WorkingDirectory;
  const char* Expected;
};

// The working directory is put in front of a relative path before dots are resolved, and ".." at
// the root stays at the root. For "a/../../../.." in "/w" the steps are "/w/a", "/w", "/", and
// again "/" for the last "..".
TEST(SearchRoots, LexicalNormalisation) {
  const TPathCase cases[] = {
      {"/a//b/./c/../d/", "/w", "/a/b/d"},
      {"/", "/w", "/"},
      {"//", "/w", "/"},
      {"/..", "/w", "/"},
      {"/../a", "/w", "/a"},
      {"/a/b/..", "/w", "/a"},
      {"/a/./", "/w", "/a"},
      {"/a/...", "/w", "/a/..."},  // three dots are a name
      {"/Pod/pod", "/w", "/Pod/pod"},
      {"rel/x", "/w/d", "/w/d/rel/x"},
      {".", "/w/d", "/w/d"},
      {"./", "/w/d", "/w/d"},
      {"..", "/w/d", "/w"},
      {"../up/", "/w/d", "/w/up"},
      {"a/../../../..", "/w", "/"},
      {"x", "/", "/x"},
  };
  for (const TPathCase& c : cases)
    EXPECT_EQ(LexicallyNormalPath(c.Path, c.WorkingDirectory), c.Expected) << c.Path << " in " << c.WorkingDirectory;
}

TEST(SearchRoots, ItemsBecomeAbsoluteExceptExclusionTextsAndBareListNames) {
  test::TempDir t;
  // The folder must exist: it is what makes the bare word "sub" a path, while "missing" stays a
  // text. An item with a slash, such as "sub/x.lodexa_catalog", is resolved although nothing by
  // that name is on disk.
  test::MakeDirs(t / "sub");
  struct Case {
    const char* Item;
    // The temporary folder's path is known only at run time, so the table holds the part after it.
    bool BelowFixture;  // the expectation is the fixture's folder + Expected
    const char* Expected;
  };
  const Case cases[] = {
      {"sub", true, "/sub"},  // a folder here
      {"./sub/", true, "/sub"},
      {"sub/x.lodexa_catalog", true, "/sub/x.lodexa_catalog"},  // a path to a list file
      {"x.lodexa_catalog", false, "x.lodexa_catalog"},          // a bare name: the snapshots directory
      {"missing", false, "missing"},
      {"-cache", false, "-cache"},  // an exclusion text stays a text
      {"-./cache", false, "-./cache"},
      {"-/tmp//a/./b/", false, "-/tmp/a/b"},
      {"/srv//data/", false, "/srv/data"},
      {"  /srv/x  ", false, "/srv/x"},
  };
  for (const Case& c : cases) {
    const std::string expected = c.BelowFixture ? t.Path() + c.Expected : std::string(c.Expected);
    EXPECT_EQ(NormaliseSearchItem(c.Item, t.Path()), expected) << c.Item;
  }
}

// Folders that differ only in letter case, written in every way that names one folder twice.
class SearchRootFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"pod", "Pod", "pod/sub", "Pod/sub", "other"}) test::MakeDirs(t / d);
  }
  // The empty mount table leaves the comparison of paths as the one thing that decides whether a
  // root is covered.
  std::string Roots(const std::string& text) { return NormaliseSearchRoots(text, t.Path(), TMountTable()); }
  test::TempDir t;
};

// Exclusions are compared with exclusions and come first in the result. With
// "/pod;-/pod//sub;-/pod/sub/x" below the fixture, "-/pod/sub" covers "-/pod/sub/x", but the plain
// root "/pod" does not swallow the exclusion beneath it.
TEST_F(SearchRootFolders, CoveredTestComparesExactlyAfterNormalising) {
  const std::string r = t.Path();
  struct Case {
    std::string Text;
    std::string Expected;
  };
  const Case cases[] = {
      {r + "/pod;" + r + "/Pod", r + "/pod;" + r + "/Pod"},  // two folders on this file system
      {r + "/Pod;" + r + "/pod/sub", r + "/Pod;" + r + "/pod/sub"},
      {r + "/pod;" + r + "/pod/sub", r + "/pod"},
      {r + "//pod;" + r + "/pod", r + "/pod"},
      {r + "/./pod;" + r + "/pod", r + "/pod"},
      {r + "/pod/;" + r + "/pod", r + "/pod"},
      {r + "/other/../pod;" + r + "/pod", r + "/pod"},
      {"pod;" + r + "/pod", r + "/pod"},                 // relative and absolute
      {"./pod/sub;" + r + "/pod", r + "/pod"},
      {"pod|Pod", r + "/pod|" + r + "/Pod"},             // the field's separator is kept
      {r + "/pod;-" + r + "/pod//sub;-" + r + "/pod/sub/x", "-" + r + "/pod/sub;" + r + "/pod"},
      {r + "/pod;-cache", "-cache;" + r + "/pod"},
      {"/;" + r + "/pod", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(Roots(c.Text), c.Expected) << c.Text;
}

// When the whole text names an existing folder, its ";" belongs to the name and the text is not
// split. That holds for the absolute and for the relative spelling.
TEST_F(SearchRootFolders, OneFolderWhoseNameHoldsASeparator) {
  test::MakeDirs(t / "a;b");
  EXPECT_EQ(Roots(t.Path() + "//a;b/"), t / "a;b");
  EXPECT_EQ(Roots("a;b"), t / "a;b");
}

TEST(SearchRoots, ARootBelowALeftOutMountIsNotCoveredByOneAboveIt) {
  // The cases turn on the mount point and the type after the dash: ext4 and tmpfs are walked from
  // "/", while nfs4 and fuse.sshfs are left out. "/home/me/remote2" begins with the same letters
  // as the mount "/home/me/remote" but is not below it, so "/home" still covers it.
  const TMountTable mounts(ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n"
      "3 1 0:40 / /net/share rw - nfs4 srv:/export rw\n"
      "4 1 0:41 / /home/me/remote rw - fuse.sshfs me@host:/ rw\n"
      "5 1 0:42 / /tmp rw - tmpfs tmpfs rw\n"));
  struct Case {
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {"/;/data/x;/tmp/y", "/"},                           // local mounts are walked from "/"
      {"/;/net/share", "/;/net/share"},                    // searched as a root of its own
      {"/;/net/share/sub", "/;/net/share/sub"},
      {"/net/share;/net/share/sub", "/net/share"},         // below the root itself: covered
      {"/home;/home/me/remote/docs", "/home;/home/me/remote/docs"},
      {"/home;/home/me/remote2", "/home"},                 // a folder beside the mount
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseSearchRoots(c.Text, "/", mounts), c.Expected) << c.Text;
}

TEST(SearchRoots, ManyRootsKeepOnlyTheUncoveredOnesInSortedOrder) {
  // 4,000 roots: every fourth a parent, the others its children or unrelated siblings.
  std::vector<std::string> items;
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    // Of the four paths built from a base, the base covers "/child" and "/child/deeper", and the
    // "x" sibling survives, so 4,000 items give 2,000. Coverage must end at a slash: "/r/d1"
    // covers neither "/r/d1x" nor "/r/d10".
    const std::string base = "/r/d" + std::to_string(i);
    items.push_back(base + "/child");
    items.push_back(base);
    items.push_back(base + "x");
    items.push_back(base + "/child/deeper");
    expected.push_back(base);
    expected.push_back(base + "x");
  }
  // After the reversal "/child/deeper" stands before its parent, so dropping covered roots cannot
  // depend on the parent being seen first.
  std::reverse(items.begin(), items.end());
  std::vector<std::string> got = SplitX(NormaliseSearchRoots(Join(items, ";"), "/", TMountTable()), ";");
  ASSERT_EQ(got.size(), expected.size());
  // The expected list is built by number, "/r/d2" before "/r/d10", which is not text order. Both
  // sides are therefore sorted for the comparison, and got keeps its own order for the check
  // below.
  std::vector<std::string> sortedGot = got;
  std::sort(sortedGot.begin(), sortedGot.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedGot, expected);
  for (size_t i = 1; i < got.size(); ++i)
    EXPECT_LE(CompareStringCI_101(got[i - 1] + "/", got[i] + "/"), 0) << got[i - 1] << " before " << got[i];
}

// The order the run searched its paths in before: an exchange sort over the sort keys.
std::vector<std::string> ExchangeSorted(std::vector<std::string> v) {
  // A snapshot is ordered by its bracketed file name and not by its folder: "/s/A.snapshot" gets
  // the key "[A.snapshot]".
  auto key = [](const std::string& p) {
    if (Contains(p, ".catalog") || Contains(p, ".snapshot")) {
      const size_t slash = p.rfind('/');
      return "[" + (slash == std::string::npos ? p : p.substr(slash + 1)) + "]";
    }
    return p;
  };
  // The swap also happens when keys compare equal, so ties do not keep their input order: two
  // paths p, q with equal keys come out as q, p. A stable sort would give another result.
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = i + 1; j < v.size(); ++j)
      if (CompareDirectories101_with_CompareText(key(v[i]), key(v[j])) >= 0) std::swap(v[i], v[j]);
  return v;
}

TEST(SearchRoots, SortGivesTheExchangeSortsOrderIncludingTies) {
  const char* pool[] = {"/a",  "/A",   "/a/b",   "/a/B",  "/ab",  "/a-b", "/b",  "/B/x",
                        "/é",  "/e",   "/z/y",   "/Z/Y",  "x.lodexa_catalog", "/s/A.snapshot",
                        "/t/a.snapshot", "/a b", "/a/b/c"};
  // The fixed seed repeats the same lists on each run, so a failing round can be reproduced. Lists
  // have 0 to 11 paths, drawn with repetition.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> v;
    const size_t n = rng() % 12;
    for (size_t i = 0; i < n; ++i) v.push_back(pool[rng() % std::size(pool)]);
    std::vector<std::string> got = v;
    SortSearchPaths(got);
    ASSERT_EQ(got, ExchangeSorted(v)) << Join(v, ";");
  }
}

}  // namespace
}  // namespace lodexa
