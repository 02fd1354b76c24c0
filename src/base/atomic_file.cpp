#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lodexa {

namespace {
constexpr size_t kBufferSize = 1 << 18;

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
  error_.clear();
  tempPath_ = path + ".tmp-XXXXXX";
  fd_ = mkstemp(tempPath_.data());
  if (fd_ < 0) {
    error_ = "Cannot create " + tempPath_ + ": " + std::strerror(errno);
    tempPath_.clear();
    return false;
  }
  struct stat st;
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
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
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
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
  if (::close(fd_) != 0 && !failed_) {
    error_ = "Cannot write " + path_ + ": " + std::strerror(errno);
    failed_ = true;
  }
  fd_ = -1;
  if (!failed_ && rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error_ = "Cannot replace " + path_ + ": " + std::strerror(errno);
    failed_ = true;
  }
  if (failed_) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  tempPath_.clear();
  if (!durable_) return true;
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

}  // namespace lodexa
