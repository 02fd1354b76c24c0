#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace lodexa {

// Reads `count` bytes at `offset`, again after a short read or a signal, until they are all there
// or the file ends: the bytes read (fewer at the end of the file), or -1 on an error.
inline int64_t PreadAll(int fd, char* buf, int64_t count, int64_t offset) {
  int64_t got = 0;
  while (got < count) {
    const ssize_t n = pread(fd, buf + got, size_t(count - got), offset + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace lodexa
