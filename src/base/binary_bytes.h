// Whether bytes look like a binary file rather than text: the test behind the contents search's
// file kinds and the catalog loader's container detection.
#pragma once

#include <cstdint>

namespace lodexa {

// "MZ" at the start; else NUL, TAB, LF and CR ignored, the fourth other byte below 32 decides at
// once, and otherwise the bytes below 32 and above 240 must make more than 40 % of `count`.
bool BufferIsBinary(const unsigned char* bytes, int64_t count);

// The same with the byte-order marks first: FF FE is text, "MZ" and FE FF are binary.
bool LooksLikeBinaryFile(const unsigned char* bytes, int64_t count);

}  // namespace lodexa
