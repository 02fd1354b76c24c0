#include "contents/binary_search.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LODEXA_X86 1
#endif

#include "base/pread_all.h"
#include "base/text.h"
#include "contents/stream_lines.h"
#include "contents/text_lines.h"
#include "platform/cp1252.h"

namespace lodexa {

namespace {

constexpr int64_t kLargeRead = 1 << 20;
// What one read of the binary line reader asks for.
constexpr int64_t kLineRead = kStreamCapacity - 1;

// How common each byte value is in executables and libraries (log scale, 255 = the most common,
// NUL): counted over the programs of a Linux system. The scan anchors on the needle's rarest bytes.
constexpr unsigned char kCommonness[256] = {
    255, 215, 203, 199, 201, 199, 188, 190, 209, 184, 192, 187, 186, 187, 204, 217, 204, 185, 184, 177,
    183, 186, 174, 175, 198, 173, 172, 172, 178, 175, 175, 198, 214, 173, 177, 175, 218, 188, 169, 174,
    195, 187, 173, 175, 180, 189, 188, 176, 195, 201, 179, 175, 180, 187, 174, 174, 191, 193, 178, 179,
    182, 189, 170, 172, 196, 210, 193, 189, 208, 201, 182, 183, 232, 204, 175, 177, 209, 192, 182, 180,
    194, 171, 180, 192, 195, 189, 178, 177, 183, 170, 173, 186, 186, 188, 175, 196, 185, 200, 183, 198,
    199, 207, 202, 186, 192, 200, 170, 178, 196, 189, 200, 200, 197, 167, 201, 201, 211, 199, 182, 180,
    188, 181, 170, 176, 191, 180, 175, 176, 195, 180, 171, 207, 204, 206, 177, 172, 185, 222, 167, 217,
    178, 212, 172, 171, 190, 164, 164, 168, 177, 171, 164, 164, 177, 163, 162, 163, 169, 166, 162, 163,
    180, 161, 162, 164, 172, 167, 163, 163, 176, 163, 165, 165, 169, 165, 161, 165, 179, 164, 163, 163,
    173, 169, 183, 171, 182, 174, 183, 169, 179, 175, 185, 182, 204, 187, 181, 195, 185, 181, 187, 198,
    181, 180, 170, 166, 169, 167, 169, 168, 188, 172, 184, 171, 170, 171, 170, 169, 184, 173, 171, 179,
    169, 172, 176, 188, 188, 172, 177, 169, 176, 173, 178, 181, 214, 199, 177, 189, 183, 180, 182, 189,
    189, 173, 179, 180, 177, 176, 189, 184, 195, 181, 185, 186, 185, 188, 196, 230};

inline bool IsLineBreakByte(unsigned char c) { return c >= 1 && c <= 31; }

// Index of the last byte 1..31 in s[from, to), or -1.
ptrdiff_t LastLineBreak(const unsigned char* s, size_t from, size_t to) {
  size_t i = to;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1), top = _mm_set1_epi8(30);
  while (i >= from + 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 16));
    const __m128i x = _mm_sub_epi8(v, one);  // 1..31 become 0..30, NUL becomes 255
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, top), x));
    if (mask) return ptrdiff_t(i - 16 + size_t(31 - __builtin_clz(unsigned(mask))));
    i -= 16;
  }
#endif
  while (i > from) {
    --i;
    if (IsLineBreakByte(s[i])) return ptrdiff_t(i);
  }
  return -1;
}

// The first i < n where s[i] is a or b and s[i + d] is c or e; n when none. s[0, n + d) is
// readable.
size_t FindPairPortable(const char* s, size_t n, size_t d, char a, char b, char c, char e) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), ve = _mm_set1_epi8(e);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + d));
    const __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                      _mm_or_si128(_mm_cmpeq_epi8(y, vc), _mm_cmpeq_epi8(y, ve)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; i < n; ++i)
    if ((s[i] == a || s[i] == b) && (s[i + d] == c || s[i + d] == e)) return i;
  return n;
}

#if defined(LODEXA_X86)
__attribute__((target("avx2"))) size_t FindPairAvx2(const char* s, size_t n, size_t d, char a, char b, char c,
                                                    char e) {
  size_t i = 0;
  const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b), vc = _mm256_set1_epi8(c),
                ve = _mm256_set1_epi8(e);
  // Two blocks of 32 per step: the common case is a long stretch without any candidate.
  for (; i + 64 <= n; i += 64) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + d));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32 + d));
    const __m256i h0 =
        _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x0, va), _mm256_cmpeq_epi8(x0, vb)),
                         _mm256_or_si256(_mm256_cmpeq_epi8(y0, vc), _mm256_cmpeq_epi8(y0, ve)));
    const __m256i h1 =
        _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x1, va), _mm256_cmpeq_epi8(x1, vb)),
                         _mm256_or_si256(_mm256_cmpeq_epi8(y1, vc), _mm256_cmpeq_epi8(y1, ve)));
    if (_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) continue;
    const unsigned m0 = unsigned(_mm256_movemask_epi8(h0));
    if (m0) return i + size_t(__builtin_ctz(m0));
    return i + 32 + size_t(__builtin_ctz(unsigned(_mm256_movemask_epi8(h1))));
  }
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + d));
    const __m256i h = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(x, vb)),
                                       _mm256_or_si256(_mm256_cmpeq_epi8(y, vc), _mm256_cmpeq_epi8(y, ve)));
    const unsigned mask = unsigned(_mm256_movemask_epi8(h));
    if (mask) return i + size_t(__builtin_ctz(mask));
  }
  for (; i < n; ++i)
    if ((s[i] == a || s[i] == b) && (s[i + d] == c || s[i + d] == e)) return i;
  return n;
}

// Static initialisers may run before the library's own look at the processor: ask for it first.
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

size_t FindBytePair(const char* s, size_t n, size_t d, char a, char b, char c, char e, bool wide) {
#if defined(LODEXA_X86)
  if (wide && kHaveAvx2) return FindPairAvx2(s, n, d, a, b, c, e);
#endif
  return FindPairPortable(s, n, d, a, b, c, e);
}

TBinaryTextSearch::TBinaryTextSearch(const std::string& utf8Text, bool caseSensitive) {
  // As SearchTextInFile_Binary turns the text into bytes: decoded, then Windows-1252.
  const bool representable = Utf8ToCp1252(DecodeUtf8Lossy(utf8Text), needle_);
  if (!caseSensitive) LowerAsciiInPlace(needle_);
  impossible_ = !representable || needle_.empty();
  for (unsigned char c : needle_)
    if (c < 32) impossible_ = true;  // a line never holds a byte below 32

  for (int c = 0; c < 256; ++c) {
    unsigned char t = static_cast<unsigned char>(c);
    if (c == 0)
      t = '.';
    else if (c < 32)
      t = '\r';
    else if (!caseSensitive && c >= 'A' && c <= 'Z')
      t = static_cast<unsigned char>(c + 32);
    table_[c] = t;
  }
  if (impossible_) return;

  // Each needle byte stands for one or two file bytes (itself; NUL for "."; the capital of a
  // letter without case). Anchor on the two rarest positions.
  struct Anchor {
    char A = 0, B = 0;
    int Score = 1 << 30;
    size_t At = 0;
  };
  Anchor best, second;
  for (size_t i = 0; i < needle_.size(); ++i) {
    Anchor x;
    x.At = i;
    int count = 0;
    for (int c = 0; c < 256; ++c)
      if (table_[c] == static_cast<unsigned char>(needle_[i])) {
        (count == 0 ? x.A : x.B) = char(c);
        x.Score = count == 0 ? kCommonness[c] : std::max(x.Score, int(kCommonness[c])) + 4;
        ++count;
      }
    if (count == 1) x.B = x.A;
    if (x.Score < best.Score) {
      second = best;
      best = x;
    } else if (x.Score < second.Score) {
      second = x;
    }
  }
  if (needle_.size() == 1) second = best;
  const Anchor& lo = best.At <= second.At ? best : second;
  const Anchor& hi = best.At <= second.At ? second : best;
  lo_ = lo.At;
  d_ = hi.At - lo.At;
  loA_ = lo.A, loB_ = lo.B, hiA_ = hi.A, hiB_ = hi.B;
}

size_t TBinaryTextSearch::NextCandidate(const char* base, size_t from, size_t last) const {
  const size_t n = last + 1 - from;
  const size_t i = FindBytePair(base + from + lo_, n, d_, loA_, loB_, hiA_, hiB_);
  return i == n ? SIZE_MAX : from + i;
}

bool TBinaryTextSearch::Verify(const unsigned char* at) const {
  const size_t m = needle_.size();
  for (size_t i = 0; i < m; ++i)
    if (table_[at[i]] != static_cast<unsigned char>(needle_[i])) return false;
  return true;
}

// The reader's blocks, worked out: a hit never holds a byte 1..31, so it lies in one run of other
// bytes, and blocks that end right after such a byte never cut it. A read without any such byte is
// cut at its end instead. Every read that first reaches into a run of 4,095 bytes or more started
// right after the byte 1..31 before the run (or at the file's start): none comes later, and the
// read cannot reach past the run. The reads inside a run therefore start at its start and every
// 4,095 bytes after it, and a hit is cut exactly when it crosses one of those places.
bool TBinaryTextSearch::Search(int fd, int64_t size, const char* first, int64_t firstLen,
                               const std::atomic<bool>* cancel) {
  if (impossible_ || size <= 0) return false;
  const size_t m = needle_.size();
  const char* base = first;
  size_t wlen = size_t(std::clamp<int64_t>(firstLen, 0, size));
  int64_t winStart = 0;          // file offset of base[0]
  int64_t next = int64_t(wlen);  // file offset of the next read
  bool atEnd = next >= size || firstLen <= 0;
  // The run that base[known] belongs to starts at file offset `knownRun`.
  size_t known = 0;
  int64_t knownRun = 0;
  for (;;) {
    const auto* u = reinterpret_cast<const unsigned char*>(base);
    if (wlen >= m) {
      const size_t last = wlen - m;
      size_t from = 0;
      while (from <= last) {
        const size_t p = NextCandidate(base, from, last);
        if (p == SIZE_MAX) break;
        if (Verify(u + p)) {
          const ptrdiff_t q = LastLineBreak(u, known, p);
          const int64_t run = q >= 0 ? winStart + q + 1 : knownRun;
          known = p;
          knownRun = run;
          const int64_t at = winStart + int64_t(p) - run;
          if (at / kLineRead == (at + int64_t(m) - 1) / kLineRead) return true;
        }
        from = p + 1;
      }
    }
    if (atEnd) return false;
    if (cancel && cancel->load(std::memory_order_relaxed)) return false;

    // Hits that start in the last m - 1 bytes need the next read: those bytes are carried over.
    const size_t keep = std::min(m - 1, wlen);
    const size_t shift = wlen - keep;
    if (known < shift) {
      const ptrdiff_t q = LastLineBreak(u, known, shift);
      if (q >= 0) knownRun = winStart + q + 1;
      known = 0;
    } else {
      known -= shift;
    }
    winStart += int64_t(shift);
    const int64_t want = std::min(kLargeRead, size - next);
    if (window_.size() < keep + size_t(want)) window_.resize(keep + size_t(want));
    char* w = window_.data();
    if (keep > 0) std::memmove(w, base + shift, keep);
    const int64_t got = PreadAll(fd, w + keep, want, next);
    // A read error, or the file ended early: what was read has been searched. The line reader
    // gives no answer after a read error either.
    if (got <= 0) return false;
    next += got;
    atEnd = next >= size || got < want;
    base = w;
    wlen = keep + size_t(got);
  }
}

}  // namespace lodexa
