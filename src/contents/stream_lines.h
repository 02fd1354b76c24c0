// Line readers: one file handed out block by block, each block a list of whole lines, for the
// four kinds of file the contents search knows (text without a mark, UTF-16LE with its mark,
// UTF-8 with its mark, binary). These define what a "line" is; the fast matcher reproduces them.
// Text without a mark is read as UTF-8 when all its bytes are well-formed UTF-8, and byte by byte
// as Windows-1252 otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/binary_bytes.h"  // BufferIsBinary

namespace lodexa {

inline constexpr int kFileTypeError = -1;
inline constexpr int kFileTypeAnsi = 1;
inline constexpr int kFileTypeUtf16 = 2;
inline constexpr int kFileTypeBinary = 3;
inline constexpr int kFileTypeUtf8 = 4;

inline constexpr int kStreamStatusOk = 0;
inline constexpr int kStreamStatusBinary = 101;
inline constexpr int kStreamStatusUnreadable = 102;

inline constexpr int kStreamCapacity = 4096;
inline constexpr int kMaxReadsPerBlock = 10001;

// Decides the kind of a file from its first 1,000 bytes (already read).
int FileTypeOfPrefix(const unsigned char* bytes, int64_t count);
int GetFileType(const std::string& fileName);
bool FileIsUnicode(const std::string& fileName);
bool FileIsUtf8(const std::string& fileName);
// How a text file without a byte-order mark reads: true when every byte of it is well-formed
// UTF-8 and at least one is above 0x7F (pure ASCII reads the same either way); false also when
// it cannot be read.
// `cancel` (when given) is looked at between reads; once set the scan ends with false.
bool FileIsUtf8WithoutMark(const std::string& fileName, const std::atomic<bool>* cancel = nullptr);
// Throws std::runtime_error when the file cannot be opened.
bool IsBinaryFile(const std::string& fileName);

// A file opened read-only with a current position, as the readers use it. Reads are served from
// a read-ahead buffer (the readers take small blocks and step back over a cut line). The file is
// read up to the size it had when it was opened: a file that keeps growing is not followed (a
// log being written would otherwise never end), and one that shrinks ends where it ends.
class TReadStream {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit TReadStream(const std::string& fileName);
  ~TReadStream();
  TReadStream(const TReadStream&) = delete;
  TReadStream& operator=(const TReadStream&) = delete;
  // Reads up to `count` bytes at the position and advances; -1 on a read error.
  int64_t Read(char* buffer, int64_t count);
  int64_t Position() const { return position_; }
  void Seek(int64_t position) { position_ = position; }
  int64_t Size() const;

 private:
  static constexpr int64_t kReadAhead = 128 * 1024;
  int fd_ = -1;
  int64_t position_ = 0;
  int64_t size_ = 0;  // as seen by fstat when opened
  std::unique_ptr<char[]> ahead_;
  int64_t aheadStart_ = 0, aheadLength_ = 0;  // the file bytes held in ahead_
};

class TLineReader {
 public:
  virtual ~TLineReader() = default;
  // The lines of the next block (UTF-8); empty when the file is exhausted.
  virtual std::vector<std::string> NextLines() = 0;
};

class TAnsiStreamLN : public TLineReader {
 public:
  // utf8: the block is decoded as UTF-8 (else as Windows-1252); skipMark: the first three bytes
  // are a byte-order mark and are not read.
  TAnsiStreamLN(const std::string& fileName, int capacity, bool utf8 = false, bool skipMark = false);
  std::vector<std::string> NextLines() override;
  // The raw bytes of the next block (before decoding); empty at the end.
  std::string NextBlock();

 private:
  std::string DoRead();
  TReadStream stream_;
  std::vector<char> buffer_;
  int capacity_;
  bool utf8_;
  bool skipMark_;
  bool continue_ = false;
  bool eof_ = false;
};

class TUtf8StreamLn : public TAnsiStreamLN {
 public:
  TUtf8StreamLn(const std::string& fileName, int capacity) : TAnsiStreamLN(fileName, capacity, true, true) {}
};

class TWideStreamLN : public TLineReader {
 public:
  TWideStreamLN(const std::string& fileName, int capacity);
  std::vector<std::string> NextLines() override;

 private:
  TReadStream stream_;
  std::vector<char> buffer_;
  int capacity_;
  bool eof_ = false;
};

class TBinaryStreamLN : public TLineReader {
 public:
  TBinaryStreamLN(const std::string& fileName, int capacity);
  // Text form (Windows-1252 decoded to UTF-8).
  std::vector<std::string> NextLines() override;
  // Byte form: the runs of printable bytes, NUL shown as ".".
  std::vector<std::string> NextByteLines();

 private:
  std::string NextBlockBytes();
  TReadStream stream_;
  std::vector<char> buffer_;
  int capacity_;
  bool eof_ = false;
};

class TStreamLinesX {
 public:
  // `cancel` (when given) can end the look at the whole file that deciding its kind may need.
  TStreamLinesX(const std::string& fileName, bool searchBinary, const std::atomic<bool>* cancel = nullptr);
  // Throws std::runtime_error("x") when the file type is unknown (-1); callers check Status first.
  std::vector<std::string> NextLines();
  int FileType = kFileTypeError;
  int Status = kStreamStatusUnreadable;
  // The text is decoded as UTF-8: a file with the UTF-8 mark, or one without a mark whose bytes
  // are well-formed UTF-8 (FileType 1 then).
  bool Utf8 = false;

 private:
  bool searchBinary_;
  std::unique_ptr<TLineReader> reader_;
};

}  // namespace lodexa
