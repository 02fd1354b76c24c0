// The files of packaging/ (desktop entry, MIME definition, icons, file-manager actions) compiled
// into the program, so that it can register them for one user wherever it runs from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// The bytes of a file by its path below packaging/ ("lodexa.desktop",
// "icons/hicolor/scalable/apps/lodexa.svg"); empty when there is no such file.
std::string_view PackagedFile(std::string_view name);
// The names that begin with prefix, in a fixed order.
std::vector<std::string> PackagedFileNames(std::string_view prefix);

}  // namespace lodexa
