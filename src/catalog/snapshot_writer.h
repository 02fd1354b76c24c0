// Writes a snapshot file: folder and file lines are compressed as they come, and Save() puts the
// header (with the counts, known only at the end), the separator and the body into the file at
// once, through a temporary file renamed over the target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/snapshot_file.h"

namespace lodexa {

class TSnapshotWriter {
 public:
  TSnapshotWriter();
  ~TSnapshotWriter();
  TSnapshotWriter(const TSnapshotWriter&) = delete;
  TSnapshotWriter& operator=(const TSnapshotWriter&) = delete;

  // A folder line; `path` is the folder's full path (the root "/" keeps its "/"). The caller keeps
  // the depth-first order: a folder, its files, then its subfolders' blocks. Attribute bit 16 is
  // always set.
  void AddFolder(std::string_view path, TDateTime created, TDateTime modified, uint32_t attributes);
  // A file line of the folder opened last. Attribute bit 16 is always cleared.
  void AddFile(std::string_view name, int64_t size, TDateTime created, TDateTime modified,
               uint32_t attributes);

  int64_t FilesCount() const { return files_; }
  int64_t FoldersCount() const { return folders_; }
  int64_t TotalSize() const { return size_; }
  // Compressed body bytes so far.
  size_t CompressedSize() const;

  // Ends the body and writes the file. The header's counts and size are taken from this writer;
  // its created time, root path and description from `header`. False with `error` set when the
  // file could not be written (the target is then untouched). The writer takes no more lines.
  bool Save(const std::string& path, const TSnapshotHeader& header, std::string& error);

 private:
  void AppendDate(TDateTime v);
  void Compress(bool finish);

  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string text_;
  int64_t files_ = 0, folders_ = 0, size_ = 0;
  bool finished_ = false;
};

}  // namespace lodexa
