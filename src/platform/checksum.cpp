/*
 * Feeds bytes to GLib's incremental SHA-256; a file passes through in 64 KiB blocks, so memory use
 * does not grow with its size.
 */
#include "platform/checksum.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <string.h>
#include <unistd.h>

#include <memory>

namespace lodexa {

namespace {
struct TChecksumFree {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};
using TChecksumPtr = std::unique_ptr<GChecksum, TChecksumFree>;
}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  TChecksumPtr sum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  // The text belongs to the checksum object, so it is copied into the returned string before `sum`
  // is freed.
  return g_checksum_get_string(sum.get());
}

bool Sha256OfFile(const std::string& path, std::string& hex, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = strerror(errno);
    return false;
  }
  TChecksumPtr sum(g_checksum_new(G_CHECKSUM_SHA256));
  std::unique_ptr<char[]> block(new char[1 << 16]);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), 1 << 16);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = strerror(errno);
      ok = false;
      break;
    }
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(block.get()), n);
  }
  ::close(fd);
  // `hex` is written only after the whole file was read; on failure the caller's old text stays.
  if (ok) hex = g_checksum_get_string(sum.get());
  return ok;
}

}  // namespace lodexa
