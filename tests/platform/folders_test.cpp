/*
 * Checks where settings, cache and temporary files are placed, and how the folders for them are
 * created and protected. The fixture clears the variables involved, points HOME into a scratch
 * directory and puts the old environment back at the end. Tests change variables or marker files
 * between calls and expect the new answer at once, so these paths must not be remembered for the
 * life of the process. The functions that give a folder also create it, which is why a mode check
 * can follow the call directly.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

// Mode bits of a path that is not followed if it is a link; -1 when missing.
int ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  // The mask keeps the permission, set-ID and sticky bits and drops the file type. A comparison
  // with 0700 is therefore exact, and -1 can never equal a real mode.
  return static_cast<int>(st.st_mode & 07777);
}

// Uses lstat, so a link to a folder is not a directory here. DirectoryExists, tested below,
// follows links and would say yes.
bool IsRealDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Points HOME and the XDG variables at a scratch folder and puts the old values back afterwards.
class FolderTest : public ::testing::Test {
 protected:
  // The index into this list is also the index into saved_, so both loops must run over the same
  // order.
  static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

  void SetUp() override {
    for (size_t i = 0; i < std::size(kVars); ++i) {
      // The value is copied before unsetenv, because the pointer from getenv need not stay valid
      // after a change. A variable that was not set leaves its slot empty, which TearDown tells
      // apart from one set to an empty string.
      if (const char* v = std::getenv(kVars[i])) saved_[i] = v;
      unsetenv(kVars[i]);
    }
    // This only sets the name. The folder is not made here, so the functions under test have to
    // create the whole chain below it.
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i]) {
        setenv(kVars[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVars[i]);
      }
    }
  }

  test::TempDir dir_;
  std::optional<std::string> saved_[std::size(kVars)];
};

TEST_F(FolderTest, SettingsAndCacheFollowTheEnvironment) {
  struct Case {
    const char* Var;    // XDG variable to set, or nullptr
    std::string Value;  // its value
    std::string WantSettings, WantCache;
  };
  const std::string home = dir_ / "home";
  // The values ending in one and in two slashes must give a path with a single slash before
  // `lodexa`.
  const Case cases[] = {
      {nullptr, "", home + "/.config/lodexa", home + "/.cache/lodexa"},
      {"XDG_CONFIG_HOME", dir_ / "cfg/", dir_ / "cfg/lodexa", home + "/.cache/lodexa"},
      {"XDG_CACHE_HOME", dir_ / "cache//", home + "/.config/lodexa", dir_ / "cache/lodexa"},
      // Relative and empty values are ignored.
      {"XDG_CONFIG_HOME", "relative/cfg", home + "/.config/lodexa", home + "/.cache/lodexa"},
      {"XDG_CACHE_HOME", "", home + "/.config/lodexa", home + "/.cache/lodexa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Var ? std::string(c.Var) + "=" + c.Value : "defaults");
    // Both variables are cleared in each round, or the value of the previous case would leak into
    // this one.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
    if (c.Var) setenv(c.Var, c.Value.c_str(), 1);
    // The argument is the program's folder. It holds no noinstall file, so the environment
    // decides.
    EXPECT_EQ(AppSettingsPathFor(dir_.Path()), c.WantSettings);
    EXPECT_EQ(CacheFolder(), c.WantCache);
    EXPECT_EQ(ModeOf(c.WantSettings), 0700);
    EXPECT_EQ(ModeOf(c.WantCache), 0700);
  }
}

TEST_F(FolderTest, PortableModeWhenNoinstallSitsBesideTheProgram) {
  const std::string program = dir_ / "portable";
  test::MakeDirs(program);
  // Asked once before the marker file exists and again after it is written: the choice has to be
  // made anew on each call.
  EXPECT_EQ(AppSettingsPathFor(program), dir_ / "home/.config/lodexa");
  test::WriteFile(program + "/noinstall", "");
  EXPECT_EQ(AppSettingsPathFor(program), program);
  EXPECT_EQ(AppSettingsPathFor(program + "/"), program);
  // A folder called noinstall does not count.
  const std::string other = dir_ / "other";
  test::MakeDirs(other + "/noinstall");
  EXPECT_EQ(AppSettingsPathFor(other), dir_ / "home/.config/lodexa");
}

TEST_F(FolderTest, TheNoinstallSwitchKeepsSettingsBesideTheProgram) {
  const std::string program = dir_ / "portable";
  test::MakeDirs(program);
  // The switch stays on after the call and the other tests share this process. The path is
  // therefore stored and the switch turned off again before anything is checked. No marker file
  // exists here, so only the switch can explain the result.
  UsePortableSettings(true);
  const std::string portable = AppSettingsPathFor(program);
  UsePortableSettings(false);
  EXPECT_EQ(portable, program);
  EXPECT_EQ(AppSettingsPathFor(program), dir_ / "home/.config/lodexa");
}

TEST_F(FolderTest, TheRealProgramFolderHoldsTheTestProgram) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // The name of the test executable is fixed here; renaming the build target breaks this check.
  EXPECT_TRUE(FileExists(folder + "/lodexa_tests")) << folder;
  EXPECT_EQ(AppSettingsPath(), AppSettingsPathFor(folder));
  EXPECT_EQ(InSettings("a.ini"), AppSettingsPath() + "/a.ini");
}

TEST_F(FolderTest, TempFolderIsPrivateAndPerUser) {
  const std::string run = dir_ / "run";
  test::MakeDirs(run);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  // The effective user ID is part of the name, so user 1000 gets `run/lodexa-1000` and two users
  // never share a folder.
  const std::string want = run + "/lodexa-" + std::to_string(geteuid());
  EXPECT_EQ(TempFolder(), want);
  EXPECT_EQ(ModeOf(want), 0700);
  EXPECT_EQ(InTemp("x.tmp"), want + "/x.tmp");

  // Too open a folder of our own is tightened.
  ASSERT_EQ(chmod(want.c_str(), 0777), 0);
  // A folder that is ours but too open keeps its name and is repaired in place. A link or another
  // user's folder, in the tests below, leads to a different name instead.
  EXPECT_EQ(TempFolder(), want);
  EXPECT_EQ(ModeOf(want), 0700);

  // Without a usable runtime folder: /tmp.
  setenv("XDG_RUNTIME_DIR", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(TempFolder(), "/tmp/lodexa-" + std::to_string(geteuid()));
}

TEST_F(FolderTest, TempFolderAvoidsALinkPlantedInItsPlace) {
  const std::string run = dir_ / "run";
  const std::string elsewhere = dir_ / "elsewhere";
  test::MakeDirs(run);
  test::MakeDirs(elsewhere);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const std::string planted = run + "/lodexa-" + std::to_string(geteuid());
  // The mode is set explicitly so that the umask plays no part. chmod follows links, so tightening
  // the planted path would turn this 0755 into 0700, and the last check would catch it.
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), planted.c_str()), 0);

  const std::string got = TempFolder();
  EXPECT_NE(got, planted);
  // Only the dash after the usual name is fixed; what follows it is left open.
  EXPECT_TRUE(StartsWith(got, planted + "-")) << got;
  EXPECT_TRUE(IsRealDirectory(got));
  EXPECT_EQ(ModeOf(got), 0700);
  EXPECT_EQ(TempFolder(), got);        // the same fallback on the next call
  EXPECT_EQ(ModeOf(elsewhere), 0755);  // the link's target left alone
}

TEST_F(FolderTest, TempFolderAvoidsAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  const std::string run = dir_ / "run";
  test::MakeDirs(run);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const std::string foreign = run + "/lodexa-" + std::to_string(geteuid());
  // The mode is already the wanted 0700 and root could write there anyway. Only a look at the
  // owner can rule this folder out.
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);

  const std::string got = TempFolder();
  EXPECT_TRUE(StartsWith(got, foreign + "-")) << got;
  struct stat st;
  ASSERT_EQ(lstat(got.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(FolderTest, ForceDirectoriesMakesEveryMissingLevel) {
  test::WriteFile(dir_ / "file", "x");
  struct Case {
    std::string Path;
    bool Want;
  };
  // The cases run in order on one tree: the second repeats the first and must succeed on folders
  // that exist. A plain file in the path or at its end is a failure, and so is an empty path.
  const Case cases[] = {
      {dir_ / "a/b/c", true}, {dir_ / "a/b/c", true},  // already there
      {dir_ / "d//e/", true}, {dir_ / "file/sub", false}, {dir_ / "file", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForceDirectories(c.Path), c.Want) << c.Path;
    // Success has to mean that the folder is there, and failure that it is not.
    EXPECT_EQ(DirectoryExists(c.Path), c.Want) << c.Path;
  }
  ASSERT_TRUE(ForceDirectories(dir_ / "private/inner", 0700));
  // The mode applies to every level that is created, not just to the last one.
  EXPECT_EQ(ModeOf(dir_ / "private"), 0700);
  EXPECT_EQ(ModeOf(dir_ / "private/inner"), 0700);
}

TEST_F(FolderTest, ExistenceChecksFollowLinks) {
  test::WriteFile(dir_ / "file", "x");
  test::MakeDirs(dir_ / "dir");
  // Relative link targets are resolved from the folder that holds the link, so the current
  // directory of the test does not matter.
  ASSERT_EQ(symlink("file", (dir_ / "to-file").c_str()), 0);
  ASSERT_EQ(symlink("dir", (dir_ / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  struct Case {
    std::string Path;
    bool IsDir, IsFile;
  };
  // A device such as /dev/null counts as a file, because it exists and is no folder. A link that
  // points nowhere is neither.
  const Case cases[] = {
      {dir_ / "file", false, true},      {dir_ / "dir", true, false},
      {dir_ / "to-file", false, true},   {dir_ / "to-dir", true, false},
      {dir_ / "dangling", false, false}, {dir_ / "missing", false, false},
      {"/dev/null", false, true},        {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryExists(c.Path), c.IsDir) << c.Path;
    EXPECT_EQ(FileExists(c.Path), c.IsFile) << c.Path;
  }
}

}  // namespace
}  // namespace lodexa
