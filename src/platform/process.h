// Running another program and waiting for it: an argument list handed to the program as it is
// (never through a shell), standard output into a file, and a time limit after which the program
// and everything it started are killed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lodexa {

struct TProcessOptions {
  // Where standard output goes: created with mode 0600 or truncated; a symbolic link there is
  // refused. Empty: /dev/null. Standard input and standard error are /dev/null.
  std::string StdoutPath;
  // Milliseconds the program may run; 0 or less waits without limit.
  int TimeoutMs = 60000;
  // Asked about every 100 ms while waiting; true kills the program.
  std::function<bool()> Cancelled;
  // Largest file the program may write (it is killed when it tries to write more); 0: no limit.
  uint64_t MaxFileBytes = 0;
  // Address-space limit of the program; 0: none.
  uint64_t MaxMemoryBytes = 0;
};

enum class TProcessEnd { NotStarted, Exited, Signalled, TimedOut, Cancelled };

struct TProcessResult {
  TProcessEnd End = TProcessEnd::NotStarted;
  int ExitCode = -1;  // when Exited
  int Signal = 0;     // when Signalled (0: it ended in a way that could not be learnt)
  std::string Error;  // when NotStarted: why
  bool Succeeded() const { return End == TProcessEnd::Exited && ExitCode == 0; }
};

// The executable a name stands for: a name holding "/" is taken as it is, others are looked up in
// PATH. Empty when there is no executable file by that name.
std::string FindProgram(const std::string& name);

// Runs args[0] (looked up with FindProgram) with args as its argument list and waits for it.
// The program runs in a process group of its own; when it ends, is timed out or cancelled, the
// whole group is killed, so nothing it started outlives the call.
TProcessResult RunProcess(const std::vector<std::string>& args, const TProcessOptions& options = {});

// The arguments as one line for messages: each one in double quotes when it holds a blank, a quote
// or nothing at all.
std::string CommandLineText(const std::vector<std::string>& args);

}  // namespace lodexa
