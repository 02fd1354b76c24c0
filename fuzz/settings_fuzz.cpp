// Fuzz target for the settings reader: arbitrary bytes read as the settings file. Reading never
// fails; the settings read, written and read again are the same settings; the text written is read
// without a problem; the directory groups survive being split for editing and joined again.
//
// Build: CC=clang CXX=clang++ cmake -DLODEXA_FUZZ=ON ...; run for example
//   settings_fuzz -max_len=20000 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TAppSettings s;
  std::vector<std::string> bad;
  ParseAppSettings(text, s, bad);
  if (s.ThumbHeight < kMinThumbHeight || s.ThumbHeight > kMaxThumbHeight) std::abort();
  if (s.DirectorySorting < 0 || s.DirectorySorting > 2 || s.DirectorySorting2 < 0 || s.DirectorySorting2 > 1)
    std::abort();
  const std::string written = AppSettingsText(s);
  TAppSettings again;
  std::vector<std::string> badAgain;
  if (ParseAppSettings(written, again, badAgain) != int(kAppSettingsKeys.size()) || !badAgain.empty()) std::abort();
  if (AppSettingsText(again) != written) std::abort();
  for (const TDirectoryGroup& g : s.DirectoryGroups) {
    std::string editor;
    for (const std::string& line : SplitGroupPaths(g.Paths)) editor += line + "\n";
    const std::string joined = JoinGroupPaths(editor);
    // A second round changes nothing more.
    std::string editor2;
    for (const std::string& line : SplitGroupPaths(joined)) editor2 += line + "\n";
    if (JoinGroupPaths(editor2) != joined) std::abort();
  }
  DirectoryGroupMenuNames(s.DirectoryGroups);
  NextGroupId(s.DirectoryGroups);
  return 0;
}
