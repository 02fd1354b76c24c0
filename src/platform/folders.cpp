/*
 * Works out where the program's settings, cache and temporary files go and creates those folders
 * when asked for them. Base folders come from environment variables, with the home folder or /tmp
 * as fallback, and the program's own subfolder name is appended. Settings may instead live beside
 * the executable, chosen by a process-wide switch or a marker file. Paths are worked out again on
 * each call; what persists in the process is that switch and the name of a substitute temporary
 * folder.
 */
#include "platform/folders.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace lodexa {

namespace {

constexpr const char* kAppFolder = "lodexa";

// Keeps a lone "/" intact: "/a//" becomes "/a", while "/" and "" come back unchanged.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable that names an absolute path; relative ones are ignored as the base-directory
// conventions demand.
bool AbsoluteEnv(const char* name, std::string& out) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return false;
  out = WithoutTrailingSlashes(v);
  return true;
}

std::string HomeFolder() {
  std::string home;
  if (AbsoluteEnv("HOME", home)) return home;
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A missing entry also returns 0, with found left null, so both are tested. The strings in pw
  // point into buf, so pw_dir has to be copied before buf goes away.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return WithoutTrailingSlashes(found->pw_dir);
  }
  return "/tmp";
}

std::string UnderBase(const char* envName, const char* homeRelative) {
  std::string base;
  if (!AbsoluteEnv(envName, base)) base = HomeFolder() + homeRelative;
  // With the base "/" the slash added below would be doubled; clearing it gives "/lodexa".
  if (base == "/") base.clear();
  return base + "/" + kAppFolder;
}

// A folder we may trust for private files: a real directory (not a link) that we own.
// Group and other permissions are taken away if present.
bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder fails the directory test that follows.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink cuts a long path silently and adds no terminator. A completely filled buffer may
    // therefore hold a truncated path, so it is doubled and read again.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return std::string();
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    buf.resize(buf.size() * 2);
  }
}

bool ForceDirectories(const std::string& path, unsigned mode) {
  const std::string target = WithoutTrailingSlashes(path);
  if (target.empty()) return false;
  if (DirectoryExists(target)) return true;
  // Each prefix ending before a '/', then the whole path.
  for (size_t pos = target.find('/', 1);; pos = target.find('/', pos + 1)) {
    const std::string part = pos == std::string::npos ? target : target.substr(0, pos);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (pos == std::string::npos) break;
  }
  // EEXIST is tolerated above even when the existing name is a plain file, so the final test
  // decides.
  return DirectoryExists(target);
}

bool ForceDirectories(const std::string& path) { return ForceDirectories(path, 0777); }

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {
std::atomic<bool> gPortableSettings{false};
}  // namespace

void UsePortableSettings(bool on) { gPortableSettings = on; }

std::string AppSettingsPathFor(const std::string& exeFolder) {
  if (!exeFolder.empty()) {
    const std::string folder = WithoutTrailingSlashes(exeFolder);
    if (gPortableSettings || FileExists((folder == "/" ? std::string() : folder) + "/noinstall")) return folder;
  }
  const std::string path = UnderBase("XDG_CONFIG_HOME", "/.config");
  ForceDirectories(path, 0700);
  return path;
}

std::string AppSettingsPath() { return AppSettingsPathFor(ExecutableFolder()); }

std::string InSettings(const std::string& name) { return AppSettingsPath() + "/" + name; }

std::string TempFolder() {
  std::string base;
  if (!AbsoluteEnv("XDG_RUNTIME_DIR", base) || !DirectoryExists(base)) base = "/tmp";
  if (base == "/") base.clear();
  const std::string preferred = base + "/lodexa-" + std::to_string(geteuid());

  // errno counts only when mkdir fails. An existing name is accepted only after the ownership
  // check, which also tightens its mode.
  if ((mkdir(preferred.c_str(), 0700) == 0 || errno == EEXIST) && IsOwnPrivateFolder(preferred)) {
    return preferred;
  }

  // Someone else holds the name (or it is a link): use a fresh folder of our own instead, and keep
  // using it for as long as the preferred name stays unusable.
  static std::mutex mutex;
  static std::string lastPreferred, fallback;
  std::lock_guard<std::mutex> lock(mutex);
  // lastPreferred starts empty and so never matches at first. A changed base folder also fails the
  // match and leads to a new fallback.
  if (lastPreferred == preferred && IsOwnPrivateFolder(fallback)) return fallback;
  std::string tmpl = preferred + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
  if (!mkdtemp(tmpl.data())) return base.empty() ? "/" : base;
  lastPreferred = preferred;
  fallback = tmpl;
  return fallback;
}

std::string InTemp(const std::string& name) { return TempFolder() + "/" + name; }

std::string CacheFolder() {
  const std::string path = UnderBase("XDG_CACHE_HOME", "/.cache");
  ForceDirectories(path, 0700);
  return path;
}

}  // namespace lodexa
