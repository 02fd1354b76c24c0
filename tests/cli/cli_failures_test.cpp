// lodexa-cli when something cannot be searched or written: each failure is told on standard error,
// naming its path, and ends with status 2, never with "nothing found" (1).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

test::TProcessResult RunCli(const std::vector<std::string>& args, const std::string& cwd = "") {
  return test::RunProgram(LODEXA_CLI_PATH, args, cwd);
}

// Permissions bind an ordinary user only: run as root, lodexa-cli is started as "nobody".
constexpr const char* kSetpriv = "/usr/bin/setpriv";
test::TProcessResult RunCliAsUser(const std::vector<std::string>& args, const std::string& cwd) {
  if (geteuid() != 0) return RunCli(args, cwd);
  // The options for setpriv come first, then the program, then its own arguments. The
  // supplementary groups are dropped as well, because one of them could still grant access that
  // the test expects to be denied. As setpriv replaces itself with the program, the status
  // returned is that of lodexa-cli.
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", LODEXA_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return test::RunProgram(kSetpriv, all, cwd);
}

class CliFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(t / "tree/a.txt", "hello cat\n");
    test::WriteFile(t / "tree/b.txt", "no animal\n");
  }
  test::TempDir t;
};

TEST_F(CliFailures, WhatCannotBeSearchedIsAnError) {
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Err;  // a line of standard error
  };
  const std::string tree = t / "tree";
  const Case cases[] = {
      {{"fn=*.txt", "path=" + (t / "missing")}, 2, "lodexa-cli: folder not found: " + (t / "missing")},
      // A missing root among good ones still fails, before anything is searched.
      {{"fn=*.txt", "path=" + tree + ";" + (t / "missing")}, 2, "lodexa-cli: folder not found: " + (t / "missing")},
      {{"fn=*.txt", "path=" + (t / "none.lodexa_catalog")}, 2,
       "lodexa-cli: catalog database not found: " + (t / "none.lodexa_catalog")},
      {{"fn=*.txt", "path=" + (t / "none.snapshot")}, 2, "lodexa-cli: snapshot not found: " + (t / "none.snapshot")},
      // Normal cases keep their statuses.
      {{"fn=*.txt", "path=" + tree}, 0, ""},
      {{"fn=*.none", "path=" + tree}, 1, ""},
  };
  for (const Case& c : cases) {
    test::TProcessResult r = RunCli(c.Args);
    EXPECT_EQ(r.Status, c.Status) << Join(c.Args, " ") << "\n" << r.Err;
    if (c.Err.empty()) {
      EXPECT_EQ(r.Err, "") << Join(c.Args, " ");
    } else {
      // The line break is part of the text looked for, so the message must end right after the
      // path.
      EXPECT_NE(r.Err.find(c.Err + "\n"), std::string::npos) << Join(c.Args, " ") << "\n" << r.Err;
    }
    // With a good root beside a missing one, this shows that the good root's results are not
    // listed before the failure.
    if (c.Status == 2) {
      EXPECT_EQ(r.Out, "") << Join(c.Args, " ");
    }
  }
}

TEST_F(CliFailures, MatchLimitIsToldAndIsNotNothingFound) {
  // A run of 40 letters a splits into pieces of one and two in more than 160 million ways, and all
  // of them fail at $ because a c follows. The alternative c would match this name, so reporting
  // "nothing found" would be a wrong answer and not merely a vague one.
  const std::string costly = std::string(40, 'a') + "c";
  test::WriteFile(t / ("names/" + costly), "x");
  test::TProcessResult r = RunCli({"filename_regex=(a|aa)+$|c", "path=" + (t / "names")});
  EXPECT_EQ(r.Status, 2) << r.Err;
  EXPECT_NE(r.Err.find("Regular expression (a|aa)+$|c: match limit exceeded on the name " + costly + "\n"),
            std::string::npos)
      << r.Err;
  // Here the same run ends in "!", and zzz is not in the file. No match exists, yet the status
  // must still be 2 because the search was given up before that was known.
  test::WriteFile(t / "lines/f.txt", std::string(40, 'a') + "!\n");
  test::TProcessResult c = RunCli({"contents_regex=(a|aa)+$|zzz", "path=" + (t / "lines")});
  EXPECT_EQ(c.Status, 2) << c.Err;
  EXPECT_NE(c.Err.find("match limit exceeded in file " + (t / "lines/f.txt")), std::string::npos) << c.Err;
}

TEST_F(CliFailures, UnreadableFilesAndFoldersAreTold) {
  // Root passes over permission bits, so without a way to become an ordinary user the files below
  // would simply be read.
  if (geteuid() == 0 && access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
  ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);  // the ordinary user may enter the test's folder
  test::WriteFile(t / "locked/secret.txt", "cat\n");
  // Mode 0 shuts out the owner too, which matters when the test is not run by root and the user
  // owns the file.
  ASSERT_EQ(chmod((t / "locked/secret.txt").c_str(), 0), 0);
  test::TProcessResult file = RunCliAsUser({"contents=cat", "path=" + (t / "locked")}, t.Path());
  EXPECT_EQ(file.Status, 2) << file.Err;
  EXPECT_NE(file.Err.find("Could not read file " + (t / "locked/secret.txt")), std::string::npos) << file.Err;
  // A folder that can be listed but not entered.
  test::WriteFile(t / "noenter/inside.txt", "x");
  // Read without execute permission lets the names be listed but not looked up, so inside.txt is
  // seen and cannot be examined: the 1 entry in the message.
  ASSERT_EQ(chmod((t / "noenter").c_str(), 0444), 0);
  test::TProcessResult folder = RunCliAsUser({"fn=inside", "path=" + (t / "noenter")}, t.Path());
  // The permission is given back before the results are checked, so that the folder can be entered
  // again when the test's files are removed.
  chmod((t / "noenter").c_str(), 0755);
  EXPECT_EQ(folder.Status, 2) << folder.Err;
  EXPECT_NE(folder.Err.find("Cannot examine 1 entries of folder " + (t / "noenter")), std::string::npos)
      << folder.Err;
}

TEST_F(CliFailures, OutputFileIsCheckedBeforeTheSearch) {
  // A folder with the name of a text file: it exists, so the check has to look at its kind and not
  // just at its presence.
  test::MakeDirs(t / "notafile.txt");
  struct Case {
    std::string Output;
    std::string Err;
  };
  const Case cases[] = {
      {t / "nofolder/res.txt", "lodexa-cli: the folder of the output file does not exist: " + (t / "nofolder")},
      {t / "notafile.txt",
       "lodexa-cli: cannot write the output file " + (t / "notafile.txt") + ": it exists and is not a regular file"},
  };
  for (const Case& c : cases) {
    // A search that would take long is not started at all: the path does not even need to exist.
    test::TProcessResult r = RunCli({"fn=*.txt", "path=" + (t / "tree"), "o=" + c.Output});
    EXPECT_EQ(r.Status, 2) << c.Output << "\n" << r.Err;
    // The whole of standard error is compared, so no second message may follow the refusal.
    EXPECT_EQ(r.Err, c.Err + "\n") << c.Output;
  }
  EXPECT_FALSE(test::ReadFile(t / "nofolder/res.txt").size());
  struct stat st;
  EXPECT_NE(stat((t / "nofolder").c_str(), &st), 0) << "no folder is made";
}

TEST_F(CliFailures, BadOrRepeatedSwitchesAreRefused) {
  const std::string tree = "path=" + (t / "tree");
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  };
  // Different spellings of a switch count as the same one: file= and fn= both set filename, and
  // the message names both as they were typed. A switch without a value, such as ns, may not be
  // repeated either.
  const Case cases[] = {
      {{"fn=*.txt", tree, "dt=x"}, "lodexa-cli: not a date type: dt=x"},
      {{"fn=*.txt", tree, "date_type=modified"}, "lodexa-cli: not a date type: date_type=modified"},
      {{"fn=*.txt", "fn=*.log", tree}, "lodexa-cli: the switch filename is given twice (fn=*.txt and fn=*.log)"},
      {{"file=*.txt", "fn=*.log", tree}, "lodexa-cli: the switch filename is given twice (file=*.txt and fn=*.log)"},
      {{"fn=*.txt", tree, "path=/tmp"}, "lodexa-cli: the switch path is given twice"},
      {{"fn=*.txt", tree, "ns", "ns"}, "lodexa-cli: the switch ns is given twice"},
  };
  for (const Case& c : cases) {
    test::TProcessResult r = RunCli(c.Args);
    EXPECT_EQ(r.Status, 2) << Join(c.Args, " ") << "\n" << r.Err;
    // rfind with position 0 tests the start of the text; the message may go on after the part
    // given here.
    EXPECT_EQ(r.Err.rfind(c.Err, 0), 0u) << Join(c.Args, " ") << "\n" << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  for (const char* ok : {"dt=m", "dt=c", "date_type=m"}) {
    test::TProcessResult r = RunCli({"fn=a.txt", tree, ok});
    EXPECT_EQ(r.Status, 0) << ok << "\n" << r.Err;
  }
}

TEST_F(CliFailures, ControlBytesInNamesNeverReachTheTerminal) {
  // ESC [2J would clear a terminal if it were printed as it is.
  test::WriteFile(t / "odd/esc\x1B[2Jname.txt", "x");
  // This name already holds U+F009, the character that stands for a TAB in the output. Shown
  // unchanged, it would look the same as the next file.
  test::WriteFile(t / "odd/pua\xEF\x80\x89name.txt", "x");
  test::WriteFile(t / "odd/tab\tname.txt", "x");
  test::TProcessResult r = RunCli({"fn=name", "path=" + (t / "odd")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The unsigned type is needed: as plain signed char, the bytes of UTF-8 characters would be
  // negative and fail the test.
  for (unsigned char c : r.Out) EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n') << int(c);
  // A control byte is shown as the character U+F000 plus its value: 1B becomes U+F01B, written EF
  // 80 9B, and a TAB becomes U+F009.
  EXPECT_NE(r.Out.find("esc\xEF\x80\x9B[2Jname.txt\t"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("tab\xEF\x80\x89name.txt\t"), std::string::npos) << r.Out;
  // The three bytes of a character from that range are shown one by one: EF, 80 and 89 become
  // U+F0EF, U+F080 and U+F089. That keeps this name apart from the one with a real TAB.
  EXPECT_NE(r.Out.find("pua\xEF\x83\xAF\xEF\x82\x80\xEF\x82\x89name.txt\t"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace lodexa
