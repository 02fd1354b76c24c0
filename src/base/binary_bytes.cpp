/*
 * Judges a buffer by its byte values in one pass, stopping early once the answer is certain.
 * LooksLikeBinaryFile settles the leading marks and leaves the rest to BufferIsBinary, whose byte
 * loop finishes what the SSE2 blocks leave over, on the same counters.
 */
#include "base/binary_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lodexa {

bool BufferIsBinary(const unsigned char* b, int64_t count) {
  if (count >= 2 && b[0] == 'M' && b[1] == 'Z') return true;
  int64_t suspicious = 0, controls = 0;
  int64_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: control bytes (below 32 but NUL, TAB, LF, CR) and bytes above 240.
  const __m128i c31 = _mm_set1_epi8(31), c241 = _mm_set1_epi8(char(241));
  const __m128i c0 = _mm_setzero_si128(), c9 = _mm_set1_epi8(9), c10 = _mm_set1_epi8(10), c13 = _mm_set1_epi8(13);
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // The minimum with 31 equals the byte exactly when it is at most 31; SSE2 orders bytes only as
    // signed values.
    const __m128i below32 = _mm_cmpeq_epi8(_mm_min_epu8(v, c31), v);
    const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c9)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, c10), _mm_cmpeq_epi8(v, c13)));
    const int control = _mm_movemask_epi8(_mm_andnot_si128(allowed, below32));
    const int high = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, c241), v));
    if ((control | high) == 0) continue;  // plain text: nothing to count
    controls += __builtin_popcount(unsigned(control));
    // The fourth control byte decides, wherever it lies.
    if (controls >= 4) return true;
    suspicious += __builtin_popcount(unsigned(control)) + __builtin_popcount(unsigned(high));
  }
#endif
  for (; i < count; ++i) {
    unsigned char c = b[i];
    if (c == 0 || c == 9 || c == 10 || c == 13) continue;
    if (c < 32) {
      ++suspicious;
      if (++controls >= 4) return true;
    } else if (c > 240) {
      ++suspicious;
    }
  }
  if (count <= 0) return false;
  // Ignored bytes still count in the total. Of 10 bytes, 4 suspicious ones give 0.4, which is
  // still text; 5 make it binary.
  return double(suspicious) / double(count) > 0.4;
}

bool LooksLikeBinaryFile(const unsigned char* b, int64_t count) {
  // Tested first because both mark bytes exceed 240: a file holding only FF FE would otherwise
  // count as wholly suspicious.
  if (count >= 2 && b[0] == 0xFF && b[1] == 0xFE) return false;
  if (count >= 2 && ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 0xFE && b[1] == 0xFF))) return true;
  return BufferIsBinary(b, count);
}

}  // namespace lodexa
