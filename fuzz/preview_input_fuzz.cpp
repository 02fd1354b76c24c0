// Fuzz target for the contents preview: arbitrary bytes as the file whose matching lines are shown.
// The first input byte chooses the options, the bytes up to the first 00 byte (at most 16) are
// the text searched for, the rest is the file. The page is built and written; it must be a
// complete UTF-8 page with its mark whenever it was written, and nothing may crash or hang.
//
// Build: CC=clang CXX=clang++ cmake -DLODEXA_FUZZ=ON ...; run for example
//   preview_input_fuzz -max_len=100000 CORPUS_DIR
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "contents/preview_html.h"

namespace {

std::string Scratch(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/lodexa-fuzz-" + std::to_string(getpid()) + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  if (size < 2) return 0;
  static const std::string file = Scratch("-preview.txt");
  static const std::string page = Scratch("-preview.html");
  const uint8_t flags = data[0];
  size_t textEnd = 1;
  while (textEnd < size && textEnd < 17 && data[textEnd] != 0) ++textEnd;
  TPreviewSettings settings;
  settings.Text.assign(reinterpret_cast<const char*>(data + 1), textEnd - 1);
  settings.RegularExpression = flags & 1;
  settings.CaseSensitive = flags & 2;
  settings.WholeWords = flags & 4;
  settings.SearchBinary = flags & 8;
  settings.Options.ShowAllLines = flags & 16;
  settings.Options.ShowPrevNextLine = flags & 32;
  settings.Options.ShowLineNumber = flags & 64;
  settings.Options.ShowFilename = flags & 128;
  settings.AliasesSetting = "a>>>b\r\n<>>>&";

  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  const size_t body = textEnd < size ? textEnd + 1 : size;
  if (body < size) std::fwrite(data + body, 1, size - body, f);
  std::fclose(f);

  ::unlink(page.c_str());
  TPreviewHost host;
  const TPreviewResult r = BuildContentsPreview({file}, settings, host, page);
  if (r.Written) {
    FILE* p = std::fopen(page.c_str(), "rb");
    if (!p) std::abort();
    unsigned char bom[3] = {0, 0, 0};
    const size_t got = std::fread(bom, 1, 3, p);
    std::fclose(p);
    if (got != 3 || bom[0] != 0xEF || bom[1] != 0xBB || bom[2] != 0xBF) std::abort();
  }
  return 0;
}
