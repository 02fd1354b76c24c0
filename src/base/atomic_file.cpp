/*
 * Replaces a file by writing a temporary sibling and renaming it over the target, sweeps up
 * temporaries that dead writers left, and admits one process at a time to a file through a lock
 * file. After Open, Write gathers bytes in a buffer that Flush passes to HookedWrite; the first
 * failure stays in failed_ until Commit reports it. The sweeps differ only in folder and in the
 * name test given to RemoveMatching. Writer and sweep meet through flock: while a writer holds its
 * temporary, the sweep's own attempt on it fails.
 */
#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace lodexa {

namespace {
constexpr size_t kBufferSize = 1 << 18;
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kRandomChars = 6;  // the XXXXXX of mkstemp

TWriteHook& WriteHook() {
  static TWriteHook hook;
  return hook;
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRandomPart(std::string_view s) {
  if (s.size() != kRandomChars) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes folder/name when it is a regular file, old enough and held by no one.
bool RemoveIfAbandoned(const std::string& folder, const std::string& name, int64_t minAgeSeconds) {
  const std::string full = (folder == "/" ? std::string() : folder) + "/" + name;
  // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK keeps the open from waiting
  // on a FIFO.
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool removed = false;
  // The age test also covers the moment between a writer's mkostemp and its flock, when the new
  // file is not yet held. With 60, a file changed 59 seconds ago stays.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && int64_t(std::time(nullptr)) - int64_t(st.st_mtime) >= minAgeSeconds &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Still the same file under that name (not replaced since it was opened)?
    struct stat now;
    if (::lstat(full.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      removed = ::unlink(full.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

template <typename Match>
int RemoveMatching(const std::string& folder, int64_t minAgeSeconds, Match match) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  // Names are gathered first, so nothing is deleted while readdir still walks the folder.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (match(name)) names.emplace_back(name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& name : names)
    if (RemoveIfAbandoned(folder, name, minAgeSeconds)) ++removed;
  return removed;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

TAtomicFileWriter::~TAtomicFileWriter() { Abort(); }

bool TAtomicFileWriter::Open(const std::string& path, bool durable) {
  Abort();
  durable_ = durable;
  path_ = path;
  failed_ = false;
  replaceFailed_ = false;
  error_.clear();
  // The six X must end the name, because mkostemp overwrites them in place. The target's own
  // folder is used since rename cannot cross file systems.
  tempPath_ = path + std::string(kTempInfix) + "XXXXXX";
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = "Cannot create " + tempPath_ + ": " + std::strerror(errno);
    tempPath_.clear();
    return false;
  }
  // Held while it is written: a sweep never takes a file that a live writer fills.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
  struct stat st;
  // mkostemp creates the file with mode 0600, so the target's present permission bits are copied,
  // or a new file gets 0666 less the umask: 022 gives 0644.
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
  buffer_.reserve(kBufferSize);
  return true;
}

bool TAtomicFileWriter::Flush() {
  size_t done = 0;
  // One write may take only part of the bytes, so the loop goes on from where it stopped; an
  // interrupted call is repeated.
  while (done < buffer_.size()) {
    ssize_t n = HookedWrite(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = "Cannot write " + path_ + ": " + std::strerror(errno);
      failed_ = true;
      return false;
    }
    done += size_t(n);
  }
  buffer_.clear();
  return true;
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return;
  // A piece is appended whole before the size test, so the buffer can grow past 262144 bytes.
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) Flush();
}

bool TAtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  if (!failed_) Flush();
  if (!failed_ && durable_ && fsync(fd_) != 0) {
    error_ = "Cannot write " + path_ + ": " + std::strerror(errno);
    failed_ = true;
  }
  // The close runs after a failure too, but its error is kept only when no earlier one is, so the
  // first message survives. It also ends the flock.
  if (::close(fd_) != 0 && !failed_) {
    error_ = "Cannot write " + path_ + ": " + std::strerror(errno);
    failed_ = true;
  }
  fd_ = -1;
  if (!failed_ && rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error_ = "Cannot replace " + path_ + ": " + std::strerror(errno);
    failed_ = true;
    replaceFailed_ = true;
  }
  if (failed_) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  tempPath_.clear();
  if (!durable_) return true;
  // Syncing the folder puts the rename itself on disk. Its result does not count, since the target
  // is already replaced.
  int dfd = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void TAtomicFileWriter::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  buffer_.clear();
}

void SetWriteHook(TWriteHook hook) { WriteHook() = std::move(hook); }

ssize_t HookedWrite(int fd, const void* data, size_t size) {
  const TWriteHook& hook = WriteHook();
  return hook ? hook(fd, data, size) : ::write(fd, data, size);
}

int RemoveStaleTempFiles(const std::string& targetPath, int64_t minAgeSeconds) {
  const std::string stem = NameOf(targetPath) + std::string(kTempInfix);
  return RemoveMatching(FolderOf(targetPath), minAgeSeconds, [&stem](std::string_view name) {
    return name.size() == stem.size() + kRandomChars && name.substr(0, stem.size()) == stem &&
           IsRandomPart(name.substr(stem.size()));
  });
}

int RemoveStaleTempFilesIn(const std::string& folder, std::string_view targetSuffix, int64_t minAgeSeconds) {
  std::string tail(targetSuffix);
  tail += kTempInfix;
  return RemoveMatching(folder, minAgeSeconds, [&tail](std::string_view name) {
    // At least one character must precede the suffix: for ".snapshot" the tail has 14 characters
    // and the random part 6, so a name needs 21 or more.
    if (name.size() <= tail.size() + kRandomChars) return false;
    const size_t at = name.size() - kRandomChars - tail.size();
    return name.substr(at, tail.size()) == tail && IsRandomPart(name.substr(name.size() - kRandomChars));
  });
}

int RemoveStalePrefixedFiles(const std::string& folder, std::string_view prefix, int64_t minAgeSeconds) {
  return RemoveMatching(folder, minAgeSeconds, [prefix](std::string_view name) {
    return name.size() == prefix.size() + kRandomChars && name.substr(0, prefix.size()) == prefix &&
           IsRandomPart(name.substr(prefix.size()));
  });
}

std::string TFileLock::LockFileOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  // The root is special so that "/a" gives "/.a.lock" without a doubled slash; a bare "a" gives
  // "./.a.lock".
  return (folder == "/" ? std::string() : folder) + "/." + NameOf(path) + ".lock";
}

bool TFileLock::TryLock(const std::string& path, std::string& error) {
  Unlock();
  const std::string lockPath = LockFileOf(path);
  // The holder removes the lock file before it lets go, so a process that opened the old file and
  // then got its lock must start again with the file that is there now.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error = "Cannot lock " + path + ": cannot create " + lockPath + ": " + std::strerror(errno);
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK || err == EINTR) {
        error = path + " is being written by another process";
      } else {
        error = "Cannot lock " + path + ": " + std::strerror(err);
      }
      return false;
    }
    // The lock counts only if the name still leads to the file that was locked; otherwise this
    // descriptor is dropped and the next round opens the name afresh.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      lockPath_ = lockPath;
      return true;
    }
    ::close(fd);
  }
  error = path + " is being written by another process";
  return false;
}

// The name goes before the lock does. In the other order, a second process could lock the old file
// just before its name vanished, and a third could then create and lock a new one, leaving two
// holders.
void TFileLock::Unlock() {
  if (fd_ < 0) return;
  ::unlink(lockPath_.c_str());
  ::close(fd_);
  fd_ = -1;
  lockPath_.clear();
}

}  // namespace lodexa
