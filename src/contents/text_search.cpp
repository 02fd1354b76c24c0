#include "contents/text_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/utf8.h>

#include "base/case_fold.h"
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
  // `start`: where the text begins (3 after a UTF-8 byte-order mark).
  TBlockSimulator(int fd, int64_t size, int64_t start) : fd_(fd), size_(size), pos_(start) {}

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

TContentMatcher::TContentMatcher(const TContentsOptions& options)
    : options_(options), line_(options), buffer_(new char[kChunk]) {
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
  if (options.Regex) requiredLiteral_ = RequiredLiteral(text_, !options.CaseSensitive);
  // The first letter of the pattern that is beyond ASCII and does not fold onto ASCII: every
  // character that folds like it, in both encodings.
  if (!options.Regex && !textAscii_ && !utf8NeedsLines_) {
    for (size_t i = 0; i < text_.size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(text_.data()) + i;
      const size_t len = std::max<size_t>(1, Utf8SequenceLength(p, text_.size() - i));
      i += len;
      if (len == 1 || len == 4) continue;  // ASCII, or beyond the basic plane
      const char32_t c = char32_t(len == 2 ? ((p[0] & 0x1F) << 6) | (p[1] & 0x3F)
                                           : ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      const char32_t f = fold ? FoldCodePoint(c) : c;
      if (f < 0x80) continue;
      for (char32_t v = 0x80; v < 0x10000; ++v) {
        if (v >= 0xD800 && v <= 0xDFFF) continue;
        if (fold ? FoldCodePoint(v) != f : v != c) continue;
        std::string form;
        AppendUtf8(form, v);
        anchorForms_.push_back(form);
      }
      for (int b = 0x80; b < 0x100; ++b) {
        const char32_t v = Cp1252CodePoint(static_cast<unsigned char>(b));
        if (fold ? FoldCodePoint(v) == f : v == c) anchorForms_.push_back(std::string(1, char(b)));
      }
      break;
    }
  }
}

std::string RequiredLiteral(std::string_view p, bool caseless) {
  if (p.find('|') != std::string_view::npos || p.find('(') != std::string_view::npos) return "";
  std::string best, cur;
  auto flush = [&] {
    if (cur.size() > best.size()) best = cur;
    cur.clear();
  };
  size_t i = 0, n = p.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // Without case, "k" and "s" also match letters beyond ASCII (the Kelvin sign, the long s).
    bool literal = IsWordByte(c) && !(caseless && (FoldByte(c) == 'k' || FoldByte(c) == 's'));
    if (literal) {
      char next = i + 1 < n ? p[i + 1] : '\0';
      if (next == '?' || next == '*' || next == '{') {  // may be absent
        flush();
        i += 1;
        continue;
      }
      const char ch = char(caseless ? FoldByte(c) : c);
      cur.push_back(ch);
      if (next == '+') {
        // Repeated: the text so far ends with one copy, what follows starts after the last copy.
        flush();
        cur.push_back(ch);
        i += 2;
        continue;
      }
      ++i;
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
      size_t j = i + 1;
      if (j < n && p[j] == '^') ++j;
      if (j < n && p[j] == ']') ++j;
      while (j < n && p[j] != ']') j += (p[j] == '\\') ? 2 : 1;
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

  int64_t got = PreadAll(fd, buffer_.get(), std::min<int64_t>(size, kChunk), 0);
  if (got < 0) return TFileCheck::NoMatch;
  return CheckPrefix(fd, path, size, got);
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
  ssize_t n;
  do {
    n = pread(fd, buffer_.get(), size_t(want), 0);
  } while (n < 0 && errno == EINTR);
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

TFileCheck TContentMatcher::CheckPrefix(int fd, const std::string& path, int64_t size, int64_t got) {
  int type = FileTypeOfPrefix(reinterpret_cast<const unsigned char*>(buffer_.get()), std::min<int64_t>(got, 1000));
  if (got == 0) return TFileCheck::NoMatch;  // emptied since the size was taken

  auto answer = [&](bool found) {
    return found ? TFileCheck::Match : problem_.empty() ? TFileCheck::NoMatch : TFileCheck::Failed;
  };
  if (type == kFileTypeBinary) {
    if (!options_.SearchBinary) return TFileCheck::SkippedBinary;
    return answer(SearchTextInFile_Binary(path, options_, &problem_));
  }
  if (type == kFileTypeUtf16 || size > kLongestExactFile)
    return answer(SearchTextInFile_AnsiAndUnicode(path, options_, &problem_));

  // A file with the UTF-8 mark is UTF-8; one without is UTF-8 when all its bytes are, else
  // Windows-1252. That is looked at only where it can change the answer.
  const bool mark = type == kFileTypeUtf8;
  const int64_t start = mark ? 3 : 0;
  const bool fold = !options_.CaseSensitive;
  auto encoding = [&] { return mark ? TEncoding::Utf8 : Classify(fd, size, got); };
  auto result = [](bool found) { return found ? TFileCheck::Match : TFileCheck::NoMatch; };
  if (options_.Regex) {
    // A file without the text every match contains cannot match: skip its lines.
    if (!requiredLiteral_.empty() &&
        !SearchPlain(fd, size, buffer_.get(), got, start, requiredLiteral_, false, fold, false))
      return TFileCheck::NoMatch;
    const TEncoding e = encoding();
    if (e == TEncoding::Unreadable) return TFileCheck::NoMatch;
    return answer(SearchLines(fd, size, e == TEncoding::Utf8, start, path));
  }
  if (hasLineBreak_) return TFileCheck::NoMatch;
  if (options_.WholeWords && !wordsOk_) return TFileCheck::NoMatch;
  if (!anchorForms_.empty() && got == size) {
    bool any = false;
    for (const std::string& form : anchorForms_)
      if (memmem(buffer_.get(), size_t(got), form.data(), form.size())) {
        any = true;
        break;
      }
    if (!any) return TFileCheck::NoMatch;
  }

  if (textAscii_ && !options_.WholeWords) {
    // ASCII text is the same bytes in both encodings, and no other character of Windows-1252
    // folds onto an ASCII letter: the bytes decide, whatever the encoding.
    if (SearchPlain(fd, size, buffer_.get(), got, start, asciiNeedle_, false, fold, hasSpace_))
      return TFileCheck::Match;
    if (!foldsOntoKS_) return TFileCheck::NoMatch;
    // In UTF-8 the Kelvin sign and the long s fold onto "k" and "s".
    if (got == size && !memmem(buffer_.get(), size_t(got), "\xE2\x84\xAA", 3) &&
        !memmem(buffer_.get(), size_t(got), "\xC5\xBF", 2))
      return TFileCheck::NoMatch;
    if (encoding() != TEncoding::Utf8) return TFileCheck::NoMatch;
    return result(SearchFolded(fd, size, buffer_.get(), got, start, utf8Needle_, false, true));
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
    scratch_.resize(size_t(std::min<int64_t>(kChunk, size - offset)));
    int64_t n = PreadAll(fd, scratch_.data(), int64_t(scratch_.size()), offset);
    if (n < 0) return TEncoding::Unreadable;
    if (n == 0) break;  // the file shrank
    scan.Feed(std::string_view(scratch_.data(), size_t(n)));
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
  if (plan.Impossible) return false;
  const unsigned char* table = plan.Table;
  const size_t m = needle.size();
  const bool scanTransformed = plan.ScanTransformed, pair = plan.Pair;
  const size_t lo = plan.Lo, d = plan.D;
  const char loA = plan.LoA, loB = plan.LoB, hiA = plan.HiA, hiB = plan.HiB;

  auto isSep = [&](unsigned char raw) { return table[raw] == ' ' || table[raw] == '\n'; };
  const size_t carryLen = m + 1;
  window_.clear();
  int64_t offset = 0;  // file offset of `chunk`
  const char* chunk = first;
  int64_t chunkLen = firstLen;
  bool firstWindow = true;
  std::string readBuf, transformed;
  for (;;) {
    bool atEnd = offset + chunkLen >= size || chunkLen == 0;
    int64_t skip = (offset == 0) ? std::min<int64_t>(start, chunkLen) : 0;
    // The first window is the first read itself; later ones are the carried tail plus a read.
    const char* base;
    size_t wlen;
    if (firstWindow) {
      base = chunk + skip;
      wlen = size_t(chunkLen - skip);
    } else {
      window_.append(chunk, size_t(chunkLen));
      base = window_.data();
      wlen = window_.size();
    }
    const unsigned char* ubase = reinterpret_cast<const unsigned char*>(base);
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
        size_t x = from + lo;
        if (x >= wlen) break;
        x += pair ? FindPair(base + x, wlen - x, loA, loB, d, hiA, hiB) : FindEither(base + x, wlen - x, loA, loB);
        if (x >= wlen) break;
        p = x - lo;
        if (p + m > wlen) break;
        bool same = true;
        for (size_t i = 0; i < m; ++i)
          if (table[ubase[p + i]] != static_cast<unsigned char>(needle[i])) {
            same = false;
            break;
          }
        if (!same) {
          from = p + 1;
          continue;
        }
      }
      if (!words) return true;
      bool leftOk = p == 0 ? firstWindow : isSep(ubase[p - 1]);  // else checked in the previous window
      bool rightOk = p + m == wlen ? atEnd : isSep(ubase[p + m]);  // else found again in the next one
      if (leftOk && rightOk) return true;
      from = p + 1;
    }
    if (atEnd || options_.Cancelled()) return false;

    size_t keep = std::min(carryLen, wlen);
    if (firstWindow)
      window_.assign(base + wlen - keep, keep);
    else {
      std::memmove(window_.data(), window_.data() + wlen - keep, keep);
      window_.resize(keep);
    }
    firstWindow = false;
    offset += chunkLen;
    readBuf.resize(size_t(std::min<int64_t>(kChunk, size - offset)));
    int64_t got = PreadAll(fd, readBuf.data(), int64_t(readBuf.size()), offset);
    if (got <= 0) return false;  // a read error, or the file shrank: what is left was searched
    chunk = readBuf.data();
    chunkLen = got;
  }
}

namespace {

char32_t CharAt(const char* s, size_t n, size_t i);

// Decodes UTF-8 as the line readers do (a malformed sequence is one U+FFFD, NUL is a space) and
// appends it to `out`, every letter folded when `fold`.
void AppendFoldedText(std::string_view bytes, bool fold, std::string& out) {
  // Folding makes a character at most half as long again (two bytes to three).
  const size_t old = out.size(), n = bytes.size();
  out.resize(old + n + n / 2 + 4);
  char* o = out.data() + old;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = c == 0 ? ' ' : fold ? char(FoldByte(c)) : char(c);
      ++i;
      continue;
    }
    const size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      // A malformed sequence: its longest well-formed beginning is one U+FFFD.
      size_t bad = 1;
      while (bad < 3 && i + bad < n && Utf8IncompletePrefix(p + i, bad + 1)) ++bad;
      std::memcpy(o, "\xEF\xBF\xBD", 3);
      o += 3;
      i += bad;
      continue;
    }
    const char32_t cp = CharAt(bytes.data(), n, i);
    const char32_t f = fold ? FoldCodePoint(cp) : cp;
    if (f == cp) {
      std::memcpy(o, p + i, len);
      o += len;
    } else {
      std::string enc;
      AppendUtf8(enc, f);
      std::memcpy(o, enc.data(), enc.size());
      o += enc.size();
    }
    i += len;
  }
  out.resize(size_t(o - out.data()));
}

// The character of well-formed UTF-8 that starts at s[i] (i < n).
char32_t CharAt(const char* s, size_t n, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s) + i;
  size_t len = Utf8SequenceLength(p, n - i);
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return char32_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    case 3:
      return char32_t(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    case 4:
      return char32_t(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
    default:
      return 0xFFFD;
  }
}

// The character that ends right before s[i] (0 < i), looking back no further than `floor`.
char32_t CharBefore(const char* s, size_t n, size_t i, size_t floor) {
  size_t b = i - 1;
  while (b > floor && i - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
  return CharAt(s, n, b);
}

}  // namespace

// UTF-8 text searched the way the line rules see it: decoded (malformed bytes as U+FFFD, NUL as
// a space), every letter folded when `fold`, and with `words` a hit counts only between
// characters that are not word characters (the start and end of the text, and the line breaks,
// count as such). The folded text is searched window by window; a window carries the last bytes
// of the one before it, enough for a hit and one character on either side.
bool TContentMatcher::SearchFolded(int fd, int64_t size, const char* first, int64_t firstLen, int64_t start,
                                   const std::string& needle, bool words, bool fold) {
  const size_t m = needle.size();
  if (m == 0) return false;
  constexpr size_t kContext = 4;  // the longest character
  const size_t carryLen = m + 2 * kContext;
  window_.clear();
  std::string held, joined, readBuf;
  int64_t offset = 0;  // file offset of `chunk`
  const char* chunk = first;
  int64_t chunkLen = firstLen;
  bool firstWindow = true;
  for (;;) {
    const bool atEnd = offset + chunkLen >= size || chunkLen == 0;
    const int64_t skip = offset == 0 ? std::min<int64_t>(start, chunkLen) : 0;
    std::string_view raw(chunk + skip, size_t(chunkLen - skip));
    if (!held.empty()) {
      joined.assign(held);
      joined.append(raw);
      raw = joined;
    }
    // A character cut by the end of this read waits for the next one.
    size_t cut = atEnd ? 0 : Utf8CutTail(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    std::string nextHeld(raw.substr(raw.size() - cut));
    AppendFoldedText(raw.substr(0, raw.size() - cut), fold, window_);
    held.swap(nextHeld);

    const char* w = window_.data();
    const size_t wlen = window_.size();
    // Hits that begin within the carried bytes were decided in the window before.
    size_t from = firstWindow ? 0 : std::min(kContext + 1, wlen);
    while (from + m <= wlen) {
      const void* hit = memmem(w + from, wlen - from, needle.data(), m);
      if (!hit) break;
      const size_t p = size_t(static_cast<const char*>(hit) - w);
      if (!words) return true;
      if (!atEnd && p + m + kContext > wlen) break;  // found again, with what follows, in the next window
      const bool leftOk = p == 0 ? firstWindow : !IsWordCodePoint(CharBefore(w, wlen, p, 0));
      const bool rightOk = p + m == wlen || !IsWordCodePoint(CharAt(w, wlen, p + m));
      if (leftOk && rightOk) return true;
      from = p + 1;
    }
    if (atEnd || options_.Cancelled()) return false;

    const size_t keep = std::min(carryLen, wlen);
    std::memmove(window_.data(), window_.data() + wlen - keep, keep);
    window_.resize(keep);
    firstWindow = false;
    offset += chunkLen;
    readBuf.resize(size_t(std::min<int64_t>(kChunk, size - offset)));
    const int64_t got = PreadAll(fd, readBuf.data(), int64_t(readBuf.size()), offset);
    if (got <= 0) return false;  // a read error, or the file shrank: what is left was searched
    chunk = readBuf.data();
    chunkLen = got;
  }
}

bool TContentMatcher::SearchLines(int fd, int64_t size, bool utf8, int64_t start, const std::string& path) {
  // Lines are split on the raw block: neither decoding makes or removes a CR or LF, so the lines
  // are the same; each line is decoded only when it holds a byte above 0x7F.
  TBlockSimulator blocks(fd, size, start);
  std::string block, decoded;
  TLineMatcher& matcher = line_;
  matcher.ResetFailure();  // the engine's first failure belongs to one file
  while (!options_.Cancelled() && blocks.Next(block)) {
    bool found = !ForEachLineX(block, [&](std::string_view line) {
      bool ascii = true;
      for (unsigned char c : line)
        if (c >= 0x80) {
          ascii = false;
          break;
        }
      if (ascii) return !matcher.Matches(line) && matcher.Failure().empty();
      decoded = utf8 ? DecodeUtf8Lossy(line) : Cp1252ToUtf8(line);
      return !matcher.Matches(decoded) && matcher.Failure().empty();
    });
    if (!matcher.Failure().empty()) {
      problem_ = RegexFailureMessage(options_, matcher.Failure(), path);
      return false;
    }
    if (found) return true;
  }
  return false;
}

}  // namespace lodexa
