#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace lodexa {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Everything the child needs, prepared before fork: between fork and exec only async-signal-safe
// calls are made (no allocation, no locks).
struct TChildPlan {
  const char* Program = nullptr;
  char* const* Argv = nullptr;
  int StdinFd = -1, StdoutFd = -1, StderrFd = -1;
  int ErrorPipe = -1;  // the child writes errno here when exec fails
  uint64_t MaxFileBytes = 0, MaxMemoryBytes = 0;
};

[[noreturn]] void ChildMain(const TChildPlan& p) {
  // Default dispositions and an empty mask, whatever the parent set up for itself.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGXFSZ}) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);

  if (dup2(p.StdinFd, 0) < 0 || dup2(p.StdoutFd, 1) < 0 || dup2(p.StderrFd, 2) < 0) {
    int e = errno;
    (void)!write(p.ErrorPipe, &e, sizeof e);
    _exit(127);
  }
  // The error pipe is close-on-exec; every other descriptor above 2 goes now.
  if (p.ErrorPipe > 3) syscall(SYS_close_range, 3u, unsigned(p.ErrorPipe - 1), 0u);
  syscall(SYS_close_range, unsigned(p.ErrorPipe + 1), ~0u, 0u);

  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = 0;
  setrlimit(RLIMIT_CORE, &lim);
  if (p.MaxFileBytes > 0) {
    lim.rlim_cur = lim.rlim_max = rlim_t(p.MaxFileBytes);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  if (p.MaxMemoryBytes > 0) {
    lim.rlim_cur = lim.rlim_max = rlim_t(p.MaxMemoryBytes);
    setrlimit(RLIMIT_AS, &lim);
  }
  execve(p.Program, p.Argv, environ);
  int e = errno;
  (void)!write(p.ErrorPipe, &e, sizeof e);
  _exit(127);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Descriptors handed to the child must not sit on 0, 1 or 2 (a parent started with them closed
// gets them back from open), or the child's dup2 calls would overwrite one with another.
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* pathEnv = std::getenv("PATH");
  std::string path = pathEnv && *pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry or "." would make the current folder a source of programs: not taken.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::string();
}

std::string CommandLineText(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    bool quote = a.empty() || a.find_first_of(" \t\"") != std::string::npos;
    if (quote) line += '"';
    line += a;
    if (quote) line += '"';
  }
  return line;
}

TProcessResult RunProcess(const std::vector<std::string>& args, const TProcessOptions& options) {
  TProcessResult r;
  if (args.empty()) {
    r.Error = "no program given";
    return r;
  }
  std::string program = FindProgram(args[0]);
  if (program.empty()) {
    r.Error = "program not found: " + args[0];
    return r;
  }
  std::vector<std::string> argCopy = args;
  std::vector<char*> argv;
  argv.reserve(argCopy.size() + 1);
  for (std::string& a : argCopy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int devNullIn = AboveStdio(open("/dev/null", O_RDONLY | O_CLOEXEC));
  int devNullOut = AboveStdio(open("/dev/null", O_WRONLY | O_CLOEXEC));
  int out = -1;
  if (!options.StdoutPath.empty()) {
    out = AboveStdio(open(options.StdoutPath.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (out < 0) r.Error = "cannot create " + options.StdoutPath + ": " + std::strerror(errno);
  }
  int pipeFds[2] = {-1, -1};
  if (r.Error.empty() && pipe2(pipeFds, O_CLOEXEC) != 0)
    r.Error = std::string("pipe: ") + std::strerror(errno);
  pipeFds[0] = AboveStdio(pipeFds[0]);
  pipeFds[1] = AboveStdio(pipeFds[1]);
  if (r.Error.empty() && (pipeFds[0] < 0 || pipeFds[1] < 0)) r.Error = "cannot make a pipe";
  if (r.Error.empty() && (devNullIn < 0 || devNullOut < 0)) r.Error = "cannot open /dev/null";
  if (!r.Error.empty()) {
    CloseFd(devNullIn);
    CloseFd(devNullOut);
    CloseFd(out);
    CloseFd(pipeFds[0]);
    CloseFd(pipeFds[1]);
    return r;
  }

  TChildPlan plan;
  plan.Program = program.c_str();
  plan.Argv = argv.data();
  plan.StdinFd = devNullIn;
  plan.StdoutFd = out >= 0 ? out : devNullOut;
  plan.StderrFd = devNullOut;
  plan.ErrorPipe = pipeFds[1];
  plan.MaxFileBytes = options.MaxFileBytes;
  plan.MaxMemoryBytes = options.MaxMemoryBytes;

  pid_t pid = fork();
  if (pid == 0) ChildMain(plan);
  int forkErrno = errno;
  CloseFd(devNullIn);
  CloseFd(devNullOut);
  CloseFd(out);
  CloseFd(pipeFds[1]);
  if (pid < 0) {
    CloseFd(pipeFds[0]);
    r.Error = std::string("fork: ") + std::strerror(forkErrno);
    return r;
  }
  setpgid(pid, pid);  // also done by the child; whichever runs first makes the group exist

  // The error pipe closes on a successful exec; a number in it is the reason exec failed.
  int childErrno = 0;
  ssize_t got;
  do {
    got = read(pipeFds[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  CloseFd(pipeFds[0]);
  if (got == sizeof childErrno) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.Error = "cannot run " + program + ": " + std::strerror(childErrno);
    return r;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(options.TimeoutMs > 0 ? options.TimeoutMs : 0);
  int pidFd = OpenPidFd(pid);
  int status = 0;
  int sleepMs = 1;
  for (;;) {
    int waitMs = 100;
    if (options.TimeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        r.End = TProcessEnd::TimedOut;
        break;
      }
      if (left < waitMs) waitMs = int(left);
    }
    if (pidFd >= 0) {
      struct pollfd pfd = {pidFd, POLLIN, 0};
      int n = poll(&pfd, 1, waitMs);
      if (n > 0) break;  // ended; reaped below after the group is cleared away
      if (n < 0 && errno != EINTR) CloseFd(pidFd);
    } else {
      // Seen without reaping it, so that its group stays ours until the kill below.
      siginfo_t info;
      info.si_pid = 0;
      if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(sleepMs, waitMs)));
      sleepMs = std::min(sleepMs * 2, 50);
    }
    if (options.Cancelled && options.Cancelled()) {
      r.End = TProcessEnd::Cancelled;
      break;
    }
  }
  // Until the program is reaped its process group cannot be reused, so killing the group here
  // reaches only what it started.
  kill(-pid, SIGKILL);
  if (r.End == TProcessEnd::TimedOut || r.End == TProcessEnd::Cancelled) kill(pid, SIGKILL);
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  CloseFd(pidFd);
  if (r.End == TProcessEnd::TimedOut || r.End == TProcessEnd::Cancelled) return r;
  if (reaped != pid) {
    // Reaped by someone else (SIGCHLD ignored, for one): how it ended is unknown, so not a success.
    r.End = TProcessEnd::Signalled;
    return r;
  }
  if (WIFEXITED(status)) {
    r.End = TProcessEnd::Exited;
    r.ExitCode = WEXITSTATUS(status);
  } else {
    r.End = TProcessEnd::Signalled;
    r.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return r;
}

}  // namespace lodexa
