/*
 * Carries out rename, copy, move, delete, open and compare for chosen files, and brings the
 * catalog entries in line with what happened on disk. A command usually asks first, then calls the
 * file operations, then looks at the disk again; for moves and deletes that second look, not the
 * reported result, decides which entries change. The reported results feed the failure messages.
 * Entries live in the shared run state: their paths are rewritten or marks are set, and deleted
 * ones leave the view and selection lists but stay in the store. Changes are noted in the database
 * when it is open.
 */
#include "app/file_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "results/export.h"
#include "search/criteria.h"

namespace lodexa {

namespace {

// Both limits are exclusive: 5 files open without a count question, 6 to 50 bring one, and 51
// bring up to two.
constexpr size_t kTooManyFiles = 50;
constexpr size_t kAskAboveFiles = 5;
constexpr const char* kCrLf = "\r\n";
// A millisecond in days: the step between two tries of a free time-stamped name.
constexpr TDateTime kOneMillisecond = 1.0 / 86400000.0;

// One trailing "/" removed, unless the path is the root.
std::string WithoutTrailingSlash(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string FileNameOf(const std::string& path) {
  const std::string p = WithoutTrailingSlash(path);
  const size_t k = p.rfind('/');
  return k == std::string::npos ? p : p.substr(k + 1);
}

// "/a/b/" gives "/a", "/f" gives "/" and a bare "f" gives ".". The result has no trailing slash
// except for the root, so callers that append a name add the separator themselves.
std::string FolderOf(const std::string& path) {
  const std::string p = WithoutTrailingSlash(path);
  const size_t k = p.rfind('/');
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return p.substr(0, k);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The folder parts of a path (its last part is its name): "/a/b/f" gives "", "a", "b".
std::vector<std::string_view> FolderParts(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t k = path.find('/', start);
    if (k == std::string_view::npos) break;
    parts.push_back(path.substr(start, k - start));
    start = k + 1;
  }
  return parts;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, so a link whose target is gone still counts as existing. An
  // error, a refused folder included, reads as absent.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The paths without duplicates and without paths that lie below another listed path (their
// folder takes them along), in their order. Byte-exact: Linux names are case-sensitive.
std::vector<std::string> RemoveNestedPaths(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> listed;
  for (const std::string& p : paths) listed.insert(WithoutTrailingSlash(p));
  std::unordered_set<std::string> taken;
  std::vector<std::string> out;
  for (const std::string& raw : paths) {
    const std::string p = WithoutTrailingSlash(raw);
    bool nested = false;
    // Looks up the ancestors from the top down: for "/a/b/f" these are "/a" and "/a/b". Starting
    // at 1 skips the leading slash, which is why the root needs its own test below. Whole parts
    // are looked up, so "/ab" is not taken to lie below "/a".
    for (size_t k = p.find('/', 1); k != std::string::npos && !nested; k = p.find('/', k + 1))
      nested = listed.count(p.substr(0, k)) != 0;
    if (!nested && p.size() > 1 && p[0] == '/') nested = listed.count("/") != 0;
    if (!nested && taken.insert(p).second) out.push_back(p);
  }
  return out;
}

std::string ReasonText(const TFileOpResult& r) {
  switch (r.Status) {
    case TFileOpStatus::Done:
      return "done";
    case TFileOpStatus::Exists:
      return "the target exists: " + r.Target;
    case TFileOpStatus::Missing:
      return "not found";
    case TFileOpStatus::Denied:
      return "permission denied";
    case TFileOpStatus::NoSpace:
      return "the disk is full";
    case TFileOpStatus::Cancelled:
      return "cancelled";
    case TFileOpStatus::Failed:
      break;
  }
  return r.Message.empty() ? "failed" : r.Message;
}

// One line per failed item ("path: why"), cancelled items left out: the user cancelled them; with
// `goneIsDone` (deletes) also the items that were not there any more.
std::string FailureLines(const std::vector<TFileOpResult>& results, bool goneIsDone = false) {
  std::string out;
  for (const TFileOpResult& r : results) {
    if (r.Ok() || r.Status == TFileOpStatus::Cancelled) continue;
    if (goneIsDone && r.Status == TFileOpStatus::Missing) continue;
    if (!out.empty()) out += kCrLf;
    out += r.Source + ": " + ReasonText(r);
  }
  return out;
}

bool AnyCancelled(const std::vector<TFileOpResult>& results) {
  return std::any_of(results.begin(), results.end(),
                     [](const TFileOpResult& r) { return r.Status == TFileOpStatus::Cancelled; });
}

}  // namespace

size_t TTransferReport::Failed() const {
  return size_t(
      std::count_if(Results.begin(), Results.end(), [](const TFileOpResult& r) { return !r.Ok(); }));
}

TFileCommands::TFileCommands(TRunState& state, TCatalogDatabase& db, IPrompter& prompter,
                             IDesktopServices& desktop, IFileOps& fileOps)
    : state_(state), db_(db), prompter_(prompter), desktop_(desktop), ops_(fileOps) {}

// ---- Paths -------------------------------------------------------------------------------------

std::string TFileCommands::FindCommonPath(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::vector<std::vector<std::string_view>> parts;
  size_t n = SIZE_MAX;
  for (const std::string& p : paths) {
    parts.push_back(FolderParts(p));
    n = std::min(n, parts.back().size());
  }
  std::string out;
  // Compares whole folder parts: "/a/b/f" and "/a/c/g" agree on "" and "a", which gives "/a/",
  // while "/ab/f" and "/a/g" share just "/". The result ends in a slash or is empty, and
  // CopyMoveFiles relies on that when it cuts the prefix off.
  for (size_t i = 0; i < n; ++i) {
    const std::string_view first = parts[0][i];
    for (const auto& other : parts)
      if (other[i] != first) return out;
    out.append(first);
    out.push_back('/');
  }
  return out;
}

bool TFileCommands::FilesAreInSameFolder(const std::vector<std::string>& paths) {
  for (size_t i = 1; i < paths.size(); ++i)
    if (FolderOf(paths[i]) != FolderOf(paths[i - 1])) return false;
  return true;
}

// ---- Rename ------------------------------------------------------------------------------------

bool TFileCommands::Rename(TFileEntryX& entry, const std::string& newName, const std::string& shownPath) {
  // A shown path takes precedence over the entry's own and may differ from it, which is checked
  // before the entry is touched. The method returns true once both the disk and the entry carry
  // the new name.
  const std::string old = shownPath.empty() ? FullPath(entry) : shownPath;
  const std::string oldName = FileNameOf(old);
  if (newName == oldName) return false;
  // A slash would turn the rename into a move to another folder, and a zero byte would cut the
  // name short in system calls that take C strings.
  if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos ||
      newName.find('\0') != std::string::npos) {
    prompter_.ShowMessage("Invalid file name: " + newName);
    return false;
  }
  const std::string target = JoinPath(FolderOf(old), newName);
  const bool folder = DirectoryExists(old);
  const std::string kind = folder ? "directory" : "file";
  if (prompter_.Ask(
          "Are you sure you want to rename " + kind + kCrLf + oldName + kCrLf + "to" + kCrLf + newName + "?",
          TPromptButtons::OkCancel) != TPromptAnswer::Ok)
    return false;
  if (!PathExists(old)) {
    prompter_.ShowMessage("File or directory does not exist: " + old);
    return false;
  }
  const TFileOpResult r = ops_.Rename(old, target);
  if (!r.Ok()) {
    ShowFailures("This file could not be renamed:", {r});
    return false;
  }
  if (!PathExists(target)) {
    prompter_.ShowMessage("File or directory does not exist: " + old);
    return false;
  }
  // The file on disk already has its new name here; when the shown path was not this entry's path,
  // the catalog is left as it was and the result is false.
  if (FullPath(entry) != old) {
    prompter_.ShowMessage("Cannot update catalog. Catalog file not matching selected file.");
    return false;
  }
  // Entries inside the folder store its path as text, so they have to follow the new name;
  // kAuxPlain leaves their marks as they are.
  if (folder) RepathEntriesBelow(old, target, kAuxPlain);
  state_.AllEntries.SetFilename(entry, newName);
  if (db_.DatabaseOpen) db_.AddDatabaseChange("Renamed " + kind + " " + old + " to " + target);
  return true;
}

// ---- Copy and move -----------------------------------------------------------------------------

TTransferReport TFileCommands::Transfer(TTransferAction action, const std::vector<std::string>& sources,
                                        const std::vector<TFileEntryX*>& entries,
                                        const std::string& destination, bool retain) {
  if (sources.empty()) return {};
  const bool emptyDestination = Trim(destination).empty();
  if (action == TTransferAction::Copy && sources.size() == 1) {
    // A duplicate beside the source, or a copy to the file name given.
    if (emptyDestination) return CopySingleFile(sources[0], WithoutTrailingSlash(sources[0]));
    // Decides whether the text is a file name: "/b/new.txt" is one if no such folder exists, while
    // "/b/new" and "/b/new.d/" are taken as folders. The emptiness test above has to come first
    // because back() needs a character.
    if (destination.back() != '/' && !DirectoryExists(destination) &&
        FileNameOf(destination).find('.') != std::string::npos)
      return CopySingleFile(sources[0], destination);
  }
  if (emptyDestination) return {};
  std::vector<std::string> targets;
  TTransferReport report = CopyMoveFiles(action, sources, destination, retain, targets);
  if (!report.Started) return report;
  AddToHistory(destination);
  if (action != TTransferAction::Move) return report;
  size_t moved = 0;
  for (size_t i = 0; i < sources.size() && i < targets.size(); ++i) {
    const std::string source = WithoutTrailingSlash(sources[i]);
    // entries runs parallel to sources but may be shorter or hold nulls; an empty target marks a
    // source that CopyMoveFiles left out.
    if (i >= entries.size() || !entries[i] || targets[i].empty()) continue;
    // The disk decides: an entry follows if its source is gone and its target is there, so after a
    // partly failed or cancelled move the rest keep their paths.
    if (PathExists(source) || !PathExists(targets[i])) continue;
    TFileEntryX& e = *entries[i];
    // Has to run before SetPath, because FullPath(e) must still give the old folder.
    if (e.IsDirectory()) RepathEntriesBelow(FullPath(e), targets[i], kAuxMoved);
    state_.AllEntries.SetPath(e, FolderOf(targets[i]));
    e.SetAux(kAuxMoved);
    ++moved;
  }
  if (moved && db_.DatabaseOpen)
    db_.AddDatabaseChange("Moved " + std::to_string(moved) + " files to " +
                          WithoutTrailingSlash(destination));
  return report;
}

// A destination folder that is missing is made after asking; false when it is not there after all.
bool TFileCommands::EnsureFolder(const std::string& folder) {
  if (DirectoryExists(folder)) return true;
  if (prompter_.Ask("Directory " + folder + " does not exist. Create?", TPromptButtons::OkCancel) !=
      TPromptAnswer::Ok)
    return false;
  CreateFolders({folder});
  if (DirectoryExists(folder)) return true;
  prompter_.ShowMessage("Directory " + folder + " not found");
  return false;
}

TTransferReport TFileCommands::CopySingleFile(const std::string& source, const std::string& destination) {
  TTransferReport report;
  const std::string from = WithoutTrailingSlash(source);
  const std::string folder =
      destination.back() == '/' ? destination : ForceTrailingDelim(FolderOf(destination));
  if (!EnsureFolder(folder)) return report;
  std::string target = destination.back() == '/' ? destination + FileNameOf(from) : destination;
  // An existing target leads to another name: DTFilename derives a stamped one from it, and while
  // that is taken too the time moves on by a millisecond, for at most 1000 steps or one second of
  // stamps. This is also how a duplicate gets its name, since its target starts out as the source
  // itself. Clock replaces the local time when it is set.
  if (PathExists(target)) {
    TDateTime now = Clock ? Clock() : NowLocal();
    std::string candidate = DTFilename(target, now);
    for (int tries = 0; PathExists(candidate) && tries < 1000; ++tries) {
      now += kOneMillisecond;
      candidate = DTFilename(target, now);
    }
    target = candidate;
  }
  if (prompter_.Ask(
          std::string("Are you sure you want to copy :") + kCrLf + from + kCrLf + "to" + kCrLf + target + "?",
          TPromptButtons::OkCancel) != TPromptAnswer::Ok)
    return report;
  // Stays false on the returns above, which tells the caller that no copy was attempted.
  report.Started = true;
  report.Results = ops_.Copy({from}, {target}, Progress);
  if (!PathExists(target) && !AnyCancelled(report.Results)) {
    const std::string why = FailureLines(report.Results);
    prompter_.ShowMessage("Could not copy file to : " + target + (why.empty() ? "" : kCrLf + why));
  }
  return report;
}

TTransferReport TFileCommands::CopyMoveFiles(TTransferAction action, const std::vector<std::string>& sources,
                                             const std::string& destination, bool retain,
                                             std::vector<std::string>& targets) {
  TTransferReport report;
  const std::string actionText = action == TTransferAction::Copy ? "copy" : "move";
  const std::string dest = ForceTrailingDelim(destination);
  if (!EnsureFolder(dest)) return report;
  // With retain the folders below the common path are rebuilt under the destination: "/a/b/f" and
  // "/a/c/g" sent to "/d/" become "/d/b/f" and "/d/c/g". Without it both land directly in "/d/".
  const std::string common = retain ? FindCommonPath(sources) : "";
  std::string question =
      "Are you sure you want to " + actionText + " the selected files to " + kCrLf + kCrLf + dest + " ?";
  if (retain) question += std::string(kCrLf) + kCrLf + "Common path: " + common;
  if (prompter_.Ask(question, TPromptButtons::OkCancel) != TPromptAnswer::Ok) return report;

  // targets[i] belongs to sources[i]; empty for a source left out.
  targets.assign(sources.size(), "");
  // from and to hold just the sources that take part, so their indexes can differ from those of
  // sources and targets. folders keeps the order in which folders are first met, and folderSet
  // drops repeats.
  std::vector<std::string> from, to, folders;
  std::unordered_set<std::string> folderSet;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string source = WithoutTrailingSlash(sources[i]);
    std::string targetFolder = dest;
    if (retain) {
      const std::string folder = ForceTrailingDelim(FolderOf(source));
      // The substr below relies on this prefix; a mismatch ends the transfer before anything is
      // copied or moved.
      if (!StartsWith(folder, common)) {
        prompter_.ShowMessage("error commonPath #1");
        return report;
      }
      // Skipped before its folder is noted, so no folder is made on account of a source that is
      // gone; its target stays empty and Transfer passes over it.
      if (!PathExists(source)) continue;
      targetFolder = dest + folder.substr(common.size());
      if (folderSet.insert(targetFolder).second) folders.push_back(targetFolder);
    }
    targets[i] = targetFolder + FileNameOf(source);
    from.push_back(source);
    to.push_back(targets[i]);
  }
  // The targets lie in these folders, so a failure here stops the transfer with Started still
  // false.
  if (retain && !CreateFolders(folders)) return report;
  report.Started = true;
  report.Results =
      action == TTransferAction::Copy ? ops_.Copy(from, to, Progress) : ops_.Move(from, to, Progress);
  ShowFailures(action == TTransferAction::Copy ? "These files could not be copied:"
                                               : "These files could not be moved:",
               report.Results);
  return report;
}

// Copies without a question: a missing folder is reported rather than offered for creation, and
// the destination history stays as it is.
TTransferReport TFileCommands::SendTo(const std::vector<std::string>& paths, const std::string& folder) {
  TTransferReport report;
  if (paths.empty() || Trim(folder).empty()) return report;
  const std::string dest = ForceTrailingDelim(folder);
  if (!DirectoryExists(dest)) {
    prompter_.ShowMessage("Directory " + dest + " not found");
    return report;
  }
  std::vector<std::string> from, to;
  for (const std::string& p : paths) {
    from.push_back(WithoutTrailingSlash(p));
    to.push_back(dest + FileNameOf(p));
  }
  report.Started = true;
  report.Results = ops_.Copy(from, to, Progress);
  ShowFailures("These files could not be copied:", report.Results);
  return report;
}

bool TFileCommands::CreateFolders(const std::vector<std::string>& folders) {
  if (folders.empty()) return true;
  const std::vector<TFileOpResult> results = ops_.MakeFolders(folders);
  // A result count that differs from the number of folders is a failure too, even if the results
  // present are fine.
  bool ok = results.size() == folders.size();
  for (const TFileOpResult& r : results) ok = ok && r.Ok();
  if (!ok) {
    const std::string why = FailureLines(results);
    prompter_.ShowMessage("error creating folders" + (why.empty() ? std::string() : kCrLf + why));
  }
  return ok;
}

void TFileCommands::AddToHistory(const std::string& destination) {
  auto& h = Options.DestinationHistory;
  // Removing the old occurrence first moves a known destination to the front instead of listing it
  // twice. The match is exact, so "/d" and "/d/" are two entries. The cap drops the oldest from
  // the end.
  h.erase(std::remove(h.begin(), h.end(), destination), h.end());
  h.insert(h.begin(), destination);
  if (h.size() > kMaxDestinationHistory) h.resize(kMaxDestinationHistory);
}

// Swaps the leading oldFolder of stored paths for newFolder: with "/a/b" and "/x/b", "/a/b/c"
// becomes "/x/b/c", while "/a/bc" stays because no slash follows the prefix. The entry of the
// folder itself is not covered, as its stored path is the parent; callers update it separately.
void TFileCommands::RepathEntriesBelow(const std::string& oldFolder, const std::string& newFolder,
                                       int32_t aux) {
  const std::string from = WithoutTrailingSlash(oldFolder);
  const std::string to = WithoutTrailingSlash(newFolder);
  // Entries of one folder share their path string, so do the moved ones.
  std::unordered_map<const std::string*, const std::string*> moved;
  TEntryStore& all = state_.AllEntries;
  const size_t n = all.Count();
  for (size_t i = 0; i < n; ++i) {
    TFileEntryX& e = all[i];
    if (!e.PathPtr) continue;
    const std::string& p = *e.PathPtr;
    // The folder itself (with or without a trailing "/") or a folder below it.
    if (p.compare(0, from.size(), from) != 0 || (p.size() > from.size() && p[from.size()] != '/')) continue;
    auto it = moved.find(e.PathPtr);
    if (it == moved.end()) it = moved.emplace(e.PathPtr, all.InternPath(to + p.substr(from.size()))).first;
    e.PathPtr = it->second;
    // A removed entry gets the new path but keeps its removed mark, since a move does not bring
    // the file back.
    if (aux != kAuxPlain && e.GetAux() != kAuxRemoved) e.SetAux(aux);
  }
}

void TFileCommands::ShowFailures(const std::string& heading, const std::vector<TFileOpResult>& results) {
  const std::string lines = FailureLines(results);
  if (!lines.empty()) prompter_.ShowMessage(heading + kCrLf + lines);
}

// ---- Delete ------------------------------------------------------------------------------------

TTransferReport TFileCommands::DeleteFiles(const std::vector<TFileEntryX*>& entries, bool permanently) {
  TTransferReport report;
  std::vector<TFileEntryX*> items;
  for (TFileEntryX* e : entries)
    if (e) items.push_back(e);
  if (items.empty()) return report;
  const std::string question =
      permanently ? "Are you sure you want to permanently delete the selected files? They cannot be restored."
                  : "Are you sure you want to delete the selected files?";
  if (prompter_.Ask(question, TPromptButtons::YesNoCancel, TPromptIcon::Warning) != TPromptAnswer::Yes)
    return report;

  std::vector<std::string> paths;
  for (const TFileEntryX* e : items) paths.push_back(FullPath(*e));
  // A folder takes its contents along, so a path below it could be missing by the time its turn
  // came. The full list in paths is kept for the check of each item.
  const std::vector<std::string> reduced = RemoveNestedPaths(paths);
  report.Started = true;
  report.Results = permanently ? ops_.Delete(reduced) : ops_.Trash(reduced);

  std::unordered_set<const TFileEntryX*> gone;
  std::vector<std::string> goneFolders;
  size_t remaining = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // The disk decides, not the reported results: an item still present keeps its place in view
    // and selection, whatever the operation said.
    if (PathExists(paths[i])) {
      ++remaining;
      continue;
    }
    items[i]->SetAux(kAuxRemoved);
    gone.insert(items[i]);
    if (items[i]->IsDirectory()) goneFolders.push_back(WithoutTrailingSlash(paths[i]));
  }
  // What was inside a deleted folder went with it.
  if (!goneFolders.empty()) {
    const std::unordered_set<std::string> folders(goneFolders.begin(), goneFolders.end());
    // Entries of one folder share their path string: one answer per string.
    std::unordered_map<const std::string*, bool> inside;
    TEntryStore& all = state_.AllEntries;
    for (size_t i = 0; i < all.Count(); ++i) {
      TFileEntryX& e = all[i];
      if (!e.PathPtr || e.GetAux() == kAuxRemoved) continue;
      auto known = inside.find(e.PathPtr);
      if (known == inside.end()) {
        const std::string p = WithoutTrailingSlash(*e.PathPtr);
        // An entry's stored path is its folder, so that folder is looked up first and then its
        // ancestors: with "/a" deleted, "/a/b" is found through "/a".
        bool below = folders.count(p) != 0;
        for (size_t k = p.find('/', 1); !below && k != std::string::npos; k = p.find('/', k + 1))
          below = folders.count(p.substr(0, k)) != 0;
        known = inside.emplace(e.PathPtr, below).first;
      }
      // The entry is checked on disk as well, because the cached answer tells just that its folder
      // lay in a deleted one.
      if (known->second && !PathExists(FullPath(e))) {
        e.SetAux(kAuxRemoved);
        gone.insert(&e);
      }
    }
  }
  if (!gone.empty()) {
    // Both lists are rebuilt in their old order without the gone entries, which remain in
    // AllEntries, marked as removed.
    for (TEntryRefList* list : {&state_.ViewEntries, &state_.SelectedEntries}) {
      std::vector<TFileEntryX*> keep;
      const size_t n = list->Count();
      keep.reserve(n);
      for (size_t i = 0; i < n; ++i)
        if (!gone.count((*list)[i])) keep.push_back((*list)[i]);
      list->Assign(keep);
    }
  }
  // For a delete, an item that was missing already is as good as deleted, hence the true.
  const std::string why = FailureLines(report.Results, true);
  if (remaining)
    prompter_.ShowMessage("Some files could not be deleted. Their selections were retained" +
                          (why.empty() ? std::string() : std::string(kCrLf) + kCrLf + why));
  else if (!why.empty())
    prompter_.ShowMessage(
        (permanently ? "These files could not be deleted:" : "These files could not be moved to the trash:") +
        std::string(kCrLf) + why);
  // Counts chosen items, not what was inside deleted folders: 5 chosen with 2 left gives 3.
  const size_t deleted = items.size() - remaining;
  if (deleted && db_.DatabaseOpen) db_.AddDatabaseChange("Deleted " + std::to_string(deleted) + " files");
  return report;
}

// ---- Open, editor, compare ---------------------------------------------------------------------

// The extension question for the existing files among `paths` whose extension is not in the safe
// list, and for every executable file (the owner may execute it, or it is a .desktop or .sh file,
// whatever the safe list says). True when there is nothing to ask or the user agreed.
bool TFileCommands::ConfirmUnsafeFiles(const std::vector<std::string>& paths) {
  // Brings the options into one form, so " .TXT " and "txt" both end up as "txt"; blank lines are
  // dropped.
  std::unordered_set<std::string> safe;
  for (const std::string& line : Options.SafeExtensions) {
    std::string ext = LowerAscii(Trim(line));
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (!ext.empty()) safe.insert(ext);
  }
  std::vector<std::string> items;
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    struct stat st;
    // stat follows links, so the mode is that of the file behind a link while the name is the
    // link's own. Folders and missing paths bring no question.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    const std::string lower = LowerAscii(ext);
    const bool launcher = lower == "desktop" || lower == "sh";
    const bool executable = S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
    // With "txt" in the safe list, "a.PDF" gives ".PDF", a plain "a.txt" gives nothing and an
    // executable "a.txt" gives "a.txt". An empty item means that there is nothing to ask about
    // this file.
    std::string item;
    if (!ext.empty() && (launcher || !safe.count(lower)))
      item = "." + ext;
    else if (executable)
      item = name;  // an executable with a safe extension or none: named itself
    if (item.empty()) continue;
    // Compared without regard to case, so ".PDF" and ".pdf" appear once, in the spelling met
    // first.
    if (seen.insert(LowerAscii(item)).second) items.push_back(item);
  }
  if (items.empty()) return true;
  const bool one = paths.size() == 1;
  const std::string question = std::string("Are you sure you want to open the selected ") +
                               (one ? "file" : "files") + " using " + (one ? "its" : "their") +
                               " associated program?" + kCrLf +
                               "Extensions (not in safe list): " + Join(items, ", ");
  return prompter_.Ask(question, TPromptButtons::OkCancel, TPromptIcon::Warning) == TPromptAnswer::Ok;
}

// The questions before many files are opened: above kTooManyFiles, then above kAskAboveFiles.
bool TFileCommands::ConfirmOpenCount(const std::vector<std::string>& paths) {
  if (paths.size() > kTooManyFiles &&
      prompter_.Ask("Too many files.", TPromptButtons::YesNoCancel) != TPromptAnswer::Yes)
    return false;
  return paths.size() <= kAskAboveFiles ||
         prompter_.Ask("Are you sure you want to open the selected files?", TPromptButtons::YesNoCancel) ==
             TPromptAnswer::Yes;
}

void TFileCommands::OpenFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (!ConfirmOpenCount(paths)) return;
  if (!ConfirmUnsafeFiles(paths)) return;
  // Both questions are settled before the first file opens; a path that has vanished meanwhile is
  // passed over.
  for (const std::string& p : paths)
    if (DirectoryExists(p) || FileExists(p)) desktop_.OpenWithAssociatedProgram(p);
}

void TFileCommands::OpenInEditor(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (!ConfirmOpenCount(paths)) return;
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    // Stops at the first folder or missing path instead of skipping it: of file, folder, file, the
    // first alone is opened.
    if (DirectoryExists(p) || !FileExists(p)) break;
    files.push_back(p);
  }
  if (Options.TextEditor.empty()) {
    // The desktop's handler opens each file with its associated program: the same check as Open.
    if (!ConfirmUnsafeFiles(files)) return;
    for (const std::string& f : files) desktop_.OpenWithAssociatedProgram(f);
    return;
  }
  // The editor is started once per file, and a failed start ends the loop so that the same message
  // does not appear again for the files after it.
  for (const std::string& f : files) {
    if (!desktop_.RunProgram(Options.TextEditor, {f})) {
      prompter_.ShowMessage("Could not start " + Options.TextEditor);
      return;
    }
  }
}

void TFileCommands::Compare(const std::vector<std::string>& paths) {
  if (paths.size() < 2) {
    prompter_.ShowMessage("You must have 2 files selected");
    return;
  }
  if (paths.size() > 2) {
    prompter_.ShowMessage("You must have only 2 files selected");
    return;
  }
  const std::string& a = paths[0];
  const std::string& b = paths[1];
  // A configured tool wins; otherwise the first of the two names that FindProgram finds is taken.
  // If neither is there, tool stays empty and the terminal is used.
  std::string tool = Options.DiffTool;
  for (const char* name : {"meld", "kompare"}) {
    if (!tool.empty()) break;
    tool = desktop_.FindProgram(name);
  }
  if (!tool.empty()) {
    // A tool that fails to start is reported, and the terminal comparison is not tried in its
    // place.
    if (!desktop_.RunProgram(tool, {a, b})) prompter_.ShowMessage("Could not start " + tool);
    return;
  }
  // cmp in a terminal that waits for Enter; the paths travel as arguments, never as shell text.
  if (!desktop_.RunProgram("x-terminal-emulator",
                           {"-e", "sh", "-c", "cmp -- \"$1\" \"$2\"; read x", "cmp", a, b}))
    prompter_.ShowMessage("Could not start x-terminal-emulator");
}

}  // namespace lodexa
