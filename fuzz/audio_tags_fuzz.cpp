// Fuzz target for the tag readers: arbitrary bytes read as a file with an ID3v2 tag, with an ID3v1
// tag and Lyrics3 fields, and as an ASF (WMA) header. Nothing may crash, hang or read outside the
// bytes whatever they hold.
//
// Build: configure with CC=clang CXX=clang++ -DLODEXA_FUZZ=ON -DLODEXA_TESTS=OFF -DLODEXA_GUI=OFF and
// build the target audio_tags_fuzz; run for example: audio_tags_fuzz -max_len=65536 -timeout=10 CORPUS_DIR
#include <cstddef>
#include <cstdint>

#include "contents/extract_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lodexa::TMemorySource bytes(data, size);
  lodexa::Id3v2Text(bytes, ".mp3");
  lodexa::Id3v1Text(bytes, ".mp3");
  lodexa::AsfText(bytes, ".wma");
  return 0;
}
