#include "contents/text_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "contents/stream_lines.h"
#include "contents/text_lines.h"
#include "platform/cp1252.h"

namespace lodexa {

// ---------------------------------------------------------------- one line

TLineMatcher::TLineMatcher(const TContentsOptions& options) : options_(options) {
  pattern_ = DecodeUtf8Lossy(options.Text);
  patternLower_ = LowerAscii(pattern_);
  wordNeedle_ = " " + pattern_ + " ";
  wordNeedleLower_ = " " + patternLower_ + " ";
}

bool TLineMatcher::Matches(std::string_view line) {
  std::string_view l = line;
  if (options_.WholeWords) {
    ConvertToWhiteSpaces(line, converted_);
    l = converted_;
  }
  if (options_.Regex) return options_.Regex->Search(l);  // an engine failure is no match
  const std::string& needle =
      options_.WholeWords ? (options_.CaseSensitive ? wordNeedle_ : wordNeedleLower_)
                          : (options_.CaseSensitive ? pattern_ : patternLower_);
  if (options_.CaseSensitive) return Contains(l, needle);
  folded_.assign(l);
  LowerAsciiInPlace(folded_);
  return Contains(folded_, needle);
}

// ---------------------------------------------------------------- reference

bool SearchTextInFile_AnsiAndUnicode(const std::string& fileName, const TContentsOptions& options) {
  try {
    TStreamLinesX reader(fileName, options.SearchBinary);
    if (reader.Status != kStreamStatusOk) return false;
    TLineMatcher m(options);
    for (;;) {
      std::vector<std::string> lines = reader.NextLines();
      if (lines.empty()) return false;
      for (const std::string& l : lines)
        if (m.Matches(l)) return true;
    }
  } catch (...) {
    return false;
  }
}

bool SearchTextInFile_Binary(const std::string& fileName, const TContentsOptions& options) {
  try {
    TBinaryStreamLN reader(fileName, kStreamCapacity);
    std::string pattern = DecodeUtf8Lossy(options.Text);
    std::string bytes;
    bool representable = Utf8ToCp1252(pattern, bytes);
    std::string bytesLower = LowerAscii(bytes);
    for (;;) {
      std::vector<std::string> lines = reader.NextByteLines();
      if (lines.empty()) return false;
      for (const std::string& l : lines) {
        if (options.Regex) {
          if (options.Regex->Search(Cp1252ToUtf8(l))) return true;
        } else if (representable) {
          if (options.CaseSensitive ? Contains(l, bytes) : Contains(LowerAscii(l), bytesLower)) return true;
        }
      }
    }
  } catch (...) {
    return false;
  }
}

TFileCheck CheckFileReference(const std::string& path, const TContentsOptions& options) {
  int type;
  try {
    TStreamLinesX probe(path, options.SearchBinary);
    type = probe.FileType;
  } catch (...) {
    return TFileCheck::NoMatch;
  }
  if (type == kFileTypeError) return TFileCheck::NoMatch;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size == 0) return TFileCheck::NoMatch;
  if (type == kFileTypeBinary) {
    if (!options.SearchBinary) return TFileCheck::SkippedBinary;
    return SearchTextInFile_Binary(path, options) ? TFileCheck::Match : TFileCheck::NoMatch;
  }
  return SearchTextInFile_AnsiAndUnicode(path, options) ? TFileCheck::Match : TFileCheck::NoMatch;
}

// ---------------------------------------------------------------- fast

namespace {

constexpr int64_t kChunk = 1 << 20;
// Beyond this a single line may be cut by the readers' read limit; such files take the
// reference path so that the cut is reproduced.
constexpr int64_t kLongestExactFile = int64_t(kMaxReadsPerBlock) * (kStreamCapacity - 1);

int64_t PreadAll(int fd, char* buf, int64_t count, int64_t offset) {
  int64_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, buf + got, size_t(count - got), offset + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// The bytes of an ANSI or UTF-8 file as the text readers deliver them, block by block: the same
// 4,095-byte reads, cuts after the last line break, dropped leading LF and NUL-as-space, but served
// from large reads.
class TBlockSimulator {
 public:
  TBlockSimulator(int fd, int64_t size, bool utf8) : fd_(fd), size_(size), pos_(utf8 ? 3 : 0) {}

  // Next block's bytes into `block`; false at the end (or on a read error).
  bool Next(std::string& block) {
    block.clear();
    bool cont = false;
    int reads = 0;
    do {
      cont = false;
      if (!Read(block, cont)) return !block.empty() && !error_;
      ++reads;
    } while (cont && reads < kMaxReadsPerBlock);
    return !error_ && !(block.empty() && eof_);
  }
  bool Failed() const { return error_; }

 private:
  // One read appended to `block`; false when nothing was read.
  bool Read(std::string& block, bool& cont) {
    int64_t want = kStreamCapacity - 1;
    if (!Ensure(pos_, want)) return false;
    int64_t avail = std::min<int64_t>(want, winStart_ + int64_t(window_.size()) - pos_);
    if (avail <= 0) {
      eof_ = true;
      return false;
    }
    const char* p = window_.data() + (pos_ - winStart_);
    pos_ += avail;
    size_t before = block.size();
    block.append(p, size_t(avail));
    char* r = block.data() + before;
    size_t len = size_t(avail);
    for (size_t i = 0; i < len; ++i)
      if (r[i] == '\0') r[i] = ' ';
    if (pos_ >= size_) {
      eof_ = true;
      return true;
    }
    if (r[0] == '\n') {
      block.erase(before, 1);
      r = block.data() + before;
      --len;
    }
    size_t n = 0;
    while (n < len && r[len - 1 - n] != '\r' && r[len - 1 - n] != '\n') ++n;
    if (n == len) n = 0;
    cont = (n == 0);
    if (n > 0) {
      pos_ -= int64_t(n);
      block.resize(before + len - n);
    }
    return true;
  }

  // Makes the window hold [pos, pos + want) or up to the end of the file.
  bool Ensure(int64_t pos, int64_t want) {
    int64_t winEnd = winStart_ + int64_t(window_.size());
    if (pos >= winStart_ && (pos + want <= winEnd || winEnd >= size_)) return true;
    window_.resize(size_t(std::min<int64_t>(kChunk, std::max<int64_t>(0, size_ - pos))));
    int64_t got = window_.empty() ? 0 : PreadAll(fd_, window_.data(), int64_t(window_.size()), pos);
    if (got < 0) {
      error_ = true;
      return false;
    }
    window_.resize(size_t(got));
    winStart_ = pos;
    if (got < int64_t(std::min(want, size_ - pos))) size_ = pos + got;  // the file shrank
    return true;
  }

  int fd_;
  int64_t size_;
  int64_t pos_;
  int64_t winStart_ = 0;
  std::string window_;
  bool eof_ = false;
  bool error_ = false;
};

inline unsigned char FoldByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

TContentMatcher::TContentMatcher(const TContentsOptions& options) : options_(options), line_(options) {
  text_ = DecodeUtf8Lossy(options.Text);
  ansiRepresentable_ = Utf8ToCp1252(text_, ansiNeedle_);
  hasLineBreak_ = text_.find_first_of("\r\n") != std::string::npos;
  hasSpace_ = text_.find(' ') != std::string::npos;
  for (unsigned char c : text_)
    if (!IsWordByte(c) && c != ' ') wordsOk_ = false;
  utf8NeedsLines_ = Contains(text_, "\xEF\xBF\xBD") || Contains(text_, "\xEF\xBB\xBF");
  if (!options.CaseSensitive) {
    LowerAsciiInPlace(ansiNeedle_);
  }
}

TFileCheck TContentMatcher::Check(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return TFileCheck::NoMatch;
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TFileCheck::NoMatch;
  int64_t size = st.st_size;
  if (size == 0) return TFileCheck::NoMatch;

  buffer_.resize(size_t(std::min<int64_t>(size, kChunk)));
  int64_t got = PreadAll(fd, buffer_.data(), int64_t(buffer_.size()), 0);
  if (got < 0) return TFileCheck::NoMatch;
  int type = FileTypeOfPrefix(reinterpret_cast<const unsigned char*>(buffer_.data()), std::min<int64_t>(got, 1000));
  if (got == 0) return TFileCheck::NoMatch;  // emptied since the size was taken

  if (type == kFileTypeBinary) {
    if (!options_.SearchBinary) return TFileCheck::SkippedBinary;
    return SearchTextInFile_Binary(path, options_) ? TFileCheck::Match : TFileCheck::NoMatch;
  }
  if (type == kFileTypeUtf16 || size > kLongestExactFile)
    return SearchTextInFile_AnsiAndUnicode(path, options_) ? TFileCheck::Match : TFileCheck::NoMatch;

  bool utf8 = type == kFileTypeUtf8;
  if (options_.Regex) return SearchLines(fd, size, utf8) ? TFileCheck::Match : TFileCheck::NoMatch;
  if (hasLineBreak_) return TFileCheck::NoMatch;
  if (options_.WholeWords && !wordsOk_) return TFileCheck::NoMatch;
  if (utf8 && (utf8NeedsLines_ || (options_.WholeWords && hasSpace_)))
    return SearchLines(fd, size, utf8) ? TFileCheck::Match : TFileCheck::NoMatch;

  std::string needle;
  if (utf8) {
    needle = options_.CaseSensitive ? text_ : LowerAscii(text_);
  } else {
    if (!ansiRepresentable_) return TFileCheck::NoMatch;
    needle = ansiNeedle_;
  }
  return SearchPlain(fd, size, buffer_, got, utf8 ? 3 : 0, needle) ? TFileCheck::Match : TFileCheck::NoMatch;
}

// Searches the needle in the file's bytes after the per-byte transform the line rules imply:
// ASCII folding, NUL read as a space, and for whole words every non-word byte as a space with the
// line breaks kept apart (a space in the needle never stands for a line break).
bool TContentMatcher::SearchPlain(int fd, int64_t size, const std::string& first, int64_t firstLen, int64_t start,
                                  const std::string& needle) {
  const bool words = options_.WholeWords;
  const bool fold = !options_.CaseSensitive;
  const bool nulAsSpace = hasSpace_;
  unsigned char table[256];
  for (int c = 0; c < 256; ++c) {
    unsigned char t = static_cast<unsigned char>(c);
    if (words) {
      if (c == '\r' || c == '\n')
        t = '\n';
      else if (!IsWordByte(t))
        t = ' ';
      else if (fold)
        t = FoldByte(t);
    } else {
      if (fold) t = FoldByte(t);
      if (c == 0 && nulAsSpace) t = ' ';
    }
    table[c] = t;
  }
  const bool identity = !words && !fold && !nulAsSpace;
  const size_t m = needle.size();
  const size_t carryLen = words ? m + 1 : (m > 0 ? m - 1 : 0);

  window_.clear();
  int64_t offset = 0;  // file offset of the data in `chunk`
  const char* chunk = first.data();
  int64_t chunkLen = firstLen;
  bool firstWindow = true;
  std::string readBuf;
  for (;;) {
    bool atEnd = offset + chunkLen >= size || chunkLen == 0;
    // Window = carried tail of the previous window + this chunk (transformed).
    size_t carried = window_.size();
    int64_t skip = (offset == 0) ? std::min<int64_t>(start, chunkLen) : 0;
    window_.resize(carried + size_t(chunkLen - skip));
    char* w = window_.data() + carried;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(chunk + skip);
    size_t n = size_t(chunkLen - skip);
    if (identity)
      std::memcpy(w, src, n);
    else
      for (size_t i = 0; i < n; ++i) w[i] = char(table[src[i]]);

    const char* base = window_.data();
    size_t wlen = window_.size();
    size_t from = 0;
    while (m > 0 && from + m <= wlen) {
      const void* hit = memmem(base + from, wlen - from, needle.data(), m);
      if (!hit) break;
      size_t p = size_t(static_cast<const char*>(hit) - base);
      if (!words) return true;
      bool leftOk, rightOk;
      if (p == 0)
        leftOk = firstWindow;  // else it was checked in the previous window
      else
        leftOk = base[p - 1] == ' ' || base[p - 1] == '\n';
      if (p + m == wlen) {
        rightOk = atEnd;  // else it comes again at the start of the next window
      } else {
        rightOk = base[p + m] == ' ' || base[p + m] == '\n';
      }
      if (leftOk && rightOk) return true;
      from = p + 1;
    }
    if (atEnd) return false;

    // Keep the tail, read on.
    size_t keep = std::min(carryLen, wlen);
    std::memmove(window_.data(), window_.data() + wlen - keep, keep);
    window_.resize(keep);
    firstWindow = false;
    offset += chunkLen;
    readBuf.resize(size_t(std::min<int64_t>(kChunk, size - offset)));
    int64_t got = PreadAll(fd, readBuf.data(), int64_t(readBuf.size()), offset);
    if (got < 0) return false;
    chunk = readBuf.data();
    chunkLen = got;
    if (got == 0) {
      // The file shrank: what is left is the last window, already searched.
      return false;
    }
  }
}

bool TContentMatcher::SearchLines(int fd, int64_t size, bool utf8) {
  TBlockSimulator blocks(fd, size, utf8);
  std::string block, decoded;
  while (blocks.Next(block)) {
    std::string_view text = block;
    if (utf8) {
      if (!IsWellFormedUtf8(block)) {
        decoded = DecodeUtf8Lossy(block);
        text = decoded;
      }
    } else {
      bool ascii = true;
      for (unsigned char c : block)
        if (c >= 0x80) {
          ascii = false;
          break;
        }
      if (!ascii) {
        decoded = Cp1252ToUtf8(block);
        text = decoded;
      }
    }
    bool found = !ForEachLineX(text, [&](std::string_view line) { return !line_.Matches(line); });
    if (found) return true;
  }
  return false;
}

}  // namespace lodexa
