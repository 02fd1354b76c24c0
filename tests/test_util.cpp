/*
 * Gives tests controlled surroundings: temporary folders, disks that fill up, captured child
 * processes and a private name index folder. Set-up happens in constructors and is undone in
 * destructors, so cleanup also runs when a test leaves its scope early. The other helpers build on
 * the temporary folder: a child's output passes through files in one, and the index folder is one.
 * The write hook and the index settings outlive the calls that set them, so they affect later code
 * in the same process.
 */
#include "test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/atomic_file.h"
#include "catalog/name_index.h"

namespace fs = std::filesystem;

namespace lodexa::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "lodexa-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own mutable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable/readable again so removal works after permission tests.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A folder gets its permissions here before the iterator steps into it. Links are skipped
    // because the change would apply to their targets, which may lie outside this folder.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void LeaveRoomForWrites(size_t room) {
  // The hook outlives this call, so the count is shared by the hook and its copies.
  auto written = std::make_shared<std::atomic<size_t>>(0);
  SetWriteHook([written, room](int fd, const void* data, size_t size) -> ssize_t {
    const size_t done = written->load();
    if (done >= room) {
      errno = ENOSPC;
      return -1;
    }
    // The write that crosses the limit is cut short: with room 100 and 90 done, a 50-byte request
    // writes at most 10, and once those are written the next call gets ENOSPC.
    const ssize_t r = ::write(fd, data, std::min(size, room - done));
    if (r > 0) *written += size_t(r);
    return r;
  });
}

TSmallDisk::TSmallDisk(const std::string& at) : at_(at) {
  MakeDirs(at);
  mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=2m") == 0;
}

TSmallDisk::~TSmallDisk() {
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

bool TSmallDisk::Fill(size_t leave) {
  const std::string filler = at_ + "/filler";
  FILE* f = std::fopen(filler.c_str(), "wb");
  if (!f) return false;
  const std::string block(4096, 'f');
  // Flushing each block makes a full disk show up here, not later in stdio's buffer.
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
  struct stat st;
  if (::stat(filler.c_str(), &st) != 0) return false;
  // Cutting the filler's tail frees the space; a `leave` at or above its size empties it.
  return ::truncate(filler.c_str(), st.st_size > off_t(leave) ? st.st_size - off_t(leave) : 0) == 0;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TProcessResult RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                          int interruptAfterMs) {
  TempDir io;
  std::string outPath = io / "out", errPath = io / "err";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(99);
    std::vector<char*> argv;
    std::string program = exe;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
    // buffers.
    _exit(98);
  }
  if (interruptAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
    // The child has not been waited for yet, so its pid cannot have been reused even if it already
    // ended.
    kill(pid, SIGINT);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  TProcessResult r;
  // Ending by SIGINT (2) gives 1002, while a program that catches it and exits with 3 gives 3.
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  r.Out = ReadFile(outPath);
  r.Err = ReadFile(errPath);
  return r;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TScopedIndexFolder::TScopedIndexFolder() : previous_(NameIndexFolder()) {
  SetNameIndexFolder(dir_.Path());
  SetNameIndexEnabled(true);
}

TScopedIndexFolder::~TScopedIndexFolder() {
  // This body runs before dir_ is destroyed, so the setting moves away before the folder is
  // removed.
  SetNameIndexFolder(previous_);
  SetNameIndexEnabled(true);
}

}  // namespace lodexa::test
