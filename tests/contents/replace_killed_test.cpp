// Replaces killed at random points: a child process replaces in a few large files and is killed
// with SIGKILL after a random delay, thirty times over. Every file must then hold its old or its
// new text, complete; the hidden copies the killed replaces left go at the next replace once they
// are abandoned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/prompter.h"
#include "contents/replace.h"
#include "test_util.h"

namespace lodexa {
namespace {

constexpr int kFiles = 3;
constexpr int kLines = 30000;  // about 2 MB a file

// The whole text of file k at a version: every line carries the version, so a file is one version
// throughout or it is damaged.
std::string Content(int version, int k) {
  std::string text;
  text.reserve(size_t(kLines) * 72);
  const std::string v = "v" + std::to_string(version) + " ";
  for (int n = 0; n < kLines; ++n)
    text += v + "line " + std::to_string(n) + " of file " + std::to_string(k) + " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n";
  return text;
}

// The version a text starts with ("v12 line 0 ..."), -1 when none.
int VersionOf(const std::string& text) {
  if (text.size() < 2 || text[0] != 'v') return -1;
  int v = 0;
  size_t i = 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
  return i > 1 ? v : -1;
}

std::vector<std::string> Names(const std::string& folder, std::string_view prefix, std::string_view suffix = "") {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(name);
  }
  return out;
}

// Every version number replaced by this round's.
TReplaceOutcome ReplaceRound(const std::vector<std::string>& paths, int round, TScriptedPrompter& prompter) {
  prompter.Answers = {TPromptAnswer::Yes};
  TReplaceRequest request;
  request.Text = "v[0-9]+ ";
  request.Replacement = "v" + std::to_string(round) + " ";
  request.RegularExpression = true;
  request.CaseSensitive = true;
  return ReplaceInFiles(paths, request, prompter);
}

pid_t ReplaceInChild(const std::vector<std::string>& paths, int round) {
  const pid_t pid = fork();
  if (pid == 0) {
    TScriptedPrompter prompter;
    const TReplaceOutcome o = ReplaceRound(paths, round, prompter);
    _exit(o.Started && o.Failed == 0 && o.Counters.AffectedFiles == kFiles ? 0 : 1);
  }
  return pid;
}

TEST(KilledReplace, EveryFileIsTheOldOrTheNewTextWholeAndTheNextReplaceSweeps) {
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int k = 0; k < kFiles; ++k) {
    paths.push_back(dir / ("f" + std::to_string(k) + ".txt"));
    test::WriteFile(paths.back(), Content(0, k));
  }
  // Two whole replaces, to know how long one takes here (the quicker one: the machine may be busy
  // with other work), so that the kills land all over it.
  int status = 0, replaceMs = INT32_MAX;
  for (int round = 1; round <= 2; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ReplaceInChild(paths, round);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    replaceMs = std::min(replaceMs, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start).count()));
  }
  std::vector<int> version(kFiles, 2);
  for (int k = 0; k < kFiles; ++k) ASSERT_EQ(test::ReadFile(paths[k]), Content(2, k));

  std::mt19937 random(4242);
  int kills = 0, completed = 0;
  for (int round = 3; round < 33; ++round) {
    const pid_t pid = ReplaceInChild(paths, round);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % uint32_t(replaceMs + 1)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++kills; else ++completed;
    for (int k = 0; k < kFiles; ++k) {
      const std::string text = test::ReadFile(paths[k]);
      const int v = VersionOf(text);
      ASSERT_TRUE(v == version[k] || v == round) << "round " << round << ", file " << k << " holds version " << v;
      // Complete: every line of that version, nothing more, nothing less.
      ASSERT_TRUE(text == Content(v, k)) << "round " << round << ", file " << k << ": " << text.size() << " bytes";
      version[k] = v;
    }
    // Backups are never removed by the program; they are not what is looked at here.
    for (const std::string& name : Names(dir.Path(), "f", ".bak")) std::filesystem::remove(dir / name);
  }
  RecordProperty("kills", kills);
  const std::vector<std::string> left = Names(dir.Path(), ".lodexa-");
  std::cout << kills << " replaces killed, " << completed << " completed before the kill; every file stayed whole; "
            << left.size() << " hidden copies left behind\n";
  EXPECT_GE(kills, 10);
  ASSERT_FALSE(left.empty()) << "no kill landed while a copy was being written";

  // The next replace in the folder takes the copies once they are abandoned (unchanged for ten
  // minutes: here an hour old), and does its own work.
  for (const std::string& name : left) {
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimes((dir / name).c_str(), times), 0);
  }
  TScriptedPrompter prompter;
  const TReplaceOutcome o = ReplaceRound(paths, 99, prompter);
  EXPECT_TRUE(o.Started);
  EXPECT_EQ(o.Counters.AffectedFiles, kFiles);
  EXPECT_EQ(Names(dir.Path(), ".lodexa-"), std::vector<std::string>{});
  for (int k = 0; k < kFiles; ++k) EXPECT_TRUE(test::ReadFile(paths[k]) == Content(99, k)) << "file " << k;
}

}  // namespace
}  // namespace lodexa
