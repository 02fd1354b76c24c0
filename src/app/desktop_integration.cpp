/*
 * Registers the program with the user's desktop, undoes that, and reports what is in place.
 * RegisterExtensions checks the given places and hands a TRegistrar to Register or Unregister,
 * which write or delete files through it; the registrar gathers problems without stopping the run
 * and remembers the folders it made. Files are written before the desktop's update tools run, and
 * the record of created folders comes last. The status functions keep no flags: they build the
 * expected text again with the same helpers, or query the default application, and compare that
 * with what is on disk.
 */
#include "app/desktop_integration.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/packaged_files.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace lodexa {

// Extensions and type keys must stay in lower case: FileTypeIsRegistered lowers its arguments
// before comparing them with these.
const TLodexaFileType kLodexaFileTypes[2] = {
    {".lodexa", "lodexa", "Lodexa Search Parameters", "application/x-lodexa"},
    {".lodexa_catalog", "lodexa_catalog", "Lodexa Catalog", "application/x-lodexa-catalog"},
};
// Serves both as the file name under applications/ and as the value written to mimeapps.list, so
// the two cannot drift apart.
const char kDesktopEntryId[] = "lodexa.desktop";
// Also the file name of the Nautilus script, so after a change of caption, unregistering no longer
// finds a script written under the old one.
const char kSearchHereCaption[] = "Search here with Lodexa";
const char kRegisterExtensionsQuestion[] = "This will register the program extensions. Continue?";
const char kUnregisterExtensionsQuestion[] = "This will unregister the program extensions. Continue?";
const TFileManager kFileManagers[4] = {TFileManager::GnomeFiles, TFileManager::Dolphin, TFileManager::Thunar,
                                       TFileManager::Nemo};

namespace {

// Files of packaging/ and where a registration for one user puts them.
const char kPackagedDesktopEntry[] = "lodexa.desktop";
const char kPackagedMimeDefinition[] = "lodexa-mime.xml";
// The trailing slash counts: Register and Unregister cut exactly this prefix off each packaged
// name.
const char kPackagedIcons[] = "icons/hicolor/";
const char kPackagedServiceMenu[] = "file-manager/lodexa-search-here.desktop";
const char kPackagedNemoAction[] = "file-manager/lodexa-search-here.nemo_action";
// The Exec lines of the packaged files, which name the program as installed on PATH.
const char kPackagedExecOpen[] = "Exec=lodexa %f";
const char kPackagedExecNemo[] = "Exec=lodexa %F";

const char kDefaultsSection[] = "[Default Applications]";
// The mark by which ThunarActionSpan finds the action again among the user's own.
const char kThunarActionId[] = "lodexa-search-here";
// Starting point when there is no actions file yet. Unregister compares against it byte for byte
// to see that nothing but the skeleton is left.
const char kThunarSkeleton[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

std::string DesktopEntryPath(const TDesktopPlaces& p) {
  return p.DataHome + "/applications/" + kDesktopEntryId;
}
std::string MimePackagePath(const TDesktopPlaces& p) { return p.DataHome + "/mime/packages/lodexa.xml"; }
std::string NautilusScriptPath(const TDesktopPlaces& p) {
  return p.DataHome + "/nautilus/scripts/" + kSearchHereCaption;
}
std::string ServiceMenuPath(const TDesktopPlaces& p) {
  return p.DataHome + "/kio/servicemenus/lodexa-search-here.desktop";
}
std::string NemoActionPath(const TDesktopPlaces& p) {
  return p.DataHome + "/nemo/actions/lodexa-search-here.nemo_action";
}
std::string ThunarActionsPath(const TDesktopPlaces& p) { return p.ConfigHome + "/Thunar/uca.xml"; }
std::string MimeappsListPath(const TDesktopPlaces& p) { return p.ConfigHome + "/mimeapps.list"; }
// The folders registration had to create, one per line: unregistering removes them when empty.
std::string CreatedFoldersRecordPath(const TDesktopPlaces& p) {
  return p.DataHome + "/lodexa/registered-folders";
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".", so climbing from parent to parent
// comes to an end.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// When the file cannot be opened, `out` keeps its old value; Register relies on this to start from
// an empty text.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// lstat does not follow links, so a dangling symbolic link counts as present.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// An unset, empty or relative value gives the fallback; a relative folder would depend on where
// the program was started.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v && v[0] == '/' ? std::string(v) : fallback;
}

// Given a null buffer, realpath allocates the result, which is freed here. A path that cannot be
// resolved is returned as it came.
std::string CanonicalPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  free(resolved);
  return out;
}

// Resolving both sides makes a symbolic link equal to the program it points to. Two empty paths
// are not a match.
bool SameProgram(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && CanonicalPath(a) == CanonicalPath(b);
}

// A single-quoted word for a POSIX shell (and for GLib's shell-style argument parsing).
std::string ShellQuote(const std::string& s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "a\nb" gives "a\n" and "b". As the line ends stay in the pieces, joining them restores untouched
// lines byte for byte.
std::vector<std::string> SplitLinesKeepingEnds(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A line without "=" has an empty key, which matches no MIME type and no key name.
std::string LineKey(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
}

bool IsSectionHeader(const std::string& line) { return StartsWith(Trim(line), "["); }

// The registration's own files and folders, and what went wrong on the way.
class TRegistrar {
 public:
  // Folders recorded by an earlier registration are taken over first. They exist by now, so
  // EnsureFolder would not note them again and the new record would lose them.
  explicit TRegistrar(const TDesktopPlaces& places) : places_(places) {
    std::string text;
    if (ReadWholeFile(CreatedFoldersRecordPath(places_), text))
      for (const std::string& line : SplitX(text, "\n"))
        if (!line.empty()) created_.push_back(line);
  }

  TIntegrationResult Result;

  // Notes the failure and lets the caller go on, so one run can report several problems.
  void Problem(const std::string& text) {
    Result.Ok = false;
    Result.Problems.push_back(text);
  }

  // Creates the folder and its missing parents, remembering each one it made.
  bool EnsureFolder(const std::string& folder) {
    // Collected from the deepest folder upwards and then created in reverse, since mkdir makes one
    // level at a time. For /h/x/y with only /h present the list is /h/x/y, /h/x.
    std::vector<std::string> missing;
    for (std::string f = folder; !f.empty() && f != "/" && !DirectoryExists(f); f = ParentOf(f))
      missing.push_back(f);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      // EEXIST is accepted because the folder may have appeared since the check above.
      if (mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
        Problem("Could not create folder: " + *it);
        return false;
      }
      if (std::find(created_.begin(), created_.end(), *it) == created_.end()) created_.push_back(*it);
    }
    return true;
  }

  // Mode 0 leaves the permissions as the writer sets them. A folder failure has already been
  // reported by EnsureFolder, so it returns without a second problem.
  bool WriteFileAt(const std::string& path, const std::string& bytes, unsigned mode = 0) {
    if (!EnsureFolder(ParentOf(path))) return false;
    TAtomicFileWriter writer;
    if (writer.Open(path, false)) {
      writer.Write(bytes);
      if (writer.Commit()) {
        // Set on the final path, so it has to follow the commit.
        if (mode) chmod(path.c_str(), mode);
        return true;
      }
    }
    Problem("Could not write file: " + path);
    return false;
  }

  void RemoveFile(const std::string& path) {
    // A file that is already gone is no problem, which lets unregistering run twice or after a
    // partial registration.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) Problem("Could not delete file: " + path);
  }

  void SaveCreatedFolders() {
    std::string text;
    for (const std::string& f : created_) text += f + "\n";
    WriteFileAt(CreatedFoldersRecordPath(places_), text);
    // The record's own folder may just have been made: write again so that it lists it too.
    std::string now;
    for (const std::string& f : created_) now += f + "\n";
    // Example: the first write creates DataHome/lodexa, which adds that folder to created_; the
    // text then differs and is written once more.
    if (now != text) WriteFileAt(CreatedFoldersRecordPath(places_), now);
  }

  // Removes the folders registration made, deepest first, when nothing else lives in them now.
  void RemoveCreatedFolders() {
    // The record has to go before the folders, or its own folder would not be empty and would stay
    // behind.
    unlink(CreatedFoldersRecordPath(places_).c_str());
    std::vector<std::string> folders = created_;
    // A folder's path is longer than its parent's, so ordering by length puts children before
    // parents.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& f : folders) rmdir(f.c_str());  // fails, as it should, when not empty
    created_.clear();
  }

 private:
  // A reference, so the places must outlive the registrar.
  const TDesktopPlaces& places_;
  // Full paths without duplicates, from the earlier record and from this run.
  std::vector<std::string> created_;
};

std::string LaunchedDesktopText(const std::string& packagedName, const std::string& packagedExec,
                                const std::string& program, const std::string& fieldCode) {
  std::string text(PackagedFile(packagedName));
  // The search text must match the packaged Exec line exactly, otherwise the line stays as
  // packaged. With /opt/lodexa, "Exec=lodexa %f" becomes "Exec=/opt/lodexa %f".
  return ReplaceAll(text, packagedExec, "Exec=" + DesktopExecValue(program, fieldCode));
}

std::string DesktopEntryText(const TDesktopPlaces& p) {
  return LaunchedDesktopText(kPackagedDesktopEntry, kPackagedExecOpen, p.ProgramPath, "%f");
}

// The script takes the first line of the selection; when that is empty or no folder, it uses the
// working folder. FileManagerActionIsRegistered compares the whole text, so after any change here,
// scripts already in place read as unregistered until they are written again.
std::string NautilusScriptText(const TDesktopPlaces& p) {
  return "#!/bin/sh\n"
         "# Search here with Lodexa: the folder selected in GNOME Files, else the folder it shows.\n"
         "folder=$(printf '%s\\n' \"$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\" | head -n 1)\n"
         "[ -d \"$folder\" ] || folder=$(pwd)\n"
         "exec " +
         ShellQuote(p.ProgramPath) + " \"$folder\"\n";
}

// The command is quoted twice, for the shell first and for XML second: /opt/my app/lodexa becomes
// '/opt/my app/lodexa' %f, and its quotes are then stored as &apos;. The block is also what the
// status check searches for, so its layout matters down to the tabs.
std::string ThunarActionBlock(const TDesktopPlaces& p) {
  return std::string("<action>\n") + "\t<icon>lodexa</icon>\n" + "\t<name>" + kSearchHereCaption +
         "</name>\n" + "\t<submenu></submenu>\n" + "\t<unique-id>" + kThunarActionId + "</unique-id>\n" +
         "\t<command>" + XmlEscape(ShellQuote(p.ProgramPath) + " %f") + "</command>\n" +
         "\t<description>Search this folder with Lodexa</description>\n" + "\t<range></range>\n" +
         "\t<patterns>*</patterns>\n" + "\t<directories/>\n" + "</action>\n";
}

// The span of Lodexa's action in a Thunar actions file (through the line end after it); npos when
// there is none.
std::pair<size_t, size_t> ThunarActionSpan(const std::string& text) {
  size_t id = text.find(std::string("<unique-id>") + kThunarActionId + "</unique-id>");
  if (id == std::string::npos) return {std::string::npos, 0};
  // Searching backwards from the id finds the opening tag of the same action, not that of an
  // earlier one.
  size_t start = text.rfind("<action>", id);
  size_t end = text.find("</action>", id);
  // An action with a missing tag counts as none, which also ends the loop in WithoutThunarAction.
  if (start == std::string::npos || end == std::string::npos) return {std::string::npos, 0};
  // 9 is the length of "</action>".
  end += 9;
  if (end < text.size() && text[end] == '\n') ++end;
  return {start, end - start};
}

std::string WithoutThunarAction(std::string text) {
  // Repeats until no span is left, so duplicates go as well. Each pass removes at least one id, so
  // the loop ends.
  for (auto span = ThunarActionSpan(text); span.first != std::string::npos; span = ThunarActionSpan(text))
    text.erase(span.first, span.second);
  return text;
}

// Sets (entries given) or removes (entries empty: those that name Lodexa's entry) the default
// application lines of the types in a mimeapps.list text.
std::string EditDefaults(const std::string& text, bool registering) {
  // Works on whole lines with their ends, so other sections and unrelated keys pass through
  // unchanged.
  std::vector<std::string> lines = SplitLinesKeepingEnds(text);
  // Without this, a line inserted after an unterminated last line would run into it.
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
  auto isOurType = [](const std::string& key) {
    for (const TLodexaFileType& t : kLodexaFileTypes)
      if (key == t.MimeType) return true;
    return false;
  };
  // The line count stands for "section not found".
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (Trim(lines[i]) == kDefaultsSection) {
      header = i;
      break;
    }
  if (header == lines.size()) {
    if (!registering) return text;
    // The blank line sets the new section apart; unregistering takes it away again together with
    // the emptied section.
    if (!lines.empty()) lines.push_back("\n");
    lines.push_back(std::string(kDefaultsSection) + "\n");
    header = lines.size() - 1;
  }
  // One past the last line of the section: the next header or the end of the text.
  size_t end = header + 1;
  while (end < lines.size() && !IsSectionHeader(lines[end])) ++end;
  // Our lines go; when registering, others' lines for our types go too (the user chose Lodexa).
  for (size_t i = end; i-- > header + 1;) {
    std::string key = LineKey(lines[i]);
    if (!isOurType(key)) continue;
    std::string value = Trim(lines[i].substr(lines[i].find('=') + 1));
    // When unregistering, the first application listed decides: "lodexa.desktop;other.desktop"
    // goes, "other.desktop;lodexa.desktop" stays.
    if (registering || value == kDesktopEntryId || StartsWith(value, std::string(kDesktopEntryId) + ";")) {
      lines.erase(lines.begin() + long(i));
      --end;
    }
  }
  if (registering) {
    // Steps back over trailing blank lines, so the new lines join the section and the gap before
    // the next header remains.
    size_t at = end;
    while (at > header + 1 && Trim(lines[at - 1]).empty()) --at;
    for (const TLodexaFileType& t : kLodexaFileTypes)
      lines.insert(lines.begin() + long(at++), std::string(t.MimeType) + "=" + kDesktopEntryId + "\n");
  } else {
    // A section left with nothing but blank lines goes, header included. Registering on
    // "[X]\na=b\n" and then unregistering gives that text back.
    bool empty = true;
    for (size_t i = header + 1; i < end; ++i)
      if (!Trim(lines[i]).empty()) empty = false;
    if (empty) {
      lines.erase(lines.begin() + long(header), lines.begin() + long(end));
      if (header > 0 && Trim(lines[header - 1]).empty()) lines.erase(lines.begin() + long(header - 1));
    }
  }
  return Join(lines, "");
}

// The first matching line of the section decides, and of a list such as "a.desktop;b.desktop" the
// first entry is returned.
std::string DefaultFromMimeappsList(const std::string& path, const std::string& mime) {
  std::string text;
  if (!ReadWholeFile(path, text)) return "";
  bool inDefaults = false;
  for (const std::string& line : SplitX(text, "\n")) {
    if (IsSectionHeader(line))
      inDefaults = Trim(line) == kDefaultsSection;
    else if (inDefaults && LineKey(line) == mime) {
      std::string value = Trim(line.substr(line.find('=') + 1));
      return value.substr(0, value.find(';'));
    }
  }
  return "";
}

// The desktop's default application of a MIME type, as xdg-mime answers it for these places.
std::string QueryDefaultApplication(const std::string& mime, const TDesktopPlaces& p) {
  // Without the tool, the answer comes from the user's own mimeapps.list alone.
  if (FindProgram("xdg-mime").empty()) return DefaultFromMimeappsList(MimeappsListPath(p), mime);
  // The process id separates processes and the atomic counter separates calls within one, so
  // parallel queries do not share an output file.
  static std::atomic<unsigned> counter{0};
  const std::string out =
      InTemp("xdg-mime-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".txt");
  TProcessOptions options;
  options.StdoutPath = out;
  options.TimeoutMs = 20000;
  // env passes the given folders on, so the answer belongs to these places and not to whatever the
  // calling process has in its environment.
  TProcessResult r = RunProcess({"env", "XDG_DATA_HOME=" + p.DataHome, "XDG_CONFIG_HOME=" + p.ConfigHome,
                                 "xdg-mime", "query", "default", mime},
                                options);
  std::string answer;
  // Read and deleted before the result is checked, so a failed query leaves no temporary file
  // behind.
  ReadWholeFile(out, answer);
  unlink(out.c_str());
  if (!r.Succeeded()) return "";
  return Trim(answer.substr(0, answer.find('\n')));
}

// The file of a desktop entry as the desktop finds it: the user's data folder first, then
// $XDG_DATA_DIRS.
std::string FindDesktopEntry(const std::string& id, const TDesktopPlaces& p) {
  // The order is the precedence: an entry in the user's folder hides one of the same name in a
  // system folder.
  std::vector<std::string> dirs{p.DataHome};
  const char* system = getenv("XDG_DATA_DIRS");
  // An empty variable is treated like an unset one, and empty parts between colons are skipped.
  for (const std::string& d : SplitX(system && *system ? system : "/usr/local/share:/usr/share", ":"))
    if (!d.empty()) dirs.push_back(d);
  for (const std::string& d : dirs) {
    std::string path = d + "/applications/" + id;
    if (FileExists(path)) return path;
  }
  return "";
}

// Other groups of a desktop entry can have an Exec key of their own, so the key counts only inside
// [Desktop Entry].
std::string DesktopEntryExec(const std::string& text) {
  bool inEntry = false;
  for (const std::string& raw : SplitX(text, "\n")) {
    std::string line = TrimRight(raw);
    if (IsSectionHeader(line))
      inEntry = line == "[Desktop Entry]";
    else if (inEntry && LineKey(line) == "Exec")
      return line.substr(line.find('=') + 1);
  }
  return "";
}

// An exact comparison: a file edited by hand or written for another program path does not count as
// registered.
bool FileHolds(const std::string& path, const std::string& expected) {
  std::string text;
  return ReadWholeFile(path, text) && text == expected;
}

// Searches subfolders too and stops at the first hit. A folder that cannot be opened counts as
// holding nothing.
bool FolderHoldsFileWith(const std::string& folder, const std::string& suffix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    if ((EndsWith(name, suffix) && FileExists(path)) ||
        (DirectoryExists(path) && FolderHoldsFileWith(path, suffix))) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

void RunTool(TRegistrar& r, const std::vector<std::string>& args) {
  if (FindProgram(args[0]).empty()) return;  // the desktop picks the files up when it next looks
  TProcessOptions options;
  options.TimeoutMs = 60000;
  TProcessResult result = RunProcess(args, options);
  // A failing tool makes the whole result not Ok, though the files already written stay in place.
  if (!result.Succeeded()) r.Problem(CommandLineText(args) + " failed");
}

// The MIME database of a folder without packages: every file update-mime-database makes.
void RemoveMimeDatabase(const std::string& mimeFolder) {
  DIR* dir = opendir(mimeFolder.c_str());
  if (!dir) return;
  // Names are gathered before anything is deleted, because changing a folder while readdir walks
  // it gives no dependable listing.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  // At the top level only these names are deleted; other files in the folder are left alone.
  static const char* const kGenerated[] = {"globs",   "globs2",     "magic",      "XMLnamespaces",
                                           "aliases", "subclasses", "types",      "generic-icons",
                                           "icons",   "treemagic",  "mime.cache", "version"};
  for (const std::string& name : names) {
    std::string path = mimeFolder + "/" + name;
    if (std::find(std::begin(kGenerated), std::end(kGenerated), name) != std::end(kGenerated)) {
      unlink(path.c_str());
    } else if (name != "." && name != ".." && name != "packages" && DirectoryExists(path)) {
      // A media-type folder: one generated .xml per type.
      DIR* sub = opendir(path.c_str());
      if (!sub) continue;
      while (dirent* e = readdir(sub)) {
        std::string file = e->d_name;
        if (EndsWith(file, ".xml")) unlink((path + "/" + file).c_str());
      }
      closedir(sub);
      // Fails when something other than .xml files is left, and the folder then stays.
      rmdir(path.c_str());
    }
  }
}

// Can be run again over an existing registration: files are replaced, and the edited lists drop
// the old lines before new ones go in. A failed write does not stop the later steps.
void Register(TRegistrar& r, const TDesktopPlaces& p) {
  r.WriteFileAt(DesktopEntryPath(p), DesktopEntryText(p));
  r.WriteFileAt(MimePackagePath(p), std::string(PackagedFile(kPackagedMimeDefinition)));
  // The prefix is cut by sizeof minus 1, as sizeof counts the closing zero:
  // "icons/hicolor/a/b.png" lands in DataHome/icons/hicolor/a/b.png.
  for (const std::string& name : PackagedFileNames(kPackagedIcons))
    r.WriteFileAt(p.DataHome + "/icons/hicolor/" + name.substr(sizeof kPackagedIcons - 1),
                  std::string(PackagedFile(name)));

  // The user's choice of application for the two types.
  std::string defaults;
  ReadWholeFile(MimeappsListPath(p), defaults);
  r.WriteFileAt(MimeappsListPath(p), EditDefaults(defaults, true));

  // File-manager actions.
  r.WriteFileAt(NautilusScriptPath(p), NautilusScriptText(p), 0755);
  r.WriteFileAt(ServiceMenuPath(p),
                LaunchedDesktopText(kPackagedServiceMenu, kPackagedExecOpen, p.ProgramPath, "%f"), 0755);
  r.WriteFileAt(NemoActionPath(p),
                LaunchedDesktopText(kPackagedNemoAction, kPackagedExecNemo, p.ProgramPath, "%F"));
  std::string thunar;
  if (!ReadWholeFile(ThunarActionsPath(p), thunar)) thunar = kThunarSkeleton;
  // Taking the old action out first keeps it single and brings its program path up to date.
  thunar = WithoutThunarAction(thunar);
  // Inserting before the last closing tag puts the action after the user's own. Without that tag
  // the file is not written.
  size_t close = thunar.rfind("</actions>");
  if (close == std::string::npos) {
    r.Problem("Not a Thunar actions file: " + ThunarActionsPath(p));
  } else {
    thunar.insert(close, ThunarActionBlock(p));
    r.WriteFileAt(ThunarActionsPath(p), thunar);
  }

  // The tools read the folders filled above, so they have to run after the writes.
  RunTool(r, {"update-mime-database", p.DataHome + "/mime"});
  RunTool(r, {"update-desktop-database", "-q", p.DataHome + "/applications"});
  const std::string hicolor = p.DataHome + "/icons/hicolor";
  // A cache that is already there has to be renewed to show the new icons; none is created where
  // there was none.
  if (FileExists(hicolor + "/icon-theme.cache"))
    RunTool(r, {"gtk-update-icon-cache", "-q", "-f", "-t", hicolor});
  // Last, so that the record covers the folders made by all the writes above.
  r.SaveCreatedFolders();
}

void Unregister(TRegistrar& r, const TDesktopPlaces& p) {
  // Both are noted before the deletions; they decide below whether the databases need any work.
  const bool hadMimePackage = PathExists(MimePackagePath(p));
  const bool hadEntry = PathExists(DesktopEntryPath(p));
  r.RemoveFile(DesktopEntryPath(p));
  r.RemoveFile(MimePackagePath(p));
  for (const std::string& name : PackagedFileNames(kPackagedIcons))
    r.RemoveFile(p.DataHome + "/icons/hicolor/" + name.substr(sizeof kPackagedIcons - 1));

  std::string defaults;
  if (ReadWholeFile(MimeappsListPath(p), defaults)) {
    std::string edited = EditDefaults(defaults, false);
    // Nothing but blanks left means the file had no other content, so it is deleted instead of
    // being kept empty.
    if (Trim(edited).empty())
      r.RemoveFile(MimeappsListPath(p));
    else if (edited != defaults)
      r.WriteFileAt(MimeappsListPath(p), edited);
  }

  r.RemoveFile(NautilusScriptPath(p));
  r.RemoveFile(ServiceMenuPath(p));
  r.RemoveFile(NemoActionPath(p));
  std::string thunar;
  if (ReadWholeFile(ThunarActionsPath(p), thunar)) {
    std::string edited = WithoutThunarAction(thunar);
    // Equal to the skeleton means no other action is left. A file with any other content is kept.
    if (edited == kThunarSkeleton)
      r.RemoveFile(ThunarActionsPath(p));
    else if (edited != thunar)
      r.WriteFileAt(ThunarActionsPath(p), edited);
  }

  const std::string mime = p.DataHome + "/mime";
  if (hadMimePackage) {
    // Packages of other programs need a rebuilt database; without any, the generated files are
    // deleted directly.
    if (FolderHoldsFileWith(mime + "/packages", ".xml"))
      RunTool(r, {"update-mime-database", mime});
    else
      RemoveMimeDatabase(mime);
  }
  const std::string apps = p.DataHome + "/applications";
  if (hadEntry) {
    // The same choice as for MIME packages: rebuild while other entries exist, otherwise delete
    // the cache.
    if (FolderHoldsFileWith(apps, ".desktop"))
      RunTool(r, {"update-desktop-database", "-q", apps});
    else
      unlink((apps + "/mimeinfo.cache").c_str());
  }
  const std::string hicolor = p.DataHome + "/icons/hicolor";
  if (FileExists(hicolor + "/icon-theme.cache"))
    RunTool(r, {"gtk-update-icon-cache", "-q", "-f", "-t", hicolor});
  // Has to be last: the folders can be removed only once the files and caches inside them are
  // gone.
  r.RemoveCreatedFolders();
}

}  // namespace

// Tries the folder of the running program, then src/gui below it, then PATH. A file that is not
// executable is passed over.
std::string WindowProgramFor(const std::string& exeFolder) {
  if (!exeFolder.empty()) {
    for (const char* rel : {"/lodexa", "/src/gui/lodexa"}) {
      std::string path = exeFolder + rel;
      if (FileExists(path) && access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return FindProgram("lodexa");
}

TDesktopPlaces DefaultDesktopPlaces() {
  const std::string home = EnvOr("HOME", "");
  TDesktopPlaces p;
  p.DataHome = EnvOr("XDG_DATA_HOME", home + "/.local/share");
  p.ConfigHome = EnvOr("XDG_CONFIG_HOME", home + "/.config");
  p.ProgramPath = WindowProgramFor(ExecutableFolder());
  return p;
}

const char* FileManagerName(TFileManager manager) {
  switch (manager) {
    case TFileManager::GnomeFiles:
      return "GNOME Files";
    case TFileManager::Dolphin:
      return "Dolphin";
    case TFileManager::Thunar:
      return "Thunar";
    case TFileManager::Nemo:
      return "Nemo";
  }
  return "";
}

// Builds an Exec value in three layers whose order matters: quoting, doubling of "%", and the key
// file's escapes. For /a$b and %f, quoting gives "/a\$b" and the last layer doubles the backslash,
// so the value is "/a\\$b" %f. DesktopExecProgram undoes the layers in reverse.
std::string DesktopExecValue(const std::string& program, const std::string& fieldCode) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string arg;
  if (program.find_first_of(kReserved) == std::string::npos) {
    arg = program;
  } else {
    arg = "\"";
    for (char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
      arg += c;
    }
    arg += "\"";
  }
  // Done before the field code is appended, so a "%" in the path is doubled while the one in "%f"
  // stays single.
  arg = ReplaceAll(arg, "%", "%%");
  // The key file's own escapes come last: a backslash, a line break, a tab.
  std::string value;
  for (char c : arg + " " + fieldCode) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\t')
      value += "\\t";
    else if (c == '\r')
      value += "\\r";
    else
      value += c;
  }
  return value;
}

std::string DesktopExecProgram(const std::string& execValue) {
  std::string text;
  for (size_t i = 0; i < execValue.size(); ++i) {
    char c = execValue[i];
    if (c == '\\' && i + 1 < execValue.size()) {
      char n = execValue[++i];
      // "\s" is a space; after an unknown escape the character itself is kept.
      text += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      text += c;
    }
  }
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string program;
  // A quoted program runs to the closing quote, with a backslash protecting the next character; an
  // unquoted one ends at the first blank. Arguments after it are ignored.
  if (i < text.size() && text[i] == '"') {
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      program += text[i];
    }
  } else {
    for (; i < text.size() && text[i] != ' ' && text[i] != '\t'; ++i) program += text[i];
  }
  return ReplaceAll(program, "%%", "%");
}

// Missing places are reported before any file is touched. Unregistering needs no program path, so
// it also works once the program is gone.
TIntegrationResult RegisterExtensions(bool registering, const TDesktopPlaces& places) {
  TRegistrar registrar(places);
  if (places.DataHome.empty() || places.ConfigHome.empty()) {
    registrar.Problem("The user's data and settings folders are not known (HOME is not set)");
    return registrar.Result;
  }
  if (registering && places.ProgramPath.empty()) {
    registrar.Problem("The program lodexa was not found");
    return registrar.Result;
  }
  if (registering)
    Register(registrar, places);
  else
    Unregister(registrar, places);
  return registrar.Result;
}

// Three things must hold: the type is known, its default application is Lodexa's entry, and the
// entry found first starts this very program. An entry that launches another copy reads as
// unregistered.
bool FileTypeIsRegistered(const std::string& extension, const std::string& typeKey,
                          const TDesktopPlaces& places) {
  const TLodexaFileType* type = nullptr;
  for (const TLodexaFileType& t : kLodexaFileTypes)
    if (LowerAscii(extension) == t.Extension && LowerAscii(typeKey) == t.TypeKey) type = &t;
  if (!type || places.ProgramPath.empty()) return false;
  if (QueryDefaultApplication(type->MimeType, places) != kDesktopEntryId) return false;
  std::string entry;
  if (!ReadWholeFile(FindDesktopEntry(kDesktopEntryId, places), entry)) return false;
  std::string program = DesktopExecProgram(DesktopEntryExec(entry));
  // A bare name, as in the packaged "Exec=lodexa %f", is looked up on PATH so that it can be
  // compared as a file.
  if (!program.empty() && program.find('/') == std::string::npos) program = FindProgram(program);
  return SameProgram(program, places.ProgramPath);
}

bool FileManagerActionIsRegistered(TFileManager manager, const TDesktopPlaces& p) {
  if (p.ProgramPath.empty()) return false;
  switch (manager) {
    case TFileManager::GnomeFiles:
      return FileHolds(NautilusScriptPath(p), NautilusScriptText(p));
    case TFileManager::Dolphin:
      return FileHolds(ServiceMenuPath(p),
                       LaunchedDesktopText(kPackagedServiceMenu, kPackagedExecOpen, p.ProgramPath, "%f"));
    case TFileManager::Nemo:
      return FileHolds(NemoActionPath(p),
                       LaunchedDesktopText(kPackagedNemoAction, kPackagedExecNemo, p.ProgramPath, "%F"));
    case TFileManager::Thunar: {
      std::string text;
      // This file is shared with the user's other actions, so the block needs to be contained in
      // it, not equal to the whole.
      return ReadWholeFile(ThunarActionsPath(p), text) && Contains(text, ThunarActionBlock(p));
    }
  }
  return false;
}

// Reads the present state anew on each call: the file types first, then the file managers in the
// order of kFileManagers.
std::vector<TShellStatusLine> ShellIntegrationStatus(const TDesktopPlaces& places) {
  std::vector<TShellStatusLine> lines;
  for (const TLodexaFileType& t : kLodexaFileTypes) {
    bool on = FileTypeIsRegistered(t.Extension, t.TypeKey, places);
    lines.push_back(
        {"Shell extensions", std::string(t.Extension) + (on ? " is registered" : " is unregistered"), on});
  }
  for (TFileManager m : kFileManagers) {
    bool on = FileManagerActionIsRegistered(m, places);
    lines.push_back({FileManagerName(m), on ? "Status: registered" : "Status: unregistered", on});
  }
  return lines;
}

// The status is printed after the attempt even when it failed, so it shows what is really in
// place. The exit code depends on the problems alone, and `uninstalling` only adds the closing
// text; `registering` decides what is done.
int RunRegistrationCommand(bool registering, bool uninstalling, const TDesktopPlaces& places, std::FILE* out,
                           std::FILE* err) {
  TIntegrationResult result = RegisterExtensions(registering, places);
  for (const std::string& problem : result.Problems) std::fprintf(err, "lodexa: %s\n", problem.c_str());
  for (const TShellStatusLine& line : ShellIntegrationStatus(places))
    std::fprintf(out, "%s: %s\n", line.Group.c_str(), line.Text.c_str());
  if (uninstalling)
    std::fprintf(
        out,
        "The registration for this user is removed. The program itself is removed with the system's "
        "package manager (apt remove lodexa), or, when it was installed for one user, by deleting the "
        "files listed in install_manifest.txt of its build folder.\n");
  return result.Ok ? 0 : 1;
}

}  // namespace lodexa
