#include "contents/text_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/utf8.h>

#include "base/case_fold.h"
#include "base/pread_all.h"
#include "base/text.h"
#include "base/utf8.h"
#include "contents/stream_lines.h"
#include "contents/text_lines.h"
#include "platform/cp1252.h"

namespace lodexa {

// ---------------------------------------------------------------- one line

TLineMatcher::TLineMatcher(const TContentsOptions& options) : options_(options) {
  pattern_ = DecodeUtf8Lossy(options.Text);
  patternLower_ = FoldCase(pattern_);
  wordNeedle_ = " " + pattern_ + " ";
  wordNeedleLower_ = " " + patternLower_ + " ";
}

bool TLineMatcher::Matches(std::string_view line) {
  std::string_view l = line;
  if (options_.WholeWords) {
    ConvertToWhiteSpaces(line, converted_);
    l = converted_;
  }
  if (options_.Regex) {
    if (!failure_.empty()) return false;
    std::string error;
    if (options_.Regex->Search(l, &error)) return true;
    failure_ = std::move(error);
    return false;
  }
  const std::string& needle =
      options_.WholeWords ? (options_.CaseSensitive ? wordNeedle_ : wordNeedleLower_)
                          : (options_.CaseSensitive ? pattern_ : patternLower_);
  if (options_.CaseSensitive) return Contains(l, needle);
  folded_.assign(l);
  FoldCaseInPlace(folded_);
  return Contains(folded_, needle);
}

// ---------------------------------------------------------------- reference

std::string RegexFailureMessage(const TContentsOptions& options, const std::string& engineError,
                                const std::string& fileName) {
  return "Regular expression " + (options.Regex ? options.Regex->Pattern() : options.Text) + ": " + engineError +
         " in file " + fileName + "; the file is not counted as matching";
}

bool SearchTextInFile_AnsiAndUnicode(const std::string& fileName, const TContentsOptions& options,
                                     std::string* problem) {
  try {
    TStreamLinesX reader(fileName, options.SearchBinary, options.Cancel);
    if (reader.Status != kStreamStatusOk) return false;
    TLineMatcher m(options);
    for (;;) {
      if (options.Cancelled()) return false;
      std::vector<std::string> lines = reader.NextLines();
      if (lines.empty()) return false;
      for (const std::string& l : lines) {
        if (m.Matches(l)) return true;
        if (!m.Failure().empty()) {
          if (problem) *problem = RegexFailureMessage(options, m.Failure(), fileName);
          return false;
        }
      }
    }
  } catch (...) {
    return false;
  }
}

bool SearchTextInFile_Binary(const std::string& fileName, const TContentsOptions& options, std::string* problem) {
  try {
    TBinaryStreamLN reader(fileName, kStreamCapacity);
    std::string pattern = DecodeUtf8Lossy(options.Text);
    std::string bytes;
    bool representable = Utf8ToCp1252(pattern, bytes);
    std::string bytesLower = LowerAscii(bytes);
    for (;;) {
      if (options.Cancelled()) return false;
      std::vector<std::string> lines = reader.NextByteLines();
      if (lines.empty()) return false;
      for (const std::string& l : lines) {
        if (options.Regex) {
          std::string error;
          if (options.Regex->Search(Cp1252ToUtf8(l), &error)) return true;
          if (!error.empty()) {
            if (problem) *problem = RegexFailureMessage(options, error, fileName);
            return false;
          }
        } else if (representable) {
          if (options.CaseSensitive ? Contains(l, bytes) : Contains(LowerAscii(l), bytesLower)) return true;
        }
      }
    }
  } catch (...) {
    return false;
  }
}

TFileCheck CheckFileReference(const std::string& path, const TContentsOptions& options, std::string* problemOut) {
  int type;
  try {
    TStreamLinesX probe(path, options.SearchBinary, options.Cancel);
    type = probe.FileType;
  } catch (...) {
    return TFileCheck::NoMatch;
  }
  if (type == kFileTypeError) return TFileCheck::NoMatch;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size == 0) return TFileCheck::NoMatch;
  std::string problem;
  bool found;
  if (type == kFileTypeBinary) {
    if (!options.SearchBinary) return TFileCheck::SkippedBinary;
    found = SearchTextInFile_Binary(path, options, &problem);
  } else {
    found = SearchTextInFile_AnsiAndUnicode(path, options, &problem);
  }
  if (problemOut) *problemOut = problem;
  return found ? TFileCheck::Match : problem.empty() ? TFileCheck::NoMatch : TFileCheck::Failed;
}

// ---------------------------------------------------------------- fast

namespace {

constexpr int64_t kChunk = kMatcherRead;
// The reads after the first land behind the tail carried from the one before, in one buffer:
// room for a tail this long is kept in front of the read.
constexpr size_t kCarryRoom = 4096;
// Beyond this a single line may be cut by the readers' read limit; such files take the
// reference path so that the cut is reproduced.
constexpr int64_t kLongestExactFile = int64_t(kMaxReadsPerBlock) * (kStreamCapacity - 1);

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
  // `start`: where the text begins (3 after a UTF-8 byte-order mark).
  // `buf`: room for kChunk bytes, the simulator's window on the file.
  // `first`: the file's first `firstLen` bytes when they are at hand (served without reading).
  TBlockSimulator(int fd, int64_t size, int64_t start, char* buf, const char* first = nullptr, int64_t firstLen = 0)
      : fd_(fd), size_(size), pos_(start), buf_(buf), win_(first ? first : buf), winLen_(first ? firstLen : 0) {}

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
    int64_t avail = std::min<int64_t>(want, winStart_ + winLen_ - pos_);
    if (avail <= 0) {
      eof_ = true;
      return false;
    }
    const char* p = win_ + (pos_ - winStart_);
    pos_ += avail;
    size_t before = block.size();
    block.append(p, size_t(avail));
    char* r = block.data() + before;
    size_t len = size_t(avail);
    for (char* z = static_cast<char*>(std::memchr(r, '\0', len)); z;
         z = static_cast<char*>(std::memchr(z, '\0', size_t(r + len - z))))
      *z = ' ';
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
    int64_t winEnd = winStart_ + winLen_;
    if (pos >= winStart_ && (pos + want <= winEnd || winEnd >= size_)) return true;
    const int64_t wanted = std::min<int64_t>(kChunk, std::max<int64_t>(0, size_ - pos));
    int64_t got = wanted == 0 ? 0 : PreadAll(fd_, buf_, wanted, pos);
    if (got < 0) {
      error_ = true;
      return false;
    }
    win_ = buf_;
    winLen_ = got;
    winStart_ = pos;
    if (got < int64_t(std::min(want, size_ - pos))) size_ = pos + got;  // the file shrank
    return true;
  }

  int fd_;
  int64_t size_;
  int64_t pos_;
  char* buf_;
  const char* win_;  // buf_, or the bytes given at the start
  int64_t winStart_ = 0;
  int64_t winLen_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

inline unsigned char FoldByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Whether the text readers would cut a line of the file at their read limit: a block that takes
// kMaxReadsPerBlock reads without ending at a line break, then ends inside a line. The reads are
// followed as TBlockSimulator (and the readers) make them, without copying blocks: each read is
// looked at from its end back to its last line break. 1 for a cut, 0 for none, -1 when the file
// could not be read to its end as it was when its size was taken (or the search was cancelled).
int BlockCutInFile(int fd, int64_t size, int64_t start, char* buf, const std::atomic<bool>* cancel) {
  constexpr int64_t kRead = kStreamCapacity - 1;
  int64_t winStart = 0, winEnd = 0;
  int64_t pos = start;
  int reads = 0;
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  while (pos < size) {
    const int64_t avail = std::min(kRead, size - pos);
    if (pos + avail >= size) return 0;  // the last read ends its block at the end of the file
    if (pos < winStart || pos + avail > winEnd) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return -1;
      const int64_t want = std::min<int64_t>(kChunk, size - pos);
      const int64_t got = PreadAll(fd, buf, want, pos);
      if (got < want) return -1;  // shrank or failed: the slow path decides
      winStart = pos;
      winEnd = pos + got;
    }
    const char* r = buf + (pos - winStart);
    size_t len = size_t(avail);
    if (r[0] == '\n') ++r, --len;  // a leading LF is dropped
    size_t n = 0;
    while (n < len && !isBreak(r[len - 1 - n])) ++n;
    if (n > 0 && n < len) {  // the block ends after this read's last line break
      pos += avail - int64_t(n);
      reads = 0;
      continue;
    }
    pos += avail;
    if (++reads == kMaxReadsPerBlock) {
      if (len == 0 || !isBreak(r[len - 1])) return 1;
      reads = 0;
    }
  }
  return 0;
}

// Calls `seen(i)` for every i where the bytes hold the Kelvin sign or the long s in UTF-8 (both
// fold onto ASCII letters): the Kelvin signs first, then the long s.
template <class Seen>
void FindKelvinOrLongS(const char* s, size_t n, Seen seen) {
  const char* end = s + n;
  auto next = [&](const char* from, char c) {
    const void* h = from < end ? std::memchr(from, c, size_t(end - from)) : nullptr;
    return h ? static_cast<const char*>(h) : end;
  };
  // U+212A is E2 84 AA, U+017F is C5 BF.
  for (const char* e2 = next(s, '\xE2'); e2 < end; e2 = next(e2 + 1, '\xE2'))
    if (end - e2 >= 3 && e2[1] == '\x84' && e2[2] == '\xAA') seen(size_t(e2 - s));
  for (const char* c5 = next(s, '\xC5'); c5 < end; c5 = next(c5 + 1, '\xC5'))
    if (end - c5 >= 2 && c5[1] == '\xBF') seen(size_t(c5 - s));
}

// At most this many places of the two signs are kept per file; a file with more has its whole
// text read again.
constexpr size_t kMaxSignsNoted = 64;

}  // namespace

namespace {
std::vector<char32_t> CharsReadingAs(char32_t c, bool fold);
char32_t DecodeSequence(const unsigned char* p, size_t len);
}  // namespace

TContentMatcher::TContentMatcher(const TContentsOptions& options)
    : options_(options), line_(options), buffer_(new char[kChunk]), readBuf_(new char[kCarryRoom + kChunk]) {
  text_ = DecodeUtf8Lossy(options.Text);
  const bool fold = !options.CaseSensitive;
  hasLineBreak_ = text_.find_first_of("\r\n") != std::string::npos;
  hasSpace_ = text_.find(' ') != std::string::npos;
  textAscii_ = IsAsciiText(text_);
  utf8NeedsLines_ = Contains(text_, "\xEF\xBF\xBD") || Contains(text_, "\xEF\xBB\xBF");
  utf8Needle_ = fold ? FoldCase(text_) : text_;
  if (textAscii_) {
    asciiNeedle_ = fold ? LowerAscii(text_) : text_;
    foldsOntoKS_ = fold && asciiNeedle_.find_first_of("ks") != std::string::npos;
  }
  // Windows-1252: every byte to the least byte whose character folds alike.
  char32_t folded[256];
  for (int b = 0; b < 256; ++b) {
    folded[b] = FoldCodePoint(Cp1252CodePoint(static_cast<unsigned char>(b)));
    int least = b;
    for (int e = 0; e < b; ++e)
      if (folded[e] == folded[b]) {
        least = e;
        break;
      }
    cpFold_[b] = static_cast<unsigned char>(least);
  }
  cpRepresentable_ = true;
  for (size_t i = 0; i < text_.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data()) + i;
    size_t len = Utf8SequenceLength(p, text_.size() - i);
    if (len == 0) len = 1;  // not reached: the text is decoded
    char32_t c = 0;
    if (len == 1)
      c = p[0];
    else if (len == 2)
      c = char32_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    else if (len == 3)
      c = char32_t(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    else
      c = char32_t(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
    i += len;
    if (c != U' ' && !IsWordCodePoint(c)) wordsOk_ = false;
    const char32_t want = fold ? FoldCodePoint(c) : c;
    int byte = -1;
    for (int b = 0; b < 256 && byte < 0; ++b)
      if ((fold ? folded[b] : Cp1252CodePoint(static_cast<unsigned char>(b))) == want) byte = fold ? cpFold_[b] : b;
    if (byte < 0) {
      cpRepresentable_ = false;
      cpNeedle_.clear();
    }
    if (cpRepresentable_) cpNeedle_.push_back(char(byte));
  }
  if (options.Regex) requiredLiteral_ = RequiredLiteral(text_, !options.CaseSensitive, options.WholeWords);
  // The first letter of the pattern that is beyond ASCII and does not fold onto ASCII: every
  // character that folds like it, in both encodings.
  if (!options.Regex && !textAscii_ && !utf8NeedsLines_) {
    for (size_t i = 0, here = 0, previous = std::string::npos; i < text_.size(); previous = here) {
      here = i;
      const auto* p = reinterpret_cast<const unsigned char*>(text_.data()) + i;
      const size_t len = std::max<size_t>(1, Utf8SequenceLength(p, text_.size() - i));
      i += len;
      if (len == 1 || len == 4) continue;  // ASCII, or beyond the basic plane
      const char32_t c = char32_t(len == 2 ? ((p[0] & 0x1F) << 6) | (p[1] & 0x3F)
                                           : ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      const char32_t f = fold ? FoldCodePoint(c) : c;
      if (f < 0x80) continue;
      // In UTF-8 the letter is looked for together with the character next to it in the pattern
      // (the one after it, else the one before), each in every form, when that makes a handful of
      // strings: a file that holds the letter in other words only is then passed over unread.
      // The folded forms come first, the likeliest to be found early.
      auto utf8Forms = [fold](char32_t folded) {
        std::vector<std::string> forms;
        for (char32_t v : CharsReadingAs(folded, fold)) {
          forms.emplace_back();
          AppendUtf8(forms.back(), v);
        }
        return forms;
      };
      std::vector<std::string> letter = utf8Forms(f);
      const bool after = i < text_.size();
      if (after || previous != std::string::npos) {
        const size_t at = after ? i : previous;
        const auto* q = reinterpret_cast<const unsigned char*>(text_.data()) + at;
        const char32_t n = DecodeSequence(q, std::max<size_t>(1, Utf8SequenceLength(q, text_.size() - at)));
        const std::vector<std::string> next = utf8Forms(fold ? FoldCodePoint(n) : n);
        if (letter.size() * next.size() <= 6) {
          std::vector<std::string> pairs;
          for (const std::string& a : letter)
            for (const std::string& b : next) pairs.push_back(after ? a + b : b + a);
          letter.swap(pairs);
        }
      }
      anchorForms_ = std::move(letter);
      for (int b = 0x80; b < 0x100; ++b) {
        const char32_t v = Cp1252CodePoint(static_cast<unsigned char>(b));
        if (fold ? FoldCodePoint(v) == f : v == c) anchorForms_.push_back(std::string(1, char(b)));
      }
      break;
    }
  }
}

std::string RequiredLiteral(std::string_view p, bool caseless, bool wordsOnly) {
  const size_t n = p.size();
  // The index just past the class that opens at p[j] ("[").
  auto classEnd = [&](size_t j) {
    ++j;
    if (j < n && p[j] == '^') ++j;
    if (j < n && p[j] == ']') ++j;
    while (j < n && p[j] != ']') j += (p[j] == '\\') ? 2 : 1;
    return j + 1;
  };
  // Inline options ("(?i)") may change the rules of what follows; alternatives outside any group
  // leave no text that every match holds. Groups are passed over whole: the text around them is
  // still required.
  if (p.find("(?") != std::string_view::npos) return "";
  for (size_t j = 0, depth = 0; j < n;) {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[') {
      j = classEnd(j);
    } else {
      if (p[j] == '(') ++depth;
      if (p[j] == ')' && depth > 0) --depth;
      if (p[j] == '|' && depth == 0) return "";
      ++j;
    }
  }
  std::string best, cur;
  auto flush = [&] {
    if (cur.size() > best.size()) best = cur;
    cur.clear();
  };
  // Characters that stand for themselves outside a class (the operators aside, and what a
  // backslash may not quote away).
  auto plainPunctuation = [](unsigned char c) { return c < 0x80 && std::strchr(" !\"#%&',-/:;<=>@`~", c) && c; };
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // The character this place stands for and the pattern bytes it takes: a word character (but,
    // without case, "k" and "s", which also match the Kelvin sign and the long s), punctuation
    // that is no operator, or any punctuation behind a backslash.
    int lit = -1;
    size_t width = 1;
    if (IsWordByte(c)) {
      if (!(caseless && (FoldByte(c) == 'k' || FoldByte(c) == 's'))) lit = caseless ? FoldByte(c) : c;
    } else if (!wordsOnly && plainPunctuation(c)) {
      lit = c;
    } else if (!wordsOnly && c == '\\' && i + 1 < n && static_cast<unsigned char>(p[i + 1]) < 0x80 &&
               std::ispunct(static_cast<unsigned char>(p[i + 1]))) {
      lit = static_cast<unsigned char>(p[i + 1]);
      width = 2;
    }
    if (lit >= 0) {
      char next = i + width < n ? p[i + width] : '\0';
      if (next == '?' || next == '*' || next == '{') {  // may be absent
        flush();
        i += width;
        continue;
      }
      cur.push_back(char(lit));
      if (next == '+') {
        // Repeated: the text so far ends with one copy, what follows starts after the last copy.
        flush();
        cur.push_back(char(lit));
        i += width + 1;
        continue;
      }
      i += width;
      continue;
    }
    flush();
    if (c == '\\') {
      char next = i + 1 < n ? p[i + 1] : '\0';
      if (std::strchr("dwsDWSbB", next) == nullptr && !(next && std::ispunct(static_cast<unsigned char>(next))))
        return "";  // hex, octal, properties, back references, quoting: not read here
      i += 2;
      continue;
    }
    if (c == '{') {  // a repeat count: its digits are not text
      size_t close = p.find('}', i);
      i = close == std::string_view::npos ? n : close + 1;
      continue;
    }
    if (c == '[') {  // a class: skip to its end
      i = classEnd(i);
      continue;
    }
    if (c == '(') {  // a group: skip to the parenthesis that closes it
      size_t depth = 0, j = i;
      while (j < n) {
        if (p[j] == '\\') {
          j += 2;
          continue;
        }
        if (p[j] == '[') {
          j = classEnd(j);
          continue;
        }
        if (p[j] == '(') ++depth;
        if (p[j] == ')' && --depth == 0) break;
        ++j;
      }
      i = j + 1;
      continue;
    }
    ++i;
  }
  flush();
  return best.size() >= 2 ? best : "";
}

TFileCheck TContentMatcher::Check(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return TFileCheck::NoMatch;
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TFileCheck::NoMatch;
  return CheckOpen(fd, path, st.st_size);
}

TFileCheck TContentMatcher::CheckOpen(int fd, const std::string& path, int64_t size) {
  problem_.clear();
  if (size == 0) return TFileCheck::NoMatch;

  int64_t got = ReadFirst(fd, std::min<int64_t>(size, kChunk));
  if (got == kSkippedBinary) return TFileCheck::SkippedBinary;
  if (got < 0) return TFileCheck::NoMatch;
  return CheckPrefix(fd, path, size, got);
}

int64_t TContentMatcher::ReadFirst(int fd, int64_t want) {
  // A binary file is known by its first bytes: unless binary files are searched, the rest of a
  // large one is not read.
  if (want > kProbe && !options_.SearchBinary) {
    const int64_t got = PreadAll(fd, buffer_.get(), kProbe, 0);
    if (got < kProbe) return got;  // shorter than it was: the caller sees what there is
    if (FileTypeOfPrefix(reinterpret_cast<const unsigned char*>(buffer_.get()), 1000) == kFileTypeBinary)
      return kSkippedBinary;
    const int64_t more = PreadAll(fd, buffer_.get() + kProbe, want - kProbe, kProbe);
    return more < 0 ? -1 : kProbe + more;
  }
  return PreadAll(fd, buffer_.get(), want, 0);
}

TFileCheck TContentMatcher::CheckOpenUnsized(int fd, const std::string& path, int64_t& size) {
  problem_.clear();
  size = 0;
  const int64_t n = ReadFirst(fd, kChunk);
  if (n == kSkippedBinary) {
    size = kProbe;  // at least: all that was looked at
    return TFileCheck::SkippedBinary;
  }
  if (n < 0) return TFileCheck::NoMatch;
  if (n < kChunk) {
    size = n;  // a read that ends early ends at the end of the file
    if (n == 0) return TFileCheck::NoMatch;
    return CheckPrefix(fd, path, size, n);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TFileCheck::NoMatch;
  size = std::max<int64_t>(st.st_size, n);
  return CheckPrefix(fd, path, size, n);
}

TFileCheck TContentMatcher::CheckOpenSeen(int fd, const std::string& path, int64_t sizeSeen, int64_t& size) {
  problem_.clear();
  auto withFstat = [&]() {
    struct stat st;
    size = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TFileCheck::NoMatch;
    size = st.st_size;
    return CheckOpen(fd, path, size);
  };
  if (sizeSeen < 0 || sizeSeen >= kChunk) return withFstat();
  const int64_t want = sizeSeen + 1;
  int64_t n = ReadFirst(fd, want);
  if (n == kSkippedBinary) {
    size = sizeSeen;
    return TFileCheck::SkippedBinary;
  }
  if (n < 0) {
    size = 0;
    return TFileCheck::NoMatch;
  }
  if (n == want) return withFstat();  // grown since it was seen
  int64_t got = n;
  if (got < sizeSeen) {
    // Shorter than seen: read on to the end to be sure of it.
    int64_t more = PreadAll(fd, buffer_.get() + got, want - got, got);
    if (more < 0) {
      size = 0;
      return TFileCheck::NoMatch;
    }
    got += more;
    if (got == want) return withFstat();
  }
  // Ended where the walk saw it end (or earlier): that is the whole file.
  size = got;
  if (size == 0) return TFileCheck::NoMatch;
  return CheckPrefix(fd, path, size, got);
}

namespace {
template <int NP>
size_t FindProbes(const unsigned char* s, size_t n, size_t count, const size_t* offset, const int* number,
                  const unsigned char (*bytes)[4]);
}
TFileCheck TContentMatcher::CheckPrefix(int fd, const std::string& path, int64_t size, int64_t got) {
  int type = FileTypeOfPrefix(reinterpret_cast<const unsigned char*>(buffer_.get()), std::min<int64_t>(got, 1000));
  if (got == 0) return TFileCheck::NoMatch;  // emptied since the size was taken

  auto answer = [&](bool found) {
    return found ? TFileCheck::Match : problem_.empty() ? TFileCheck::NoMatch : TFileCheck::Failed;
  };
  if (type == kFileTypeBinary) {
    if (!options_.SearchBinary) return TFileCheck::SkippedBinary;
    if (options_.Regex) return answer(SearchTextInFile_Binary(path, options_, &problem_));
    if (!binary_) binary_ = std::make_unique<TBinaryTextSearch>(options_.Text, options_.CaseSensitive);
    const bool found = binary_->Search(fd, size, buffer_.get(), got, options_.Cancel);
    return found ? TFileCheck::Match : TFileCheck::NoMatch;
  }
  if (type == kFileTypeUtf16) return answer(SearchTextInFile_AnsiAndUnicode(path, options_, &problem_));
  // A file longer than the readers' longest block reads like a shorter one unless a block of it
  // ends at the read limit inside a line; the reads are simulated to find out (expressions go
  // through the simulated blocks anyway).
  if (size > kLongestExactFile && !options_.Regex) {
    auto cut = [&] { return BlockCutInFile(fd, size, type == kFileTypeUtf8 ? 3 : 0, readBuf_.get(), options_.Cancel); };
    auto reference = [&] {
      if (options_.Cancelled()) return TFileCheck::NoMatch;
      return answer(SearchTextInFile_AnsiAndUnicode(path, options_, &problem_));
    };
    // A cut only splits a line in two: without word rules (and without U+FFFD, which a cut
    // character would make) it can lose a hit but never make one, so only a hit needs the walk
    // over the reads.
    if (options_.WholeWords || utf8NeedsLines_) {
      if (cut() != 0) return reference();
    } else {
      const TFileCheck r = CheckText(fd, path, size, got, type);
      if (r != TFileCheck::Match || cut() == 0) return r;
      return reference();
    }
  }
  return CheckText(fd, path, size, got, type);
}

TFileCheck TContentMatcher::CheckText(int fd, const std::string& path, int64_t size, int64_t got, int type) {
  auto answer = [&](bool found) {
    return found ? TFileCheck::Match : problem_.empty() ? TFileCheck::NoMatch : TFileCheck::Failed;
  };
  // A file with the UTF-8 mark is UTF-8; one without is UTF-8 when all its bytes are, else
  // Windows-1252. That is looked at only where it can change the answer.
  const bool mark = type == kFileTypeUtf8;
  const int64_t start = mark ? 3 : 0;
  const bool fold = !options_.CaseSensitive;
  auto encoding = [&] { return mark ? TEncoding::Utf8 : Classify(fd, size, got); };
  auto result = [](bool found) { return found ? TFileCheck::Match : TFileCheck::NoMatch; };
  if (options_.Regex) {
    // A file without the text every match contains cannot match: skip its lines.
    // The lines read a NUL as a space: so does this look at the raw bytes when the text has one.
    if (!requiredLiteral_.empty() &&
        !SearchPlain(fd, size, buffer_.get(), got, start, requiredLiteral_, false, fold,
                     requiredLiteral_.find(' ') != std::string::npos))
      return TFileCheck::NoMatch;
    // Which encoding a file without a mark is in matters only for a line beyond ASCII: it is
    // looked at when the first such line has to be read.
    if (mark) return answer(SearchLines(fd, size, true, start, path, -1, got));
    return answer(SearchLines(fd, size, false, start, path, got, got));
  }
  if (hasLineBreak_) return TFileCheck::NoMatch;
  if (options_.WholeWords && !wordsOk_) return TFileCheck::NoMatch;
  if (!anchorForms_.empty() && got == size) {
    bool any = false;
    for (const std::string& form : anchorForms_)
      if (form.size() == 1 && std::memchr(buffer_.get(), form[0], size_t(got))) {
        any = true;
        break;
      }
    if (!any) {
      const TFoldedPlan& plan = FoldedPlanFor(utf8Needle_, options_.WholeWords, fold);
      if (plan.Lines) {
        any = true;
      } else {
        const auto* s = reinterpret_cast<const unsigned char*>(buffer_.get());
        const size_t n = size_t(got);
        size_t p = plan.Probes == 1 ? FindProbes<1>(s, n, n, plan.ProbeOffset, plan.ProbeCount, plan.ProbeBytes)
                 : plan.Probes == 2 ? FindProbes<2>(s, n, n, plan.ProbeOffset, plan.ProbeCount, plan.ProbeBytes)
                                    : FindProbes<3>(s, n, n, plan.ProbeOffset, plan.ProbeCount, plan.ProbeBytes);
        any = p < n;
      }
    }
    if (!any) return TFileCheck::NoMatch;
  }

  if (textAscii_ && options_.WholeWords && !hasSpace_) {
    // Words without a space are letters, digits and "_" only: every hit of them is a hit of the
    // bytes, or, in UTF-8 without case, holds a Kelvin sign or a long s. A file without either
    // needs no encoding and no look at the characters around. (A space stands for any character
    // that is no word character, in UTF-8 of any length: the bytes cannot tell.)
    trackKS_ = foldsOntoKS_;
    signsAt_.clear();
    signsOverflow_ = false;
    const bool found = SearchPlain(fd, size, buffer_.get(), got, start, asciiNeedle_, false, fold, hasSpace_);
    trackKS_ = false;
    if (!found && signsAt_.empty() && !signsOverflow_) return TFileCheck::NoMatch;
  }

  if (textAscii_ && !options_.WholeWords) {
    // ASCII text is the same bytes in both encodings, and no other character of Windows-1252
    // folds onto an ASCII letter: the bytes decide, whatever the encoding.
    // In UTF-8 the Kelvin sign and the long s fold onto "k" and "s": whether the file holds one
    // is noted on the way.
    trackKS_ = foldsOntoKS_;
    signsAt_.clear();
    signsOverflow_ = false;
    const bool found = SearchPlain(fd, size, buffer_.get(), got, start, asciiNeedle_, false, fold, hasSpace_);
    trackKS_ = false;
    if (found) return TFileCheck::Match;
    if (!foldsOntoKS_ || (signsAt_.empty() && !signsOverflow_)) return TFileCheck::NoMatch;
    // A hit the bytes did not give holds one of the signs, in UTF-8: only the text around them
    // can match, and the encoding is looked at only when it does.
    const bool near = signsOverflow_ ? SearchFolded(fd, size, buffer_.get(), got, start, utf8Needle_, false, true)
                                     : FoldedNearSigns(fd, size, start, utf8Needle_);
    if (!near) return TFileCheck::NoMatch;
    return result(encoding() == TEncoding::Utf8);
  }

  const TEncoding e = encoding();
  if (e == TEncoding::Unreadable) return TFileCheck::NoMatch;
  if (e == TEncoding::Utf8) {
    if (utf8NeedsLines_ || (options_.WholeWords && hasSpace_))
      return answer(SearchLines(fd, size, true, start, path));
    if (!fold && !options_.WholeWords)  // the exact bytes: UTF-8 never finds a character inside another
      return result(SearchPlain(fd, size, buffer_.get(), got, start, utf8Needle_, false, false, hasSpace_));
    return result(SearchFolded(fd, size, buffer_.get(), got, start, utf8Needle_, options_.WholeWords, fold));
  }
  // ASCII or Windows-1252: one byte is one character.
  if (!cpRepresentable_) return TFileCheck::NoMatch;
  return result(SearchPlain(fd, size, buffer_.get(), got, 0, cpNeedle_, options_.WholeWords, fold, hasSpace_,
                            TTable::Cp1252));
}

TContentMatcher::TEncoding TContentMatcher::Classify(int fd, int64_t size, int64_t got) {
  TUtf8Scan scan;
  scan.Feed(std::string_view(buffer_.get(), size_t(got)));
  int64_t offset = got;
  while (offset < size && !scan.Failed()) {
    int64_t n = PreadAll(fd, readBuf_.get(), std::min<int64_t>(kChunk, size - offset), offset);
    if (n < 0) return TEncoding::Unreadable;
    if (n == 0) break;  // the file shrank
    scan.Feed(std::string_view(readBuf_.get(), size_t(n)));
    offset += n;
  }
  if (!scan.Valid()) return TEncoding::Cp1252;
  return scan.Ascii() ? TEncoding::Ascii : TEncoding::Utf8;
}

namespace {

// Position of the first byte equal to a or b in [s, s + n), or n.
size_t FindEither(const char* s, size_t n, char a, char b) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == a || s[i] == b) return i;
  return n;
}

// The first i (0 <= i < n - d) where s[i] is a or b and s[i + d] is c or e; n when none (d > 0).
size_t FindPair(const char* s, size_t n, char a, char b, size_t d, char c, char e) {
  if (n <= d) return n;
  const size_t last = n - d;  // positions i < last have s[i + d] inside the window
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), ve = _mm_set1_epi8(e);
  for (; i + 16 <= last; i += 16) {
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + d));
    __m128i m1 = _mm_or_si128(_mm_cmpeq_epi8(v1, va), _mm_cmpeq_epi8(v1, vb));
    __m128i m2 = _mm_or_si128(_mm_cmpeq_epi8(v2, vc), _mm_cmpeq_epi8(v2, ve));
    int mask = _mm_movemask_epi8(_mm_and_si128(m1, m2));
    if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; i < last; ++i)
    if ((s[i] == a || s[i] == b) && (s[i + d] == c || s[i + d] == e)) return i;
  return n;
}

// Rough rarity of a byte in text (lower is rarer): digits and punctuation before letters, the
// frequent letters last.
int Commonness(unsigned char c) {
  static const char kByFrequency[] = "etaoinshrdlcumwfgypbvkjxqz";
  unsigned char l = FoldByte(c);
  if (l >= 'a' && l <= 'z') return 100 + int(26 - (std::strchr(kByFrequency, l) - kByFrequency));
  if (c == ' ') return 300;
  return 10;
}

}  // namespace

const TContentMatcher::TPlainPlan& TContentMatcher::PlanFor(const std::string& needle, bool words, bool fold,
                                                             bool nulAsSpace, TTable kind) {
  for (const auto& p : plans_)
    if (p->Words == words && p->Fold == fold && p->NulAsSpace == nulAsSpace && p->Kind == kind &&
        p->Needle == needle)
      return *p;
  auto plan = std::make_unique<TPlainPlan>();
  TPlainPlan& pl = *plan;
  pl.Needle = needle;
  pl.Words = words;
  pl.Fold = fold;
  pl.NulAsSpace = nulAsSpace;
  pl.Kind = kind;
  unsigned char* table = pl.Table;
  const bool cp = kind == TTable::Cp1252;
  for (int c = 0; c < 256; ++c) {
    unsigned char t = static_cast<unsigned char>(c);
    const bool word = cp ? IsWordCodePoint(Cp1252CodePoint(t)) : IsWordByte(t);
    const unsigned char f = cp ? cpFold_[c] : FoldByte(t);
    if (words) {
      if (c == '\r' || c == '\n')
        t = '\n';
      else if (!word)
        t = ' ';
      else if (fold)
        t = f;
    } else {
      if (fold) t = f;
      if (c == 0 && nulAsSpace) t = ' ';
    }
    table[c] = t;
  }
  const size_t m = needle.size();
  // The anchors: the two rarest needle bytes (at different places) with at most two originals
  // each; candidates are places where both are present.
  size_t anchor = 0, anchor2 = 0;
  char anchorA = 0, anchorB = 0, anchor2A = 0, anchor2B = 0;
  int best = 1 << 30, best2 = 1 << 30;
  pl.Impossible = m == 0;
  for (size_t i = 0; i < m && !pl.Impossible; ++i) {
    unsigned char want = static_cast<unsigned char>(needle[i]);
    int count = 0;
    char first2[2] = {0, 0};
    for (int c = 0; c < 256 && count <= 2; ++c)
      if (table[c] == want) {
        if (count < 2) first2[count] = char(c);
        ++count;
      }
    if (count == 0) {
      pl.Impossible = true;  // no byte can ever become this one
      break;
    }
    if (count > 2) continue;
    int score = Commonness(want);
    char a = first2[0], b = count == 2 ? first2[1] : first2[0];
    if (score < best) {
      best2 = best, anchor2 = anchor, anchor2A = anchorA, anchor2B = anchorB;
      best = score, anchor = i, anchorA = a, anchorB = b;
    } else if (score < best2) {
      best2 = score, anchor2 = i, anchor2A = a, anchor2B = b;
    }
  }
  pl.ScanTransformed = best == (1 << 30);
  pl.Pair = !pl.ScanTransformed && best2 != (1 << 30);
  // With a pair the scan runs on the earlier of the two places.
  pl.Lo = anchor;
  pl.LoA = anchorA, pl.LoB = anchorB, pl.HiA = anchor2A, pl.HiB = anchor2B;
  if (pl.Pair) {
    if (anchor2 < anchor) {
      pl.Lo = anchor2;
      std::swap(pl.LoA, pl.HiA);
      std::swap(pl.LoB, pl.HiB);
    }
    pl.D = anchor > anchor2 ? anchor - anchor2 : anchor2 - anchor;
  }
  plans_.push_back(std::move(plan));
  return *plans_.back();
}

// Searches the needle in the file's bytes as the line rules see them: ASCII folding, NUL read as a
// space, and for whole words every non-word byte as a space with the line breaks kept apart (a
// space in the needle never stands for a line break). One byte of the needle whose possible
// originals are one or two byte values anchors a SIMD scan of the raw bytes; every candidate is
// then checked through the same per-byte transform.
bool TContentMatcher::SearchPlain(int fd, int64_t size, const char* first, int64_t firstLen, int64_t start,
                                  const std::string& needle, bool words, bool fold, bool nulAsSpace,
                                  TTable kind) {
  const TPlainPlan& plan = PlanFor(needle, words, fold, nulAsSpace, kind);
  if (plan.Impossible) {
    if (trackKS_) signsOverflow_ = true;  // not looked at: assume they are anywhere
    return false;
  }
  const unsigned char* table = plan.Table;
  const size_t m = needle.size();
  const bool scanTransformed = plan.ScanTransformed;

  auto isSep = [&](unsigned char raw) { return table[raw] == ' ' || table[raw] == '\n'; };
  const size_t carryLen = m + 1;
  // The carried tail and the next read share readBuf_ when the tail fits in front of the read;
  // a longer needle's window is put together in window_.
  const bool inPlace = carryLen <= kCarryRoom;
  char* room = readBuf_.get();
  size_t carried = 0;  // in place: the tail's length, its bytes right in front of the read
  window_.clear();
  int64_t offset = 0;  // file offset of `chunk`
  const char* chunk = first;
  int64_t chunkLen = firstLen;
  bool firstWindow = true;
  std::string transformed;
  for (;;) {
    bool atEnd = offset + chunkLen >= size || chunkLen == 0;
    int64_t skip = (offset == 0) ? std::min<int64_t>(start, chunkLen) : 0;
    // The first window is the first read itself; later ones are the carried tail plus a read.
    const char* base;
    size_t wlen;
    if (firstWindow) {
      base = chunk + skip;
      wlen = size_t(chunkLen - skip);
    } else if (inPlace) {
      base = chunk - carried;
      wlen = carried + size_t(chunkLen);
    } else {
      window_.append(chunk, size_t(chunkLen));
      base = window_.data();
      wlen = window_.size();
    }
    const unsigned char* ubase = reinterpret_cast<const unsigned char*>(base);
    // The window carries at least two bytes of the one before: a sign cut by a read is seen whole.
    if (trackKS_ && !signsOverflow_) NoteSigns(base, wlen, offset + chunkLen - int64_t(wlen));
    if (scanTransformed) {
      transformed.resize(wlen);
      for (size_t i = 0; i < wlen; ++i) transformed[i] = char(table[ubase[i]]);
    }
    size_t from = 0;
    while (from + m <= wlen) {
      size_t p;
      if (scanTransformed) {
        const void* hit = memmem(transformed.data() + from, wlen - from, needle.data(), m);
        if (!hit) break;
        p = size_t(static_cast<const char*>(hit) - transformed.data());
      } else {
        p = FindPlanned(plan, base, wlen, from);
        if (p == std::string::npos) break;
      }
      if (!words) return true;
      bool leftOk = p == 0 ? firstWindow : isSep(ubase[p - 1]);  // else checked in the previous window
      bool rightOk = p + m == wlen ? atEnd : isSep(ubase[p + m]);  // else found again in the next one
      if (leftOk && rightOk) return true;
      from = p + 1;
    }
    if (atEnd || options_.Cancelled()) return false;

    size_t keep = std::min(carryLen, wlen);
    char* into = room + kCarryRoom;  // where the next read goes
    if (inPlace) {
      std::memmove(into - keep, base + wlen - keep, keep);
      carried = keep;
    } else if (firstWindow) {
      window_.assign(base + wlen - keep, keep);
    } else {
      std::memmove(window_.data(), window_.data() + wlen - keep, keep);
      window_.resize(keep);
    }
    firstWindow = false;
    offset += chunkLen;
    int64_t got = PreadAll(fd, into, std::min<int64_t>(kChunk, size - offset), offset);
    if (got <= 0) return false;  // a read error, or the file shrank: what is left was searched
    chunk = into;
    chunkLen = got;
  }
}

namespace {

// Every character that simple case folding changes, with what it becomes, ordered by the latter:
// the characters each folded character stands for. Cased letters live in the first two planes
// (the others hold ideographs, tags and private use).
struct TFoldSource {
  char32_t Folded, From;
};

const std::vector<TFoldSource>& FoldSources() {
  static const std::vector<TFoldSource> table = [] {
    std::vector<TFoldSource> t;
    for (char32_t c = 0; c < 0x20000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char32_t f = FoldCodePoint(c);
      if (f != c) t.push_back({f, c});
    }
    std::sort(t.begin(), t.end(), [](const TFoldSource& a, const TFoldSource& b) {
      return a.Folded != b.Folded ? a.Folded < b.Folded : a.From < b.From;
    });
    return t;
  }();
  return table;
}

// The characters of a file that read as `c` in text folded (when `fold`) as the line rules fold
// it: NUL reads as a space.
std::vector<char32_t> CharsReadingAs(char32_t c, bool fold) {
  std::vector<char32_t> out;
  if (!fold || FoldCodePoint(c) == c) out.push_back(c);
  if (fold) {
    const std::vector<TFoldSource>& t = FoldSources();
    auto it = std::lower_bound(t.begin(), t.end(), c, [](const TFoldSource& s, char32_t v) { return s.Folded < v; });
    for (; it != t.end() && it->Folded == c; ++it) out.push_back(it->From);
  }
  if (c == U' ') out.push_back(0);
  return out;
}

// The code point of the well-formed sequence of `len` bytes at p.
char32_t DecodeSequence(const unsigned char* p, size_t len) {
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return char32_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    case 3:
      return char32_t(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    default:
      return char32_t(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
  }
}

// The character of UTF-8 text that starts at s[i] (i < n) as the line readers decode it: NUL as
// a space, a malformed sequence as U+FFFD (its length is then given as 1: a match never holds
// one, and as a neighbour only its being no word character counts).
inline char32_t CharStartingAt(const unsigned char* s, size_t n, size_t i, size_t& len) {
  const unsigned char c = s[i];
  len = 1;
  if (c < 0x80) return c == 0 ? U' ' : c;
  const size_t l = Utf8SequenceLength(s + i, n - i);
  if (l == 0) return 0xFFFD;
  len = l;
  return DecodeSequence(s + i, l);
}

// The character of UTF-8 text that ends right before s[i] (0 < i <= n), where s[i] begins a
// character. Decoding starts afresh at every byte that is not a continuation byte, so that
// character is the well-formed sequence from the last such byte (at most four back, never before
// s[0]) when there is one, else U+FFFD.
inline char32_t CharEndingAt(const unsigned char* s, size_t n, size_t i, size_t& len) {
  const unsigned char c = s[i - 1];
  len = 1;
  if (c < 0x80) return c == 0 ? U' ' : c;
  size_t b = i - 1;
  while (b > 0 && i - b < 4 && (s[b] & 0xC0) == 0x80) --b;
  if (Utf8SequenceLength(s + b, n - b) != i - b) return 0xFFFD;
  len = i - b;
  return DecodeSequence(s + b, len);
}

// The first p < count where, for every probe j, s[p + offset[j]] is one of its count[j] bytes
// (bytes at n and beyond match nothing); count when there is none.
template <int NP>
size_t FindProbes(const unsigned char* s, size_t n, size_t count, const size_t* offset, const int* number,
                  const unsigned char (*bytes)[4]) {
  size_t p = 0;
#if defined(__SSE2__)
  size_t reach = 0;
  __m128i set[NP][4];
  for (int j = 0; j < NP; ++j) {
    reach = std::max(reach, offset[j]);
    for (int b = 0; b < 4; ++b) set[j][b] = _mm_set1_epi8(char(bytes[j][b < number[j] ? b : 0]));
  }
  for (; p < count && p + reach + 16 <= n; p += 16) {
    __m128i all = _mm_set1_epi8(-1);
    for (int j = 0; j < NP; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + offset[j]));
      __m128i m = _mm_cmpeq_epi8(v, set[j][0]);
      if (number[j] > 1) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, set[j][1]));
      if (number[j] > 2)
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, set[j][2]), _mm_cmpeq_epi8(v, set[j][3])));
      all = _mm_and_si128(all, m);
    }
    if (const int mask = _mm_movemask_epi8(all)) return std::min(count, p + size_t(__builtin_ctz(unsigned(mask))));
  }
#endif
  for (; p < count; ++p) {
    bool all = true;
    for (int j = 0; j < NP && all; ++j) {
      const size_t at = p + offset[j];
      all = at < n && std::memchr(bytes[j], s[at], size_t(number[j])) != nullptr;
    }
    if (all) return p;
  }
  return count;
}

// Whether the needle's characters, folded when `fold`, are read from s[i] on (i begins a form of
// chars[anchor]) and back from it, and, with `words`, stand between characters that are not word
// characters (the start of the text when `textStart` and s[0] is reached, and the end, count as
// such). The caller sees to it that every byte the answer depends on is in [s, s + n) unless n is
// the end of the text.
bool FoldedMatchAt(const char32_t* chars, size_t count, size_t anchor, bool fold, bool words,
                   const unsigned char* s, size_t n, size_t i, bool textStart) {
  auto read = [fold](char32_t c) { return fold ? FoldCodePoint(c) : c; };
  size_t len = 0, end = i;
  for (size_t j = anchor; j < count; ++j) {
    if (end >= n || read(CharStartingAt(s, n, end, len)) != chars[j]) return false;
    end += len;
  }
  size_t begin = i;
  for (size_t j = anchor; j-- > 0;) {
    if (begin == 0 || read(CharEndingAt(s, n, begin, len)) != chars[j]) return false;
    begin -= len;
  }
  if (!words) return true;
  if (begin == 0 ? !textStart : IsWordCodePoint(read(CharEndingAt(s, n, begin, len)))) return false;
  return end == n || !IsWordCodePoint(read(CharStartingAt(s, n, end, len)));
}

}  // namespace

const TContentMatcher::TFoldedPlan& TContentMatcher::FoldedPlanFor(const std::string& needle, bool words,
                                                                   bool fold) {
  for (const auto& p : foldedPlans_)
    if (p->Words == words && p->Fold == fold && p->Needle == needle) return *p;
  auto plan = std::make_unique<TFoldedPlan>();
  TFoldedPlan& pl = *plan;
  pl.Needle = needle;
  pl.Words = words;
  pl.Fold = fold;
  const auto* u = reinterpret_cast<const unsigned char*>(needle.data());
  for (size_t i = 0; i < needle.size();) {
    const size_t len = Utf8SequenceLength(u + i, needle.size() - i);
    const char32_t c = len == 0 ? char32_t(0xFFFD) : DecodeSequence(u + i, len);
    pl.Chars.push_back(c);
    i += len == 0 ? 1 : len;
  }
  // Every byte form of every needle character; a malformed sequence has no form to scan for and
  // is read back only from its start, so U+FFFD leaves the decision to the lines.
  const size_t count = pl.Chars.size();
  std::vector<std::vector<std::string>> forms(count);
  std::vector<size_t> longest(count, 0);
  for (size_t j = 0; j < count; ++j) {
    if (pl.Chars[j] == 0xFFFD) pl.Lines = true;
    for (char32_t v : CharsReadingAs(pl.Chars[j], fold)) {
      std::string f;
      AppendUtf8(f, v);
      longest[j] = std::max(longest[j], f.size());
      forms[j].push_back(std::move(f));
    }
  }
  // The byte at `at` of every form in `fs`, as at most four distinct bytes.
  auto byteSet = [](const std::vector<std::string>& fs, size_t at, unsigned char* out, int& number) {
    number = 0;
    for (const std::string& f : fs) {
      if (f.size() <= at) return false;
      const auto b = static_cast<unsigned char>(f[at]);
      if (std::memchr(out, b, size_t(number))) continue;
      if (number == 4) return false;
      out[number++] = b;
    }
    return number > 0;
  };
  // The anchor: a character beyond ASCII when there is one (its forms' first two bytes together
  // are rare), else the rarest ASCII letter. The scan looks at its first bytes, its second bytes
  // and, while the forms before have one length, the first bytes of the characters after it.
  int best = 1 << 30;
  for (size_t k = 0; k < count && !pl.Lines; ++k) {
    TFoldedPlan t;
    auto add = [&](size_t offset, const std::vector<std::string>& fs, size_t at) {
      if (t.Probes == 3) return;
      if (byteSet(fs, at, t.ProbeBytes[t.Probes], t.ProbeCount[t.Probes])) t.ProbeOffset[t.Probes++] = offset;
    };
    add(0, forms[k], 0);
    if (t.Probes == 0) continue;
    add(1, forms[k], 1);
    size_t offset = 0;
    for (size_t j = k; j + 1 < count; ++j) {
      const size_t l = forms[j][0].size();
      bool oneLength = true;
      for (const std::string& f : forms[j]) oneLength = oneLength && f.size() == l;
      if (!oneLength) break;
      offset += l;
      add(offset, forms[j + 1], 0);
    }
    const int score = (pl.Chars[k] < 0x80 ? Commonness(static_cast<unsigned char>(pl.Chars[k])) : 5) * 4 - t.Probes;
    if (score < best) {
      best = score;
      pl.Anchor = k;
      pl.Probes = t.Probes;
      std::memcpy(pl.ProbeOffset, t.ProbeOffset, sizeof pl.ProbeOffset);
      std::memcpy(pl.ProbeCount, t.ProbeCount, sizeof pl.ProbeCount);
      std::memcpy(pl.ProbeBytes, t.ProbeBytes, sizeof pl.ProbeBytes);
    }
  }
  if (pl.Probes == 0) pl.Lines = true;
  for (size_t j = 0; j < count; ++j) (j < pl.Anchor ? pl.Before : pl.After) += longest[j];
  foldedPlans_.push_back(std::move(plan));
  return *foldedPlans_.back();
}

// UTF-8 text searched the way the line rules see it, without decoding all of it: the raw bytes are
// scanned for the forms of the needle's anchor character, and each is checked by reading the
// characters around it. A read of the file is searched together with the last bytes of the one
// before; an anchor is decided only once every byte its answer may depend on is in the window
// (the longest forms of the needle's characters after it, and one character after those for whole
// words), and the window keeps, before the first anchor it leaves undecided, the bytes the longest
// forms of the characters before it take (and one character more for whole words).
void TContentMatcher::NoteSigns(const char* s, size_t n, int64_t at) {
  // A window repeats the tail of the one before: places up to the last one noted are known.
  const int64_t known = signsAt_.empty() ? -1 : signsAt_.back();
  std::vector<int64_t>& found = signsScratch_;
  found.clear();
  FindKelvinOrLongS(s, n, [&](size_t i) {
    if (at + int64_t(i) > known) found.push_back(at + int64_t(i));
  });
  if (found.empty()) return;
  std::sort(found.begin(), found.end());
  if (signsAt_.size() + found.size() > kMaxSignsNoted) {
    signsOverflow_ = true;
    return;
  }
  signsAt_.insert(signsAt_.end(), found.begin(), found.end());
}

bool TContentMatcher::FoldedNearSigns(int fd, int64_t size, int64_t start, const std::string& needle) {
  const TFoldedPlan& plan = FoldedPlanFor(needle, false, true);
  if (plan.Chars.empty()) return false;
  if (plan.Lines) return SearchLines(fd, size, true, start, std::string());
  // A match holding the sign at q has its anchor within [q - After, q + Before] and its bytes
  // within [anchor - Before, anchor + After]; a little more is read on both sides.
  const int64_t reach = int64_t(plan.Before + plan.After) + 8;
  for (size_t i = 0; i < signsAt_.size();) {
    const int64_t lo = std::max(start, signsAt_[i] - reach);
    int64_t hi = std::min(size, signsAt_[i] + reach);
    size_t j = i + 1;
    for (; j < signsAt_.size() && signsAt_[j] - reach <= hi; ++j) hi = std::min(size, signsAt_[j] + reach);
    i = j;
    if (hi <= lo) continue;
    window_.resize(size_t(hi - lo));
    const int64_t got = PreadAll(fd, window_.data(), hi - lo, lo);
    if (got <= 0) continue;
    const auto* w = reinterpret_cast<const unsigned char*>(window_.data());
    const size_t wlen = size_t(got);
    const bool textStart = lo == start, textEnd = lo + got >= size;
    for (size_t p = 0; p < wlen; ++p) {
      p += FindAnchor(plan, w + p, wlen - p, wlen - p);
      if (p >= wlen) break;
      // Only anchors with every byte their answer depends on in the window.
      if ((!textStart && p < plan.Before) || (!textEnd && p + plan.After > wlen)) continue;
      if (FoldedMatchAt(plan.Chars.data(), plan.Chars.size(), plan.Anchor, true, false, w, wlen, p, textStart))
        return true;
    }
  }
  return false;
}

size_t TContentMatcher::FindAnchor(const TFoldedPlan& plan, const unsigned char* s, size_t n, size_t count) {
  switch (plan.Probes) {
    case 1:
      return FindProbes<1>(s, n, count, plan.ProbeOffset, plan.ProbeCount, plan.ProbeBytes);
    case 2:
      return FindProbes<2>(s, n, count, plan.ProbeOffset, plan.ProbeCount, plan.ProbeBytes);
    default:
      return FindProbes<3>(s, n, count, plan.ProbeOffset, plan.ProbeCount, plan.ProbeBytes);
  }
}

bool TContentMatcher::SearchFolded(int fd, int64_t size, const char* first, int64_t firstLen, int64_t start,
                                   const std::string& needle, bool words, bool fold) {
  const TFoldedPlan& plan = FoldedPlanFor(needle, words, fold);
  if (plan.Chars.empty()) return false;
  if (plan.Lines) return SearchLines(fd, size, true, start, std::string());
  constexpr size_t kLongestChar = 4;
  const size_t context = words ? kLongestChar : 0;
  const size_t before = plan.Before + context, after = plan.After + context;
  auto find = [&plan](const unsigned char* s, size_t n, size_t count) { return FindAnchor(plan, s, n, count); };
  const int64_t skip = std::min<int64_t>(start, firstLen);
  const unsigned char* w = reinterpret_cast<const unsigned char*>(first) + skip;
  size_t wlen = size_t(firstLen - skip);
  int64_t end = firstLen;  // file offset just after the window
  bool textStart = true;   // w[0] is the first byte of the text
  size_t from = 0;         // anchors before this were decided with the window before
  for (;;) {
    const bool atEnd = end >= size;
    // Anchors at p < limit have their `after` bytes in the window.
    const size_t limit = atEnd ? wlen : wlen >= after ? wlen - after + 1 : 0;
    for (size_t p = from; p < limit; ++p) {
      p += find(w + p, wlen - p, limit - p);
      if (p >= limit) break;
      if (FoldedMatchAt(plan.Chars.data(), plan.Chars.size(), plan.Anchor, fold, words, w, wlen, p, textStart))
        return true;
    }
    if (atEnd || options_.Cancelled()) return false;

    const size_t keep = limit > before ? limit - before : 0;
    const size_t carry = wlen - keep;
    if (w == reinterpret_cast<const unsigned char*>(window_.data())) {
      std::memmove(window_.data(), window_.data() + keep, carry);
      window_.resize(carry);
    } else {
      window_.assign(reinterpret_cast<const char*>(w) + keep, carry);
    }
    const int64_t want = std::min<int64_t>(kChunk, size - end);
    window_.resize(carry + size_t(want));
    const int64_t got = PreadAll(fd, window_.data() + carry, want, end);
    if (got < 0) return false;
    if (got < want) size = end + got;  // the file shrank: it ends here
    window_.resize(carry + size_t(got));
    w = reinterpret_cast<const unsigned char*>(window_.data());
    wlen = window_.size();
    end += got;
    textStart = textStart && keep == 0;
    from = limit - keep;
  }
}

size_t TContentMatcher::FindPlanned(const TPlainPlan& plan, const char* base, size_t wlen, size_t from) {
  const size_t m = plan.Needle.size();
  const unsigned char* ubase = reinterpret_cast<const unsigned char*>(base);
  while (from + m <= wlen) {
    size_t p;
    if (plan.ScanTransformed) {
      // Not reached for the required text of an expression (its letters have two forms at most).
      for (p = from; p + m <= wlen; ++p) {
        size_t i = 0;
        while (i < m && plan.Table[ubase[p + i]] == static_cast<unsigned char>(plan.Needle[i])) ++i;
        if (i == m) return p;
      }
      return std::string::npos;
    }
    size_t x = from + plan.Lo;
    if (x >= wlen) break;
    x += plan.Pair ? FindPair(base + x, wlen - x, plan.LoA, plan.LoB, plan.D, plan.HiA, plan.HiB)
                   : FindEither(base + x, wlen - x, plan.LoA, plan.LoB);
    if (x >= wlen) break;
    p = x - plan.Lo;
    if (p + m > wlen) break;
    size_t i = 0;
    while (i < m && plan.Table[ubase[p + i]] == static_cast<unsigned char>(plan.Needle[i])) ++i;
    if (i == m) return p;
    from = p + 1;
  }
  return std::string::npos;
}

bool TContentMatcher::SearchLines(int fd, int64_t size, bool utf8, int64_t start, const std::string& path,
                                  int64_t classifyGot, int64_t firstLen) {
  // Lines are split on the raw block: neither decoding makes or removes a CR or LF, so the lines
  // are the same; each line is decoded only when it holds a byte above 0x7F.
  if (!simBuf_) simBuf_.reset(new char[kChunk]);
  TBlockSimulator blocks(fd, size, start, simBuf_.get(), firstLen > 0 ? buffer_.get() : nullptr, firstLen);
  bool unreadable = false;
  std::string block, decoded;
  TLineMatcher& matcher = line_;
  matcher.ResetFailure();  // the engine's first failure belongs to one file
  auto matches = [&](std::string_view line) {
    bool ascii = true;
    for (unsigned char c : line)
      if (c >= 0x80) {
        ascii = false;
        break;
      }
    if (ascii) return matcher.Matches(line);
    if (classifyGot >= 0) {
      const TEncoding e = Classify(fd, size, classifyGot);
      classifyGot = -1;
      unreadable = e == TEncoding::Unreadable;
      utf8 = e == TEncoding::Utf8;
    }
    if (unreadable) return false;
    decoded = utf8 ? DecodeUtf8Lossy(line) : Cp1252ToUtf8(line);
    return matcher.Matches(decoded);
  };
  // Every match of the expression holds its required text (ASCII, which decoding keeps as it is),
  // so only the lines around its hits need the engine.
  const TPlainPlan* required =
      requiredLiteral_.empty() ? nullptr : &PlanFor(requiredLiteral_, false, !options_.CaseSensitive, false, TTable::Ascii);
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  while (!options_.Cancelled() && blocks.Next(block)) {
    bool found = false;
    if (required && !required->Impossible) {
      const char* b = block.data();
      const size_t n = block.size();
      size_t from = 0;
      for (;;) {
        const size_t hit = FindPlanned(*required, b, n, from);
        if (hit == std::string::npos) break;
        size_t lineStart = hit, lineEnd = hit + required->Needle.size();
        while (lineStart > 0 && !isBreak(b[lineStart - 1])) --lineStart;
        while (lineEnd < n && !isBreak(b[lineEnd])) ++lineEnd;
        if (matches(std::string_view(b + lineStart, lineEnd - lineStart))) {
          found = true;
          break;
        }
        if (!matcher.Failure().empty()) break;
        from = lineEnd;
      }
    } else if (!required) {
      found = !ForEachLineX(block, [&](std::string_view line) { return !matches(line) && matcher.Failure().empty(); });
    }
    if (unreadable) return false;
    if (!matcher.Failure().empty()) {
      problem_ = RegexFailureMessage(options_, matcher.Failure(), path);
      return false;
    }
    if (found) return true;
  }
  return false;
}

}  // namespace lodexa
