/*
 * Starts real programs through RunProcess and checks how arguments reach them, how their end is
 * reported and what they can leave behind. Options carry the output file, its size limit, the time
 * limit and the cancel test; the result says whether the program exited, was ended by a signal,
 * ran out of time, was cancelled or did not start. The tests use common command-line tools and
 * read /proc, so they need Linux. FindProgram and the command line text are covered at the end.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

TEST(RunProcess, ArgumentsReachTheProgramUnchanged) {
  test::TempDir t;
  TProcessOptions o;
  o.StdoutPath = t / "out";
  // Nothing here may be interpreted: no shell sees these.
  std::vector<std::string> args = {
      "printf", "[%s]\\n", "$(touch " + (t / "made") + ")", "a b", "; exit 3", "-n", "*", "line\nbreak", ""};
  // printf repeats its format for every remaining argument, so the seven words after the format
  // give seven bracketed items, the empty one included.
  TProcessResult r = RunProcess(args, o);
  ASSERT_EQ(r.End, TProcessEnd::Exited) << r.Error;
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(test::ReadFile(o.StdoutPath),
            "[$(touch " + (t / "made") + ")]\n[a b]\n[; exit 3]\n[-n]\n[*]\n[line\nbreak]\n[]\n");
  // The file would exist if any shell had carried out the command substitution.
  EXPECT_FALSE(access((t / "made").c_str(), F_OK) == 0);
}

TEST(RunProcess, ReportsHowTheProgramEnded) {
  TProcessResult exited = RunProcess({"sh", "-c", "exit 3"});
  EXPECT_EQ(exited.End, TProcessEnd::Exited);
  EXPECT_EQ(exited.ExitCode, 3);
  EXPECT_FALSE(exited.Succeeded());

  // `$$` is the shell itself, which is the direct child, so its own death by signal is what gets
  // reported.
  TProcessResult killed = RunProcess({"sh", "-c", "kill -SEGV $$"});
  EXPECT_EQ(killed.End, TProcessEnd::Signalled);
  EXPECT_EQ(killed.Signal, SIGSEGV);

  TProcessResult missing = RunProcess({"no-such-program-lodexa"});
  EXPECT_EQ(missing.End, TProcessEnd::NotStarted);
  EXPECT_NE(missing.Error.find("no-such-program-lodexa"), std::string::npos);

  test::TempDir t;
  // The file is written without an execute bit, and the kernel then refuses to run it even for
  // root.
  test::WriteFile(t / "not-executable", "#!/bin/sh\n");
  EXPECT_EQ(RunProcess({t / "not-executable"}).End, TProcessEnd::NotStarted);
}

bool GoneOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat file means that the process is gone. A killed process can linger as a zombie until its
  // parent collects it, so state Z counts as dead too.
  if (!std::getline(stat, line)) return true;
  // The program name stands in parentheses and may itself contain blanks or a closing one. The
  // last one ends the field, and the state letter follows after a blank.
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST(RunProcess, TimeLimitKillsTheProgramAndWhatItStarted) {
  test::TempDir t;
  std::string pidFile = t / "pid";
  TProcessOptions o;
  o.TimeoutMs = 300;
  // The word after the script becomes `$0`, here the file for the process ID. The shell starts
  // sleep in the background and waits, so killing just the shell would leave sleep running for ten
  // minutes.
  TProcessResult r = RunProcess({"sh", "-c", "sleep 600 & echo $! > \"$0\"; wait", pidFile}, o);
  EXPECT_EQ(r.End, TProcessEnd::TimedOut);
  pid_t child = pid_t(std::stol(test::ReadFile(pidFile)));
  // SIGKILL was sent; give the kernel a moment to finish the child off.
  bool gone = false;
  // At most 500 rounds of 10 ms, so the test gives up after about five seconds.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = GoneOrZombie(child);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(RunProcess, CancelStopsTheWait) {
  std::atomic<bool> cancel{false};
  TProcessOptions o;
  o.TimeoutMs = 0;  // no limit: only the cancel ends it
  o.Cancelled = [&] { return cancel.load(); };
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  TProcessResult r = RunProcess({"sleep", "600"}, o);
  // The thread refers to the local flag, so it must finish before the test returns.
  later.join();
  EXPECT_EQ(r.End, TProcessEnd::Cancelled);
}

TEST(RunProcess, OutputFileIsBoundedAndNeverALink) {
  test::TempDir t;
  TProcessOptions o;
  o.StdoutPath = t / "out";
  o.MaxFileBytes = 4096;
  TProcessResult r = RunProcess({"head", "-c", "100000", "/dev/zero"}, o);
  EXPECT_EQ(r.End, TProcessEnd::Signalled);
  // The limit works through the kernel's file size limit: the write that goes beyond 4096 bytes
  // brings SIGXFSZ, which ends head.
  EXPECT_EQ(r.Signal, SIGXFSZ);
  EXPECT_LE(test::ReadFile(o.StdoutPath).size(), 4096u);

  test::WriteFile(t / "precious", "keep");
  ASSERT_EQ(symlink((t / "precious").c_str(), (t / "link").c_str()), 0);
  o.StdoutPath = t / "link";
  // An output path that is a link is refused before the program starts, so its target is not even
  // truncated.
  EXPECT_EQ(RunProcess({"echo", "overwritten"}, o).End, TProcessEnd::NotStarted);
  EXPECT_EQ(test::ReadFile(t / "precious"), "keep");
}

TEST(RunProcess, OnlyTheStandardDescriptorsAreInherited) {
  test::TempDir t;
  int opened = open((t / "leaky").c_str(), O_WRONLY | O_CREAT, 0600);
  // F_DUPFD takes the lowest free number from 100 upwards.
  int leaky = fcntl(opened, F_DUPFD, 100);  // no close-on-exec, and not a number ls takes for itself
  close(opened);
  ASSERT_GE(leaky, 100);
  TProcessOptions o;
  o.StdoutPath = t / "fds";
  TProcessResult r = RunProcess({"ls", "/proc/self/fd"}, o);
  close(leaky);
  ASSERT_TRUE(r.Succeeded());
  // Trim removes the final newline, which would otherwise add an empty fifth entry to the split
  // list.
  std::vector<std::string> fds = SplitX(Trim(test::ReadFile(o.StdoutPath)), "\n");
  // 0, 1, 2 and the one ls opened to list the folder.
  EXPECT_EQ(fds.size(), 4u) << test::ReadFile(o.StdoutPath);
  for (const std::string& fd : fds) EXPECT_NE(fd, std::to_string(leaky));
}

TEST(FindProgram, SearchesOnlyAbsolutePathEntries) {
  test::TempDir t;
  test::WriteFile(t / "tool", "#!/bin/sh\n");
  chmod((t / "tool").c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(t.Path().c_str()), 0);
  // An empty PATH entry traditionally means the current folder, as does the dot. The test stands
  // in the folder of the tool, so a search that honoured either would find it there first.
  setenv("PATH", ("::.:" + t.Path()).c_str(), 1);
  EXPECT_EQ(FindProgram("tool"), t / "tool");
  setenv("PATH", "::.", 1);
  EXPECT_EQ(FindProgram("tool"), "");  // the current folder is not a source of programs
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(chdir(cwd), 0);
  // A name that already holds a path is returned as it is, with no search.
  EXPECT_EQ(FindProgram(t / "tool"), t / "tool");
  // Words with a blank and empty words are put in quotes, so the text still shows where each
  // argument ends.
  EXPECT_EQ(CommandLineText({"pdftotext", "a b.pdf", ""}), "pdftotext \"a b.pdf\" \"\"");
}

}  // namespace
}  // namespace lodexa
