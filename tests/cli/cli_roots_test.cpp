// lodexa-cli's search roots and date bounds as a user meets them: relative and repeated folders,
// folders that differ in letter case, an after-date with a time, a time just short of midnight.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"
#include "platform/local_time.h"
#include "test_util.h"

namespace lodexa {
namespace {

test::TProcessResult RunCli(const std::vector<std::string>& args, const std::string& cwd) {
  return test::RunProgram(LODEXA_CLI_PATH, args, cwd);
}

// The full paths of the output lines, sorted.
std::vector<std::string> Paths(const std::string& out) {
  std::vector<std::string> paths;
  for (const std::string& line : SplitX(out, "\n"))
    if (!line.empty()) paths.push_back(line.substr(0, line.find('\t')));
  std::sort(paths.begin(), paths.end());
  return paths;
}

void SetModified(const std::string& path, const TDateTimeParts& local, long nanoseconds) {
  TDateTimeParts whole = local;
  whole.Millisecond = 0;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = LocalDateTimeToUnix(EncodeDateTime(whole));
  times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TDateTimeParts Jan15(int h, int mi, int s) {
  TDateTimeParts p;
  p.Year = 2013, p.Month = 1, p.Day = 15, p.Hour = h, p.Minute = mi, p.Second = s;
  return p;
}

class CliRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(t / "pod/lower.txt", "x");
    test::WriteFile(t / "Pod/upper.txt", "x");
    test::WriteFile(t / "pod/sub/deep.txt", "x");
  }
  test::TempDir t;
};

TEST_F(CliRoots, EachFolderIsSearchedOnceWithAbsolutePaths) {
  const std::vector<std::string> bothCases = {t / "Pod/upper.txt", t / "pod/lower.txt", t / "pod/sub/deep.txt"};
  const std::vector<std::string> lowerOnly = {t / "pod/lower.txt", t / "pod/sub/deep.txt"};
  struct Case {
    std::string Path;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {t / "pod;" + (t / "Pod"), bothCases},  // letter case counts on this file system
      {"pod;Pod", bothCases},                 // relative to the current folder
      {t.Path() + "//pod;" + (t / "pod"), lowerOnly},
      {t.Path() + "/./pod;" + (t / "pod/"), lowerOnly},
      {t / "Pod/../pod;pod/sub", lowerOnly},
      {"pod;" + (t / "pod") + ";./pod/sub/..", lowerOnly},
      {"pod/sub;" + (t / "pod"), lowerOnly},
  };
  for (const Case& c : cases) {
    test::TProcessResult r = RunCli({"fn=*.txt", "path=" + c.Path}, t.Path());
    EXPECT_EQ(r.Status, 0) << c.Path << "\n" << r.Err;
    EXPECT_EQ(Paths(r.Out), c.Expected) << c.Path;
  }
  // A relative folder given as a plain argument is listed with absolute paths too.
  test::TProcessResult r = RunCli({"fn=deep", "pod"}, t.Path());
  EXPECT_EQ(Paths(r.Out), std::vector<std::string>{t / "pod/sub/deep.txt"}) << r.Err;
}

TEST_F(CliRoots, AfterDateWithATimeExcludesTheMinuteBefore) {
  test::WriteFile(t / "d/at0759.txt", "x");
  test::WriteFile(t / "d/at0800.txt", "x");
  test::WriteFile(t / "d/at1200.txt", "x");
  SetModified(t / "d/at0759.txt", Jan15(7, 59, 0), 0);
  SetModified(t / "d/at0800.txt", Jan15(8, 0, 0), 0);
  SetModified(t / "d/at1200.txt", Jan15(12, 0, 0), 0);
  struct Case {
    const char* After;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"da=2013-01-15 08:00:00", {t / "d/at0800.txt", t / "d/at1200.txt"}},
      {"da=2013-01-15 08:00", {t / "d/at0800.txt", t / "d/at1200.txt"}},
      {"da=2013-01-15T07:59:00", {t / "d/at0759.txt", t / "d/at0800.txt", t / "d/at1200.txt"}},
      {"da=2013-01-15 08:00:01", {t / "d/at1200.txt"}},
      {"da=2013-01-15", {t / "d/at0759.txt", t / "d/at0800.txt", t / "d/at1200.txt"}},
  };
  for (const Case& c : cases) {
    test::TProcessResult r = RunCli({"fn=*.txt", c.After, "path=" + (t / "d")}, t.Path());
    EXPECT_EQ(Paths(r.Out), c.Expected) << c.After << "\n" << r.Err;
  }
}

TEST_F(CliRoots, ATimeJustShortOfMidnightStaysOnItsDay) {
  test::WriteFile(t / "m/late.txt", "x");
  SetModified(t / "m/late.txt", Jan15(23, 59, 59), 999600000);
  test::TProcessResult r = RunCli({"fn=late", "path=" + (t / "m"), "db=2013-01-15"}, t.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> fields = SplitX(r.Out, "\t");
  ASSERT_GE(fields.size(), 4u) << r.Out;
  EXPECT_EQ(fields[3], "2013-01-15 23:59:59.999");  // the modified time, cut
  // The day it shows is the day the date test puts it on.
  r = RunCli({"fn=late", "path=" + (t / "m"), "da=2013-01-16"}, t.Path());
  EXPECT_EQ(r.Status, 1) << r.Out;
}

}  // namespace
}  // namespace lodexa
