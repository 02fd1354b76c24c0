// A file written in pieces and made visible only when complete: the bytes go to a temporary file
// in the target's folder, which Commit() flushes and renames over the target. Until then (or after
// Abort(), or when the writer is destroyed without Commit) the old file stays as it was.
#pragma once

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

 private:
  bool Flush();

  std::string path_, tempPath_, buffer_, error_;
  int fd_ = -1;
  bool failed_ = false;
  bool durable_ = true;
};

}  // namespace lodexa
