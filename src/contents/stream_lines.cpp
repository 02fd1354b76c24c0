/*
 * Hands out a file as blocks of lines after choosing a decoding from its first bytes.
 * TStreamLinesX picks the kind, creates one reader for it and forwards NextLines to that reader. A
 * reader takes a small read from its TReadStream, looks back for the last line break, seeks back
 * over the unfinished line so that the next read begins with it, then decodes and splits the rest.
 * The stream position carries this from block to block, so blocks come in file order.
 */
#include "base/utf8.h"
#include "contents/stream_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "contents/text_lines.h"
#include "platform/cp1252.h"

namespace lodexa {

namespace {

int64_t ReadPrefix(const std::string& fileName, unsigned char* buf, int64_t want, int64_t* fileSize = nullptr) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat below then turns
  // it away.
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // only regular files are ever read
    close(fd);
    return -1;
  }
  if (fileSize) *fileSize = st.st_size;
  int64_t got = 0;
  while (got < want) {
    ssize_t n = pread(fd, buf + got, size_t(want - got), got);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  close(fd);
  return got;
}

}  // namespace

int FileTypeOfPrefix(const unsigned char* b, int64_t n) {
  // The marks are tested before the content, so a file with one of them never reaches
  // BufferIsBinary; a big-endian UTF-16 mark (FE FF) counts as binary.
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return kFileTypeUtf16;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kFileTypeUtf8;
  if ((n >= 2 && b[0] == 0xFE && b[1] == 0xFF) || BufferIsBinary(b, n)) return kFileTypeBinary;
  return kFileTypeAnsi;
}

int GetFileType(const std::string& fileName) {
  unsigned char buf[1000] = {};
  int64_t n = ReadPrefix(fileName, buf, 1000);
  if (n < 0) return kFileTypeError;
  return FileTypeOfPrefix(buf, n);
}

bool FileIsUnicode(const std::string& fileName) {
  unsigned char b[2];
  return ReadPrefix(fileName, b, 2) == 2 && b[0] == 0xFF && b[1] == 0xFE;
}

bool FileIsUtf8(const std::string& fileName) {
  unsigned char b[3];
  return ReadPrefix(fileName, b, 3) == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

bool FileIsUtf8WithoutMark(const std::string& fileName, const std::atomic<bool>* cancel) {
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  TUtf8Scan scan;
  std::unique_ptr<char[]> buf(new char[64 * 1024]);
  int64_t offset = 0;
  bool ok = true;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      ok = false;
      break;
    }
    ssize_t n = pread(fd, buf.get(), 64 * 1024, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    scan.Feed(std::string_view(buf.get(), size_t(n)));
    if (scan.Failed()) break;
    offset += n;
  }
  close(fd);
  return ok && scan.Valid() && !scan.Ascii();
}

bool IsBinaryFile(const std::string& fileName) {
  unsigned char buf[1000] = {};
  int64_t size = 0;
  int64_t n = ReadPrefix(fileName, buf, 1000, &size);
  if (n < 0) throw std::runtime_error("Cannot open file " + fileName);
  return LooksLikeBinaryFile(buf, std::min(n, size));
}

TReadStream::TReadStream(const std::string& fileName) {
  fd_ = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) throw std::runtime_error("Cannot open file " + fileName + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    close(fd_);
    fd_ = -1;
    throw std::runtime_error("Not a regular file: " + fileName);
  }
  size_ = int64_t(st.st_size);
}

TReadStream::~TReadStream() {
  if (fd_ >= 0) close(fd_);
}

int64_t TReadStream::Read(char* buffer, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    // Seek moves position_ alone, so each pass first tries the bytes already held and goes to the
    // file for what is missing: with bytes 0 to 131,071 held, 100 bytes at 131,000 come as 72 from
    // memory and 28 after a new pread at 131,072.
    const int64_t at = position_ + got;
    if (at >= aheadStart_ && at < aheadStart_ + aheadLength_) {
      const int64_t n = std::min(count - got, aheadStart_ + aheadLength_ - at);
      std::memcpy(buffer + got, ahead_.get() + (at - aheadStart_), size_t(n));
      got += n;
      continue;
    }
    if (at >= size_) break;  // what was written after the file was opened is not read
    if (!ahead_) ahead_.reset(new char[size_t(kReadAhead)]);
    ssize_t n = pread(fd_, ahead_.get(), size_t(std::min(kReadAhead, size_ - at)), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      aheadLength_ = 0;
      return -1;
    }
    aheadStart_ = at;
    aheadLength_ = n;
    if (n == 0) break;
  }
  position_ += got;
  return got;
}

int64_t TReadStream::Size() const { return size_; }

// ---- ANSI and UTF-8 ----

TAnsiStreamLN::TAnsiStreamLN(const std::string& fileName, int capacity, bool utf8, bool skipMark)
    : stream_(fileName), buffer_(size_t(capacity), 0), capacity_(capacity), utf8_(utf8), skipMark_(skipMark) {}

std::string TAnsiStreamLN::DoRead() {
  if (skipMark_ && stream_.Position() == 0) stream_.Seek(3);
  int64_t got = stream_.Read(buffer_.data(), capacity_ - 1);
  if (got <= 0) {
    eof_ = true;
    if (got < 0) throw std::runtime_error("read error");
    return {};
  }
  std::string result(buffer_.data(), size_t(got));
  // SplitLinesX stops at the first NUL; as spaces, NULs leave the text behind them searchable.
  for (char& c : result)
    if (c == '\0') c = ' ';
  if (stream_.Position() >= stream_.Size()) {
    eof_ = true;
    continue_ = false;
    return result;
  }
  // After a read ending in CR, an LF here is the second half of the same break.
  if (!result.empty() && result[0] == '\n') result.erase(0, 1);
  size_t len = result.size();
  size_t n = 0;
  while (n < len && result[len - 1 - n] != '\r' && result[len - 1 - n] != '\n') ++n;
  // No break in this read: all of it is kept and the line goes on in the next read. A read that
  // ends exactly on a break also sets continue_, which joins the next read to the block.
  if (n == len) n = 0;
  continue_ = (n == 0);
  if (n > 0) {
    // With 95 bytes after the last break, a 4,095-byte read steps back 95 and gives 4,000, so the
    // next block starts with the whole line.
    stream_.Seek(stream_.Position() - int64_t(n));
    result.resize(len - n);
  }
  return result;
}

std::string TAnsiStreamLN::NextBlock() {
  std::string block;
  continue_ = false;
  int reads = 0;
  // The limit bounds the block: at a capacity of 4,096, 10,001 reads of 4,095 bytes are 40,954,095
  // bytes, and a line still open then is cut there.
  do {
    block += DoRead();
    ++reads;
  } while (continue_ && reads < kMaxReadsPerBlock);
  return block;
}

std::vector<std::string> TAnsiStreamLN::NextLines() {
  std::string block = NextBlock();
  // Decoding waits for the joined block, since a single read may end inside a multi-byte
  // character.
  return SplitLinesX(utf8_ ? DecodeUtf8Lossy(block) : Cp1252ToUtf8(block));
}

// ---- UTF-16LE ----

TWideStreamLN::TWideStreamLN(const std::string& fileName, int capacity)
    : stream_(fileName), buffer_(size_t(capacity), 0), capacity_(capacity) {}

namespace {


// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra ++i then passes the low
      // half.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> TWideStreamLN::NextLines() {
  // With a capacity of 4,096 this asks for 4,094 bytes, an even count, so a full read does not
  // split a 16-bit unit.
  int64_t got = stream_.Read(buffer_.data(), capacity_ - 2);
  if (got <= 0) {
    eof_ = true;
    if (got < 0) throw std::runtime_error("read error");
    return {};
  }
  std::u16string text;
  for (int64_t i = 0; i + 1 < got; i += 2) {
    char16_t u = char16_t(uint8_t(buffer_[size_t(i)]) | (uint8_t(buffer_[size_t(i + 1)]) << 8));
    if (u == 0) break;
    text.push_back(u);
  }
  if (text.size() > 1 && text[0] == 0xFEFF) text.erase(0, 1);
  else if (text.size() > 1 && text[0] == 0xFFFE) return {};
  if (stream_.Position() < stream_.Size()) {
    size_t len = text.size(), n = 0;
    while (n < len && text[len - 1 - n] != u'\r' && text[len - 1 - n] != u'\n') ++n;
    // Unlike in TAnsiStreamLN, a read without a break is not joined to the next one: its text goes
    // out as it is, and a longer line is cut there.
    if (n > 0 && n < len) {
      stream_.Seek(stream_.Position() - 2 * int64_t(n));
      text.resize(len - n);
    }
  }
  return SplitLinesX(Utf16ToUtf8(text));
}

// ---- binary ----

TBinaryStreamLN::TBinaryStreamLN(const std::string& fileName, int capacity)
    : stream_(fileName), buffer_(size_t(capacity), 0), capacity_(capacity) {}

std::string TBinaryStreamLN::NextBlockBytes() {
  int64_t got = stream_.Read(buffer_.data(), capacity_ - 1);
  if (got <= 0) {
    eof_ = true;
    if (got < 0) throw std::runtime_error("read error");
    return {};
  }
  std::string block(buffer_.data(), size_t(got));
  // Control bytes become breaks and NUL a visible dot: bytes 61 62 00 01 09 63 turn into "ab.", an
  // empty line and "c".
  for (char& c : block) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 0)
      c = '.';
    else if (u < 32)
      c = '\r';
  }
  if (stream_.Position() >= stream_.Size()) {
    eof_ = true;
  } else {
    size_t len = block.size(), n = 0;
    while (n < len && static_cast<unsigned char>(block[len - 1 - n]) >= 32) ++n;
    // A run of printable bytes that fills the whole read is handed out cut, since stepping back
    // over all of it would read the same bytes forever.
    if (n > 0 && n < len) {
      stream_.Seek(stream_.Position() - int64_t(n));
      block.resize(len - n);
    }
  }
  return block;
}

std::vector<std::string> TBinaryStreamLN::NextLines() { return SplitLinesX(Cp1252ToUtf8(NextBlockBytes())); }

std::vector<std::string> TBinaryStreamLN::NextByteLines() { return SplitLinesX(NextBlockBytes()); }

// ---- dispatcher ----

TStreamLinesX::TStreamLinesX(const std::string& fileName, bool searchBinary, const std::atomic<bool>* cancel)
    : searchBinary_(searchBinary) {
  FileType = GetFileType(fileName);
  if (FileType == kFileTypeError) {
    Status = kStreamStatusUnreadable;
    return;
  }
  if (FileType == kFileTypeBinary && !searchBinary) {
    Status = kStreamStatusBinary;
    return;
  }
  Status = kStreamStatusOk;
  switch (FileType) {
    case kFileTypeAnsi:
      // A cancelled scan also gives false, so a UTF-8 file is then set up as Windows-1252; the
      // search loops test the flag before they ask for lines.
      Utf8 = FileIsUtf8WithoutMark(fileName, cancel);
      reader_ = std::make_unique<TAnsiStreamLN>(fileName, kStreamCapacity, Utf8, false);
      break;
    case kFileTypeUtf16:
      reader_ = std::make_unique<TWideStreamLN>(fileName, kStreamCapacity);
      break;
    case kFileTypeUtf8:
      Utf8 = true;
      reader_ = std::make_unique<TUtf8StreamLn>(fileName, kStreamCapacity);
      break;
    default:
      reader_ = std::make_unique<TBinaryStreamLN>(fileName, kStreamCapacity);
      break;
  }
}

std::vector<std::string> TStreamLinesX::NextLines() {
  if (FileType == kFileTypeError) throw std::runtime_error("x");
  // No reader was made for a skipped binary file; the empty list looks like the end of a file, and
  // Status tells the two apart.
  if (FileType == kFileTypeBinary && !searchBinary_) return {};
  return reader_ ? reader_->NextLines() : std::vector<std::string>{};
}

}  // namespace lodexa
