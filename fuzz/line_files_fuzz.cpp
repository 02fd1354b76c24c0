// Fuzz target for the line-file reader: arbitrary bytes as a file read by LoadLinesFromFile (every
// container: plain text in its encodings, whole-file zlib, extended volume), by the streaming
// reader stopped early, and for an extended volume's header. Lines never hold a line break and
// are never longer than the limit; the field escape round-trips every line.
//
// Build: CC=clang CXX=clang++ cmake -DLODEXA_FUZZ=ON ...; run for example
//   line_files_fuzz -max_len=100000 -timeout=20 CORPUS_DIR
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/line_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  static const std::string file = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/lodexa-fuzz-lines-" + std::to_string(getpid());
  }();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::vector<std::string> lines;
  TLoadLinesResult r = LoadLinesFromFile(file, lines);
  if (!r.Ok && (r.Error.empty() || !lines.empty())) __builtin_trap();
  for (const std::string& l : lines) {
    if (l.size() > kMaxLineBytes || l.find('\n') != std::string::npos || l.find('\r') != std::string::npos)
      __builtin_trap();
    const std::string e = EscapeField(l);
    if (!IsValidUtf8(e) || UnescapeField(e) != l) __builtin_trap();
  }
  size_t n = 0;
  TLineFileKind kind;
  ForEachLineInFile(file, [&n](std::string_view) { return ++n < 3; }, &kind);
  if (r.Ok && n > lines.size()) __builtin_trap();
  ExtendedVolume_ReadHeader(file);
  return 0;
}
