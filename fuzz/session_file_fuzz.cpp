// Fuzz target for the session file reader: arbitrary bytes read as a session file. Reading never
// fails; what was read, written again and read back, gives the same sections and values; the
// form position parses whatever its section holds.
//
// Build: CC=clang CXX=clang++ cmake -DLODEXA_FUZZ=ON ...; run for example
//   session_file_fuzz -max_len=20000 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = ParseSessionText(text);
  std::vector<std::pair<std::string, std::string>> sections;
  for (const auto& [name, value] : read) {
    // A name with a line break or a "]" cannot be written as a header line.
    if (name.find_first_of("\r\n]") != std::string::npos) continue;
    sections.emplace_back(name, value);
  }
  const std::string written = SessionFileText(sections);
  const auto again = ParseSessionText(written);
  for (const auto& [name, value] : sections) {
    auto it = again.find(name);
    if (it == again.end() || it->second != value) std::abort();
  }
  if (!SessionTextsEqual(written, SessionFileText(sections))) std::abort();
  TFormPosition p;
  if (auto it = read.find(std::string(kFormPositionSection)); it != read.end()) ParseFormPosition(it->second, p);
  return 0;
}
