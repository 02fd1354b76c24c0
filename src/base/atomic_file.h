// A file written in pieces and made visible only when complete: the bytes go to a temporary file
// in the target's folder, which Commit() flushes and renames over the target. Until then (or after
// Abort(), or when the writer is destroyed without Commit) the old file stays as it was.
//
// The temporary file is named target + ".tmp-" + six characters and is held with an exclusive
// flock while it is written, so a writer that was killed leaves a file that nobody holds: the next
// writer of the same target (or a sweep of a folder) removes it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lodexa {

class TAtomicFileWriter {
 public:
  TAtomicFileWriter() = default;
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // durable: Commit waits until the bytes are on disk before the rename (catalogs, settings).
  // Without it the rename still never shows a half-written file to readers; exports that can be
  // made again skip the wait.
  bool Open(const std::string& path, bool durable = true);
  // Buffered; errors are remembered and reported by Commit.
  void Write(std::string_view bytes);
  bool Commit();
  void Abort();
  const std::string& Error() const { return error_; }
  // Commit failed only at the rename: every byte was written, but the target could not be
  // replaced (a folder by that name, a read-only folder).
  bool ReplaceFailed() const { return replaceFailed_; }

 private:
  bool Flush();

  std::string path_, tempPath_, buffer_, error_;
  int fd_ = -1;
  bool failed_ = false;
  bool replaceFailed_ = false;
  bool durable_ = true;
};

// Every write(2) of the writers of this unit, of the line-file writer and of WriteFileAtomic
// (base/line_file.h: settings, session and other small files) goes through this hook
// when one is set (tests make a disk look full with it: return -1 with errno ENOSPC). Null: the
// plain system call. Not for use while writers run on other threads.
using TWriteHook = std::function<ssize_t(int fd, const void* data, size_t size)>;
void SetWriteHook(TWriteHook hook);
// write(2), or the hook.
ssize_t HookedWrite(int fd, const void* data, size_t size);

// Temporary files of writers that died (killed, power lost) are left behind. A candidate is
// removed only when its name has the writer's form, it is a regular file, nobody holds its flock
// and it was last changed at least `minAgeSeconds` ago.
// The temporary files of one target: target + ".tmp-XXXXXX". Returns the number removed.
int RemoveStaleTempFiles(const std::string& targetPath, int64_t minAgeSeconds = 60);
// Those in a folder whose target name ends with `targetSuffix` (".lodexa_catalog", ".snapshot").
int RemoveStaleTempFilesIn(const std::string& folder, std::string_view targetSuffix, int64_t minAgeSeconds = 60);
// A file in `folder` named prefix + six characters (the hidden copies of a rewrite), same rules.
int RemoveStalePrefixedFiles(const std::string& folder, std::string_view prefix, int64_t minAgeSeconds = 60);

// One writer at a time for a file that is read, changed and written back (a catalog database):
// an exclusive flock on a hidden lock file beside it ("." + name + ".lock"), removed again by
// Unlock. TryLock does not wait: a file held by another process is refused at once.
class TFileLock {
 public:
  TFileLock() = default;
  ~TFileLock() { Unlock(); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // False with `error` ("<path> is being written by another process", or why the lock file could
  // not be made).
  bool TryLock(const std::string& path, std::string& error);
  void Unlock();
  bool Held() const { return fd_ >= 0; }
  static std::string LockFileOf(const std::string& path);

 private:
  int fd_ = -1;
  std::string lockPath_;
};

}  // namespace lodexa
