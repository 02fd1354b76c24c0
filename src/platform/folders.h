// Where the program keeps its own files.
#pragma once

#include <string>

namespace lodexa {

// $XDG_CONFIG_HOME/lodexa (default ~/.config/lodexa), created on demand (0700). With a file named
// "noinstall" beside the executable, the executable's folder (portable mode).
std::string AppSettingsPath();
std::string InSettings(const std::string& name);
// $XDG_RUNTIME_DIR or /tmp, subfolder lodexa-<uid>, mode 0700, created on demand.
std::string TempFolder();
std::string InTemp(const std::string& name);
// $XDG_CACHE_HOME/lodexa (default ~/.cache/lodexa).
std::string CacheFolder();

// Creates a folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
bool DirectoryExists(const std::string& path);  // links followed
bool FileExists(const std::string& path);       // a regular (or other non-directory) file

}  // namespace lodexa
