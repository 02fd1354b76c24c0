// Searching a binary file for a plain text at the speed of large reads, with the answers of the
// binary line reader (TBinaryStreamLN read 4,095 bytes at a time, NUL shown as ".", every other
// byte below 32 a line break, a block cut after its last such byte or, when a read holds none,
// at the read's end).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lodexa {

// The first i < n where s[i] is a or b and s[i + d] is c or e; n when none. s[0, n + d) must be
// readable. `wide`: with AVX2 when the processor has it (else SSE2).
size_t FindBytePair(const char* s, size_t n, size_t d, char a, char b, char c, char e, bool wide = true);

class TBinaryTextSearch {
 public:
  // The text as typed (UTF-8, malformed bytes read as U+FFFD). It is looked for as its
  // Windows-1252 bytes; without case only the ASCII letters fold.
  TBinaryTextSearch(const std::string& utf8Text, bool caseSensitive);

  // False when no binary file can ever hold the text: empty, a character Windows-1252 has no
  // byte for, or a byte below 32 (those are line breaks).
  bool Possible() const { return !impossible_; }

  // Whether the file holds the text within one line of one block of the binary reader. `first`
  // holds the file's first `firstLen` bytes (from offset 0), read by the caller; the rest is read
  // from `fd` up to `size` bytes in all. A read error, a cancel (looked at between reads) or a
  // file that ends early ends the search: false unless the text was found before.
  bool Search(int fd, int64_t size, const char* first, int64_t firstLen, const std::atomic<bool>* cancel);

  // The pattern's bytes as lines hold them (lower-cased without case).
  const std::string& Needle() const { return needle_; }

 private:
  // The first candidate start in [from, last] of `base` whose two anchor bytes are right, or
  // SIZE_MAX; `last` + needle length <= the window's length.
  size_t NextCandidate(const char* base, size_t from, size_t last) const;
  bool Verify(const unsigned char* at) const;

  std::string needle_;
  bool impossible_ = false;
  unsigned char table_[256] = {};  // a file byte as a line shows it, folded without case
  // The scan's anchors: needle positions lo_ and lo_ + d_, each with its one or two originals.
  size_t lo_ = 0, d_ = 0;
  char loA_ = 0, loB_ = 0, hiA_ = 0, hiB_ = 0;
  std::vector<char> window_;  // the carried tail of one read followed by the next read
};

}  // namespace lodexa
