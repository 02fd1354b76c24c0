// What killed replaces leave beside the user's files: their hidden copies go at the next replace
// in that folder, never the copy of a replace that is running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "app/prompter.h"
#include "contents/replace.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;
using test::WriteFile;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(ReplaceLeftovers, AbandonedHiddenCopiesGoAtTheNextReplaceInTheirFolder) {
  TempDir t;
  WriteFile(t / "docs/a.txt", "a cat\r\n");
  struct TCase {
    std::string Name;
    int Age;
    bool Held, Removed;
  };
  const std::vector<TCase> cases = {
      {".lodexa-Ab12Cd", 3600, false, true},  {".lodexa-young1", 5, false, false},
      {".lodexa-held12", 3600, true, false},  {".lodexa-Ab12C", 3600, false, false},
      {"lodexa-Ab12Cd", 3600, false, false},
  };
  std::vector<int> held;
  for (const TCase& c : cases) {
    const std::string path = t / ("docs/" + c.Name);
    WriteFile(path, "partial copy");
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= c.Age;
    times[1] = times[0];
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    if (c.Held) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  // An abandoned copy in a folder the replace does not write in stays.
  WriteFile(t / "other/.lodexa-Ab12Cd", "x");
  struct timeval old[2];
  gettimeofday(&old[0], nullptr);
  old[0].tv_sec -= 3600;
  old[1] = old[0];
  ASSERT_EQ(utimes((t / "other/.lodexa-Ab12Cd").c_str(), old), 0);

  TScriptedPrompter prompter;
  prompter.Answers = {TPromptAnswer::Yes};
  TReplaceRequest request;
  request.Text = "cat";
  request.Replacement = "dog";
  TReplaceOutcome outcome = ReplaceInFiles({t / "docs/a.txt"}, request, prompter);
  EXPECT_TRUE(outcome.Started);
  EXPECT_NE(test::ReadFile(t / "docs/a.txt").find("a dog"), std::string::npos);
  for (const TCase& c : cases) EXPECT_EQ(Exists(t / ("docs/" + c.Name)), !c.Removed) << c.Name;
  EXPECT_TRUE(Exists(t / "other/.lodexa-Ab12Cd"));
  for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace lodexa
