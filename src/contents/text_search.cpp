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

TContentMatcher::TContentMatcher(const TContentsOptions& options)
    : options_(options), line_(options), buffer_(new char[kChunk]) {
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
  utf8Needle_ = options.CaseSensitive ? text_ : LowerAscii(text_);
  if (options.Regex) requiredLiteral_ = RequiredLiteral(text_, !options.CaseSensitive);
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
  if (size == 0) return TFileCheck::NoMatch;

  int64_t got = PreadAll(fd, buffer_.get(), std::min<int64_t>(size, kChunk), 0);
  if (got < 0) return TFileCheck::NoMatch;
  return CheckPrefix(fd, path, size, got);
}

TFileCheck TContentMatcher::CheckOpenSeen(int fd, const std::string& path, int64_t sizeSeen, int64_t& size) {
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

  if (type == kFileTypeBinary) {
    if (!options_.SearchBinary) return TFileCheck::SkippedBinary;
    return SearchTextInFile_Binary(path, options_) ? TFileCheck::Match : TFileCheck::NoMatch;
  }
  if (type == kFileTypeUtf16 || size > kLongestExactFile)
    return SearchTextInFile_AnsiAndUnicode(path, options_) ? TFileCheck::Match : TFileCheck::NoMatch;

  bool utf8 = type == kFileTypeUtf8;
  if (options_.Regex) {
    // A file without the text every match contains cannot match: skip its lines.
    if (!requiredLiteral_.empty() &&
        !SearchPlain(fd, size, buffer_.get(), got, utf8 ? 3 : 0, requiredLiteral_, false, !options_.CaseSensitive, false))
      return TFileCheck::NoMatch;
    return SearchLines(fd, size, utf8) ? TFileCheck::Match : TFileCheck::NoMatch;
  }
  if (hasLineBreak_) return TFileCheck::NoMatch;
  if (options_.WholeWords && !wordsOk_) return TFileCheck::NoMatch;
  if (utf8 && (utf8NeedsLines_ || (options_.WholeWords && hasSpace_)))
    return SearchLines(fd, size, utf8) ? TFileCheck::Match : TFileCheck::NoMatch;

  if (!utf8 && !ansiRepresentable_) return TFileCheck::NoMatch;
  const std::string& needle = utf8 ? utf8Needle_ : ansiNeedle_;
  return SearchPlain(fd, size, buffer_.get(), got, utf8 ? 3 : 0, needle, options_.WholeWords, !options_.CaseSensitive,
                     hasSpace_)
             ? TFileCheck::Match
             : TFileCheck::NoMatch;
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
                                                             bool nulAsSpace) {
  for (const auto& p : plans_)
    if (p->Words == words && p->Fold == fold && p->NulAsSpace == nulAsSpace && p->Needle == needle) return *p;
  auto plan = std::make_unique<TPlainPlan>();
  TPlainPlan& pl = *plan;
  pl.Needle = needle;
  pl.Words = words;
  pl.Fold = fold;
  pl.NulAsSpace = nulAsSpace;
  unsigned char* table = pl.Table;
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
                                  const std::string& needle, bool words, bool fold, bool nulAsSpace) {
  const TPlainPlan& plan = PlanFor(needle, words, fold, nulAsSpace);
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
    if (atEnd) return false;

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

bool TContentMatcher::SearchLines(int fd, int64_t size, bool utf8) {
  // Lines are split on the raw block: neither decoding makes or removes a CR or LF, so the lines
  // are the same; each line is decoded only when it holds a byte above 0x7F.
  TBlockSimulator blocks(fd, size, utf8);
  std::string block, decoded;
  while (blocks.Next(block)) {
    bool found = !ForEachLineX(block, [&](std::string_view line) {
      bool ascii = true;
      for (unsigned char c : line)
        if (c >= 0x80) {
          ascii = false;
          break;
        }
      if (ascii) return !line_.Matches(line);
      decoded = utf8 ? DecodeUtf8Lossy(line) : Cp1252ToUtf8(line);
      return !line_.Matches(decoded);
    });
    if (found) return true;
  }
  return false;
}

}  // namespace lodexa
