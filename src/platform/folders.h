// Where the program keeps its own files.
#pragma once

#include <string>

namespace lodexa {

// $XDG_CONFIG_HOME/lodexa (default ~/.config/lodexa), created on demand (0700). With a file named
// "noinstall" beside the executable, the executable's folder (portable mode).
std::string AppSettingsPath();
// The same with the executable's folder given; AppSettingsPath() passes ExecutableFolder().
std::string AppSettingsPathFor(const std::string& exeFolder);
// The switch "noinstall": from now on the executable's folder holds the settings (portable use),
// as with the "noinstall" file.
void UsePortableSettings(bool on);
std::string InSettings(const std::string& name);
// The folder of /proc/self/exe; empty when it cannot be read.
std::string ExecutableFolder();
// $XDG_RUNTIME_DIR or /tmp, subfolder lodexa-<uid>, mode 0700, created on demand. When that name is
// taken by a link or by a folder of another user, a fresh private folder (lodexa-<uid>-XXXXXX) is
// made instead and reused for the rest of the process.
std::string TempFolder();
std::string InTemp(const std::string& name);
// $XDG_CACHE_HOME/lodexa (default ~/.cache/lodexa), created on demand (0700).
std::string CacheFolder();

// Creates a folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// The same, missing folders made with the given mode (before the umask).
bool ForceDirectories(const std::string& path, unsigned mode);
bool DirectoryExists(const std::string& path);  // links followed
bool FileExists(const std::string& path);       // a regular (or other non-directory) file

}  // namespace lodexa
