// Tag texts of audio files, the text a contents search reads for an MP3 or WMA file: ID3v2 (2.2,
// 2.3, 2.4), ID3v1/1.1 with Lyrics3 v2.00 fields, and the ASF header of WMA files. The texts are
// UTF-8 lines joined by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lodexa {

// Random-access bytes: a file, or a buffer in tests and fuzz targets.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual int64_t Size() const = 0;
  // Copies up to n bytes from offset into buf: the number copied, 0 past the end, -1 on an error.
  virtual int64_t ReadAt(int64_t offset, void* buf, size_t n) const = 0;
};

class TMemorySource : public TByteSource {
 public:
  TMemorySource(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  int64_t Size() const override { return int64_t(size_); }
  int64_t ReadAt(int64_t offset, void* buf, size_t n) const override;

 private:
  const unsigned char* data_;
  size_t size_;
};

// Reads through an open descriptor (not owned).
class TFileSource : public TByteSource {
 public:
  explicit TFileSource(int fd);
  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t offset, void* buf, size_t n) const override;

 private:
  int fd_;
  int64_t size_ = 0;
};

// The extension of the file name in a path, lower case (ASCII letters), with its dot; empty when
// the name has none.
std::string LowerExtension(const std::string& path);

// Genre names of ID3v1: 0 "Blues" to 147 "Synthpop"; nullptr for other numbers.
const char* Id3v1GenreName(int genre);

// `ext` is the extension shown on the text's first line ("Extension: " + ext).
// Empty when the bytes do not start with "ID3".
std::string Id3v2Text(const TByteSource& bytes, const std::string& ext);
// Empty when the last 128 bytes do not start with "TAG".
std::string Id3v1Text(const TByteSource& bytes, const std::string& ext);
// Empty without an ASF header object or when its stream values are out of range.
std::string AsfText(const TByteSource& bytes, const std::string& ext);

// The same for a file (empty when it cannot be read or is not a regular file).
std::string MP3_idv2_To_Text(const std::string& path);
std::string MP3_idv1_To_Text(const std::string& path);
std::string WMA_To_Text(const std::string& path);

}  // namespace lodexa
