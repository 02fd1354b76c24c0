/*
 * Turns lists of lines into files and back, and replaces files so that a reader sees either the
 * old content or the new. SaveLinesToFile builds the whole text in memory and hands it to
 * WriteFileAtomic, which writes a temporary file through WriteAll and renames it over the target.
 * LoadTextLines goes the other way: it reads the file whole, drops the mark and lets SplitLines
 * cut the text. Errors travel as errno values and become text when the caller asked for it.
 */
#include "base/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/atomic_file.h"

namespace lodexa {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string ErrorText(int err) { return std::generic_category().message(err); }

// The process umask, read without changing it (umask() itself can only be read by setting it,
// which races with other threads creating files).
mode_t CurrentUmask() {
  // The mask is printed in octal, hence %o. A kernel without this field, or no /proc, falls
  // through to the umask() pair below.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned mask;
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(f);
        return static_cast<mode_t>(mask);
      }
    }
    std::fclose(f);
  }
  const mode_t m = umask(022);
  umask(m);
  return m;
}

// The folder to sync after a rename: "/x/y" gives "/x", "/x" gives "/", and a bare name gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all bytes, going on after a short write and repeating one cut by a signal. `err` is set
// only on failure, so the caller must start it at 0.
bool WriteAll(int fd, std::string_view bytes, int& err) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = HookedWrite(fd, p, left > (1u << 30) ? (1u << 30) : left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A CR swallows the LF right after it, so the pair ends one line, not two: "a\r\n\nb" gives "a",
// "" and "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [error](int err) {
    if (error) *error = ErrorText(err);
    return false;
  };

  // A symbolic link stays a link: the file it points to is the one replaced.
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  // mkostemp creates the file with mode 0600, so the wanted bits are worked out here and set
  // later. For a new file, a umask of 0077 turns 0644 into 0600.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0644 & ~CurrentUmask());

  // The name extends the target's own path because rename cannot cross file systems. mkostemp
  // fills in the X characters in place, so `temp` then holds the real name.
  std::string temp = target + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);

  int err = 0;
  // From here the first error is the one kept, and each later step runs only while err is 0,
  // except close, which must release the descriptor in every case.
  if (WriteAll(fd, bytes, err) && ::fchmod(fd, mode) != 0) err = errno;
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file with missing content.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return fail(err);
  }

  // Make the rename itself durable. The file is already in place, so a folder that cannot be
  // synced (some file systems refuse) is not a failure.
  const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool SaveLinesToFile(const std::vector<std::string>& lines, const std::string& path, std::string* error) {
  size_t count = lines.size();
  // Only one empty last line is dropped: {"a", ""} becomes the mark plus "a\r\n", 3 + 1 + 2 = 6
  // bytes, while {"a", "", ""} keeps one empty line.
  if (count > 0 && lines.back().empty()) --count;
  size_t total = kBom.size();
  for (size_t i = 0; i < count; ++i) total += lines[i].size() + 2;
  std::string bytes;
  bytes.reserve(total);
  bytes.append(kBom);
  for (size_t i = 0; i < count; ++i) {
    bytes.append(lines[i]);
    bytes.append("\r\n");
  }
  return WriteFileAtomic(path, bytes, error);
}

// `lines` is cleared first and filled only after the whole file was read, so a failure leaves it
// empty, not half filled.
bool LoadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  std::string_view text = content;
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  lines = SplitLines(text);
  return true;
}

}  // namespace lodexa
