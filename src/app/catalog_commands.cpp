/*
 * Carries out the commands on the open catalog database: creating, loading, saving and closing it,
 * editing its catalogs in the tree, adding search runs to it and removing entries whose files are
 * gone. The view and selection lists of the run state point into the database's entries, so they
 * are cleared before those entries are freed. Removing an entry marks its Aux and leaves it in
 * AllEntries; the view is then rebuilt or emptied. A run is framed by BeginAddToDatabaseRun and
 * EndRun, a load by BeginLoad and FinishLoad, and the host shows progress and switches modes along
 * the way.
 */
#include "app/catalog_commands.h"

#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "app/results_output.h"
#include "base/atomic_file.h"
#include "base/line_file.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "search/criteria.h"

namespace lodexa {

namespace {

constexpr size_t kCleanupProgressEvery = 500;
constexpr size_t kRecentKeep = 10;

std::string FileNameOf(const std::string& path) {
  const size_t k = path.rfind('/');
  return k == std::string::npos ? path : path.substr(k + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t k = path.rfind('/');
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return path.substr(0, k);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// An existing folder with nothing in it: an unmounted disk's mount folder looks like this.
bool IsEmptyFolder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  // A folder that cannot be opened is not called empty, because nothing is known about its
  // content.
  if (!d) return false;
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

std::string LocalDateTimeText(int64_t unixSeconds) {
  std::string s = DateTimeToStrX(UnixToLocalDateTime(unixSeconds, 0));
  return s.substr(0, 19);
}

}  // namespace

// Splits the seconds into days, hours, minutes and seconds and leaves out the parts that are zero:
// 90061 gives "1d 1h 1m 1s", 86400 gives "1d", 0 gives "0s". A negative age, from a file dated in
// the future, counts as 0.
std::string AgeText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  std::string out;
  if (d) out += std::to_string(d) + "d ";
  if (h) out += std::to_string(h) + "h ";
  if (m) out += std::to_string(m) + "m ";
  if (s || out.empty()) out += std::to_string(s) + "s ";
  return Trim(out);
}

TCatalogCommands::TCatalogCommands(TRunState& state, TCatalogDatabase& db, IPrompter& prompter, ICatalogHost& host)
    : state_(state), db_(db), prompter_(prompter), host_(host) {
  // A handler that is already set is kept. The one installed here captures this object, so the
  // database must not report messages after the object is gone.
  if (!db_.ShowMessage) db_.ShowMessage = [this](const std::string& m) { prompter_.ShowMessage(m); };
}

// Tells whether a node stands for a catalog the database still knows; a null node gives false, so
// callers can pass an empty selection.
bool TCatalogCommands::CatalogNodeCommandsEnabled(TTreeNode* node) const {
  return node && node->IsCatalogNode() && db_.GetCatalogFromTreeView(node) != nullptr;
}

// ---- Views -------------------------------------------------------------------------------------

void TCatalogCommands::FillViewFromAllEntries(size_t from, bool replace) {
  // With `from` above 0 and no replacing, just the entries from that index on are added, which is
  // how an append keeps the rows already shown. Pointers are stored, so the view is valid only as
  // long as the entries are.
  if (replace) {
    state_.ViewEntries.Clear();
    state_.SelectedEntries.Clear();
  }
  const size_t n = db_.AllEntries.Count();
  for (size_t i = from; i < n; ++i) {
    TFileEntryX& e = db_.AllEntries[i];
    if (e.GetAux() != kAuxRemoved) state_.ViewEntries.Append(&e);
  }
  host_.ResultsChanged();
}

void TCatalogCommands::RemoveRemovedFromView() {
  // Collects the entries to keep in their present order and assigns them in one go. The selection
  // is emptied as a whole, since it may point at entries that have just left the view.
  std::vector<TFileEntryX*> keep;
  const size_t n = state_.ViewEntries.Count();
  keep.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (state_.ViewEntries[i]->GetAux() != kAuxRemoved) keep.push_back(state_.ViewEntries[i]);
  state_.ViewEntries.Assign(keep);
  state_.SelectedEntries.Clear();
  host_.ResultsChanged();
}

std::vector<TCatalogRange> TCatalogCommands::CatalogRanges() const {
  std::vector<TCatalogRange> out;
  for (const auto& c : db_.Catalogs) out.push_back({c->Name(), c->First(), c->Last()});
  return out;
}

// ---- Tree commands --------------------------------------------------------------------------------

void TCatalogCommands::ConvertToCatalog() {
  // With no catalog there is nothing to convert, and the call becomes NewDatabase, which may ask
  // about unsaved changes and opens the add dialog. Callers must expect both.
  if (db_.Catalogs.empty()) {
    NewDatabase();
    return;
  }
  // Only a single catalog whose nodes still stand at the top level is converted. Several catalogs,
  // a catalog that has its node and is not new, or a first node starting with "[" mean the tree
  // already has its catalog level, and a second call changes nothing.
  if (db_.Catalogs.size() != 1) return;
  TCatalogRecord& c = *db_.Catalogs.front();
  if (!(c.NewFlag || !c.Node)) return;
  TTreeNode* first = db_.Tree.FirstNode();
  if (first && !first->Text().empty() && first->Text()[0] == '[') return;
  db_.Tree.BeginUpdate();
  // The loop below keeps moving the node at row 1 under the new one until one top-level node is
  // left. That works only while the new node stands at row 0; with three old nodes it takes three
  // moves.
  TTreeNode* top = db_.Tree.Add(nullptr, "[catalog]", TTreeNodeKind::Catalog, 0);
  while (db_.Tree.TopLevelCount() > 1) db_.Tree.Move(db_.Tree.TopLevel(1), top);
  db_.Tree.EndUpdate();
  c.Node = top;
  db_.RefreshFolderTreeText();
  db_.DatabaseOpen = true;
  host_.EnterDatabaseMode();
}

void TCatalogCommands::InsertNewCatalog() {
  if (Busy()) return;
  ConvertToCatalog();
  // With no selection and no update target, the run that follows takes the adding branch of
  // BeginAddToDatabaseRun.
  db_.Tree.Select(nullptr);
  db_.UpdateTarget = nullptr;
  host_.OpenAddToDatabase("", "");
}

void TCatalogCommands::UpdateCatalog(TTreeNode* node) {
  if (Busy()) return;
  ConvertToCatalog();
  TCatalogRecord* c = db_.GetCatalogFromTreeView(node);
  if (!c) return;
  // The target is remembered across the dialog; BeginAddToDatabaseRun reads it when the run
  // starts. The stored parameters hold "|||" where the dialog needs line breaks, so "a|||b" is
  // shown as two lines.
  db_.UpdateTarget = c;
  host_.OpenAddToDatabase("Update catalog: " + c->Description, ReplaceAll(c->SearchParameters, "|||", "\r\n"));
}

void TCatalogCommands::RenameCatalog(TTreeNode* node) {
  if (Busy()) return;
  TCatalogRecord* c = db_.GetCatalogFromTreeView(node);
  if (!c) return;
  std::string name = c->Description;
  // A catalog never renamed has no description: the field starts with the name its node shows.
  if (name.empty() && c->Node) {
    name = c->Node->Text();
    // The brackets belong to the node text and not to the name: "[Music]" is offered as "Music",
    // and the new name gets its brackets back below.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  }
  if (!prompter_.InputBox("Rename catalog", "Enter new name: ", name)) return;
  // Brackets and ">" have a meaning in node texts: a leading "[" marks a catalog node in
  // ConvertToCatalog, and DatabaseInfoText strips ">" marks. They become dots, so "a[b]>c" is
  // stored as "a.b..c".
  for (char& ch : name)
    if (ch == '[' || ch == ']' || ch == '>') ch = '.';
  const std::string old = c->Description;
  c->Description = name;
  if (c->Node) db_.Tree.SetText(c->Node, "[" + name + "]");
  db_.RefreshFolderTreeText();
  db_.AddDatabaseChange("Renamed catalog from \"" + old + "\" to \"" + name + "\"");
}

void TCatalogCommands::DeleteCatalog(TTreeNode* node) {
  if (Busy()) return;
  TCatalogRecord* c = db_.GetCatalogFromTreeView(node);
  if (!c) return;
  if (prompter_.Ask("Are you sure you want to delete the selected catalog?", TPromptButtons::YesNoCancel) !=
      TPromptAnswer::Yes)
    return;
  db_.InvalidateCatalogFiles(*c);
  // The volumes let go of their nodes before the tree deletes them, so that no pointer to a
  // deleted node stays behind. The catalog's own node pointer and the update target are cleared
  // for the same reason: a later run must not pick this catalog to update.
  for (auto& v : c->Volumes) v->ForgetNodes();
  if (c->Node) db_.Tree.Delete(c->Node);
  c->Node = nullptr;
  if (db_.UpdateTarget == c) db_.UpdateTarget = nullptr;
  db_.RefreshFolderTreeText();
  db_.AddDatabaseChange("Deleted catalog \"" + c->Description + "\"");
  RemoveRemovedFromView();
}

void TCatalogCommands::MoveCatalogUp(TTreeNode* node) {
  if (Busy() || !CatalogNodeCommandsEnabled(node) || node->Row() == 0) return;
  db_.Tree.Move(node, nullptr, node->Row() - 1);
  db_.Tree.SetExpanded(node, true);
  db_.RefreshFolderTreeText();
  db_.AddDatabaseChange("Rearranged nodes");
}

void TCatalogCommands::MoveCatalogDown(TTreeNode* node) {
  if (Busy() || !CatalogNodeCommandsEnabled(node) || node->Row() + 1 >= db_.Tree.TopLevelCount()) return;
  // The target row is counted with the node still in its old place. A node at row 1 passes its
  // neighbour at row 2 by going in front of row 3, hence plus 2, while moving up needs just minus
  // 1.
  db_.Tree.Move(node, nullptr, node->Row() + 2);
  db_.Tree.SetExpanded(node, true);
  db_.RefreshFolderTreeText();
  db_.AddDatabaseChange("Rearranged nodes");
}

void TCatalogCommands::FixCatalogs() {
  if (Busy()) return;
  db_.FixTreeCatalogs();
  db_.RefreshFolderTreeText();
}

void TCatalogCommands::AddCatalogLink() {
  if (Busy()) return;
  db_.UpdateTarget = nullptr;
  host_.OpenAddToDatabase("", "");
}

// ---- Runs ------------------------------------------------------------------------------------------

void TCatalogCommands::BeginAddToDatabaseRun(const std::string& searchPaths) {
  // The existing nodes get their catalog level first, so that those of the new run do not mix with
  // them at the top.
  ConvertToCatalog();
  state_.AddToDatabase = true;
  // An update needs a target that is still in the database; otherwise the run adds a new catalog.
  // The updated catalog keeps its own node and loses the nodes below it, and its old entries leave
  // the view before the run brings new ones.
  if (db_.IsUpdateMode() && db_.IndexOf(db_.UpdateTarget) >= 0) {
    TCatalogRecord& c = *db_.UpdateTarget;
    db_.InvalidateCatalogFiles(c);
    for (auto& v : c.Volumes) v->ForgetNodes();
    if (c.Node) db_.Tree.DeleteChildren(c.Node);
    RemoveRemovedFromView();
    db_.AddDatabaseChange("Updated catalog (" + c.Description + "), directories: " + searchPaths);
  } else {
    db_.UpdateTarget = nullptr;
    db_.AddDatabaseChange("Added new catalog, directories: " + searchPaths);
  }
}

size_t TCatalogCommands::BuildRunNodes() {
  return db_.CreateTreeViewNodes([this] { return host_.ProgressCancelled(); });
}

void TCatalogCommands::EndRun() {
  // CurrentCatalog can be null, and then there is no date to set. The nodes are built before they
  // are expanded and before the folder text is refreshed, since both work on the finished tree.
  if (db_.CurrentCatalog) db_.CurrentCatalog->Updated = NowLocal();
  BuildRunNodes();
  db_.ExpandLastCatalogNodes();
  db_.RefreshFolderTreeText();
}

// ---- Database commands ----------------------------------------------------------------------------

void TCatalogCommands::NewDatabase() {
  if (!AskUnsavedChanges()) return;
  // The lists are emptied before db_.Clear, because they hold pointers to the entries it frees.
  state_.ViewEntries.Clear();
  state_.SelectedEntries.Clear();
  state_.ContentsQueue.Clear();
  db_.Clear();
  db_.DatabaseCreated = db_.DatabaseUpdated = NowLocal();
  db_.DatabaseOpen = true;
  host_.ResultsChanged();
  host_.SetCaptionFileName("new database.lodexa");
  host_.EnterDatabaseMode();
  // Cleared so that the run started from the dialog adds a catalog to the empty database instead
  // of looking for one to update.
  db_.UpdateTarget = nullptr;
  host_.OpenAddToDatabase("", "");
}

std::string TCatalogCommands::ResolveDatabaseName(const std::string& typed) const {
  const std::string name = Trim(typed);
  // A bare name is taken from the snapshots directory: with "/s" there, "music" becomes
  // "/s/music". A name with a slash, such as "./music", stays as typed, and an empty one stays
  // empty.
  if (name.empty() || name.find('/') != std::string::npos) return name;
  return ForceTrailingDelim(Options.SnapshotsDirectory) + name;
}

bool TCatalogCommands::OpenDatabase() {
  if (Busy()) return false;
  // Asked before the file is chosen; a refusal, or a save that did not go through, leaves the open
  // database as it is.
  if (!AskUnsavedChanges()) return false;
  std::string file;
  if (!host_.ChooseDatabaseFile(file)) return false;
  return LoadDatabase(ResolveDatabaseName(file), false);
}

bool TCatalogCommands::AppendDatabase() {
  if (Busy()) return false;
  std::string file;
  if (!host_.ChooseDatabaseFile(file)) return false;
  if (prompter_.Ask("This will append records into the existing catalog. Continue?", TPromptButtons::OkCancel) !=
      TPromptAnswer::Ok)
    return false;
  // Gives the entries already present their own catalog node before the nodes of the other file
  // join the tree.
  ConvertToCatalog();
  return LoadDatabase(ResolveDatabaseName(file), true);
}

bool TCatalogCommands::LoadDatabase(const std::string& fileName, bool append) {
  if (Busy()) return false;
  BeginLoad(fileName);
  // Once set, the flag stays set, so every later progress call also tells the reader to stop. The
  // file is read into `loaded`, apart from the open database, which a failed or cancelled read
  // therefore leaves untouched.
  bool cancelled = false;
  TLoadedDatabase loaded;
  TLoadResult r = ReadDatabaseFile(fileName, loaded, [&](const std::string& text) {
    host_.SetProgressText(text);
    if (host_.ProgressCancelled()) cancelled = true;
    return !cancelled;
  });
  return FinishLoad(fileName, append, std::move(loaded), r);
}

// Puts the host into its busy state. Each call has to be followed by FinishLoad, whatever the read
// gave, since that is where the busy state and the progress display end. The file's folder is
// noted here, before the read, so it is kept even when the read fails.
void TCatalogCommands::BeginLoad(const std::string& fileName) {
  host_.ShowProgress("Loading catalog");
  AddDatabaseFolder(fileName);
  host_.SetBusy(true);
  host_.SetStateText("Working..");
}

bool TCatalogCommands::FinishLoad(const std::string& fileName, bool append, TLoadedDatabase&& loaded,
                                  const TLoadResult& r) {
  if (!r.Ok()) {
    host_.SetBusy(false);
    host_.HideProgress();
    host_.SetStateText("");
    // A message is shown for the Failed status alone; another status that is not Ok, such as a
    // stop by the user, ends quietly.
    if (r.Status == TLoadStatus::Failed) prompter_.ShowMessage(r.Message);
    return false;
  }
  // The first new entry's index in an append: with 1000 entries present and 250 loaded, the view
  // gains the entries 1000 to 1249. It has to be taken before the loaded entries are adopted.
  const size_t before = append ? db_.AllEntries.Count() : 0;
  if (!append) {
    // The lists that refer to the old entries go first: the old entries are freed now.
    state_.ViewEntries.Clear();
    state_.SelectedEntries.Clear();
    state_.ContentsQueue.Clear();
    host_.ResetViewFilters();
  }
  AdoptLoadedDatabase(db_, std::move(loaded), fileName, append);
  FillViewFromAllEntries(before, !append);
  host_.SetBusy(false);
  host_.HideProgress();
  host_.SetStateText("");
  if (!r.Warning.empty()) {
    // The counts are corrected by the next save, which closing now offers.
    prompter_.ShowMessage(r.Warning);
    db_.AddDatabaseChange("Corrected the file and catalog counts of the header");
  }
  host_.SetStatusText("Loaded " + FormatN(0, double(StoredRecordCount(db_))) + " records");
  AppendToCatalogHistory(fileName);
  // An append leaves the open database's file name and caption alone, so the next save goes to the
  // file that was open and not to the one just read.
  if (!append) {
    db_.DatabaseFileName = fileName;
    db_.DatabaseOpen = true;
  }
  host_.EnterDatabaseMode();
  if (!append) host_.SetCaptionFileName(FileNameOf(fileName));
  host_.HideRefineLink();
  return true;
}

bool TCatalogCommands::SaveDatabase() {
  if (Busy()) return false;
  // SaveDatabaseAs picks a name, stores it and calls this method again, which then goes on past
  // this line.
  if (db_.DatabaseFileName.empty()) return SaveDatabaseAs();
  // Another process saving or appending to the same file is not overwritten half way: one
  // writer at a time, the other is told.
  TFileLock lock;
  std::string lockError;
  if (!lock.TryLock(db_.DatabaseFileName, lockError)) {
    prompter_.ShowMessage(lockError);
    return false;
  }
  host_.ShowProgress("Saving catalog");
  host_.SetBusy(true);
  host_.SetStateText("Working");
  AddDatabaseFolder(db_.DatabaseFileName);
  // The callback returns true on each call, so unlike a load, a save is not stopped from the
  // progress display.
  TSaveResult r = Save_Database_V3(db_, db_.DatabaseFileName, Options.Compress, [this](const std::string& text) {
    host_.SetProgressText(text);
    return true;
  });
  // Released as soon as the write is over, before any message box can keep other processes
  // waiting.
  lock.Unlock();
  host_.SetBusy(false);
  host_.HideProgress();
  host_.SetStateText("");
  if (!r.Ok) {
    if (!r.Message.empty()) prompter_.ShowMessage(r.Message);
    return false;
  }
  host_.SetStatusText(r.Message);
  AppendToCatalogHistory(db_.DatabaseFileName);
  host_.SetCaptionFileName(FileNameOf(db_.DatabaseFileName));
  return true;
}

bool TCatalogCommands::SaveDatabaseAs() {
  if (Busy()) return false;
  std::string name = db_.DatabaseFileName;
  if (!host_.ChooseSaveFile(name)) return false;
  return SaveDatabaseAs(name);
}

bool TCatalogCommands::SaveDatabaseAs(const std::string& chosenName) {
  if (Busy() || Trim(chosenName).empty()) return false;
  // The extension is set before the check below, so the question is about the file that will
  // really be written: "photos.old" is checked as "photos.lodexa_catalog".
  const std::string name = ChangeFileExt(Trim(chosenName), kCatalogExtension);
  if (PathExists(name) &&
      prompter_.Ask("Catalog " + FileNameOf(name) + " already exists. Overwrite?", TPromptButtons::OkCancel) !=
          TPromptAnswer::Ok)
    return false;
  // Set before the call because SaveDatabase takes its target from here and would ask for a name
  // again if it were empty.
  db_.DatabaseFileName = name;
  return SaveDatabase();
}

bool TCatalogCommands::CloseDatabase() {
  if (Busy()) return false;
  if (!AskUnsavedChanges()) return false;
  state_.ViewEntries.Clear();
  state_.SelectedEntries.Clear();
  state_.ContentsQueue.Clear();
  db_.Clear();
  db_.DatabaseOpen = false;
  state_.AddToDatabase = false;
  host_.ResultsChanged();
  host_.SetCaptionFileName("");
  host_.LeaveDatabaseMode();
  return true;
}

std::string TCatalogCommands::UnsavedChangesQuestion() const {
  std::string q = "Save changes to database " + db_.DatabaseDescription + "?\r\n\r\nChanges made: \r\n";
  for (const std::string& c : db_.DatabaseChanges) q += c + "\r\n";
  q += "\r\n" + std::string(33, '-');
  return q;
}

bool TCatalogCommands::AskUnsavedChanges() {
  // Returns true when the caller may drop the current data. After Yes the answer comes from the
  // modified flag and not from the save's result, so a save that leaves the flag set holds the
  // caller back. No forgets the list of changes along with the flag, and Cancel returns false with
  // both kept.
  if (!db_.DatabaseModified) return true;
  switch (prompter_.Ask(UnsavedChangesQuestion(), TPromptButtons::YesNoCancel, TPromptIcon::Question)) {
    case TPromptAnswer::Yes:
      SaveDatabase();
      return !db_.DatabaseModified;
    case TPromptAnswer::No:
      db_.DatabaseModified = false;
      db_.DatabaseChanges.clear();
      return true;
    default:
      return false;
  }
}

// ---- Recent databases -------------------------------------------------------------------------------

void TCatalogCommands::AppendToCatalogHistory(const std::string& path) {
  // The list file has the oldest path first and the newest last. It is cut to 10 lines before the
  // new path is added, so it can hold 11 afterwards. An earlier line with the same path is
  // dropped, which moves a reopened database to the end instead of listing it twice.
  if (Options.RecentFile.empty()) return;
  std::vector<std::string> lines;
  if (FileExists(Options.RecentFile)) LoadTextLines(Options.RecentFile, lines);
  while (lines.size() > kRecentKeep) lines.erase(lines.begin());
  lines.erase(std::remove(lines.begin(), lines.end(), path), lines.end());
  lines.push_back(path);
  SaveLinesToFile(lines, Options.RecentFile);
  host_.RecentDatabasesChanged();
}

std::vector<std::string> TCatalogCommands::RecentDatabases(bool* enabled) const {
  std::vector<std::string> items;
  const bool exists = !Options.RecentFile.empty() && FileExists(Options.RecentFile);
  // `enabled` tells whether the list file exists, not whether it has usable lines: it can be true
  // while the returned list is empty.
  if (enabled) *enabled = exists;
  if (!exists) return items;
  std::vector<std::string> lines;
  LoadTextLines(Options.RecentFile, lines);
  // Each path goes in at the front, which turns the file's order round: lines a, b, c are returned
  // as c, b, a, newest first. Databases that are gone are skipped here but stay in the file.
  for (const std::string& l : lines)
    if (!l.empty() && FileExists(l)) items.insert(items.begin(), l);
  return items;
}

bool TCatalogCommands::OpenRecentDatabase(const std::string& caption) {
  if (Busy()) return false;
  std::string path;
  for (char c : caption)
    if (c != '&') path += c;
  // Checked before the question about unsaved changes, so that a missing file does not make the
  // user save or discard anything.
  if (!FileExists(path)) {
    prompter_.ShowMessage("Could not find catalog " + path);
    return false;
  }
  if (!AskUnsavedChanges()) return false;
  return LoadDatabase(path, false);
}

// ---- Database folders and the open dialog ----------------------------------------------------------

void TCatalogCommands::AddDatabaseFolder(const std::string& fileName) {
  // Folders are kept with their trailing slash, since the search for duplicates compares plain
  // text; a name without a folder is noted as "./".
  std::string folder = ForceTrailingDelim(FolderOf(fileName));
  if (std::find(Options.DatabaseFolders.begin(), Options.DatabaseFolders.end(), folder) == Options.DatabaseFolders.end())
    Options.DatabaseFolders.push_back(folder);
}

// Besides returning the rows this call tidies Options.DatabaseFolders: folders that are gone are
// dropped, and the snapshots and desktop folders are added when absent. A `nowUnix` of 0 means the
// present time.
std::vector<TDatabaseFileRow> TCatalogCommands::ListDatabaseFiles(const std::string& rawFilter, int64_t nowUnix) {
  if (nowUnix == 0) nowUnix = int64_t(std::time(nullptr));
  std::vector<std::string>& folders = Options.DatabaseFolders;
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const std::string& f) { return f == "-" || !DirectoryExists(f); }),
                folders.end());
  const std::string snapshots = ForceTrailingDelim(Options.SnapshotsDirectory);
  for (const std::string& f : {snapshots, ForceTrailingDelim(Options.DesktopFolder)}) {
    // The length test skips a folder option that is empty, which would otherwise put an empty or
    // root folder into the list.
    if (f.size() > 1 && std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  }
  std::string filter = rawFilter;
  for (char& c : filter)
    if (c == ':' || c == '/' || c == '\\') c = '_';
  filter = ReplaceAll(ReplaceAll(filter, "__", "_"), "__", "_");
  if (filter == "_") filter.clear();
  const std::string lowerFilter = LowerAscii(filter);

  std::vector<TDatabaseFileRow> rows;
  for (std::string& folder : folders) {
    if (!DirectoryExists(folder)) continue;
    size_t matched = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const std::string lower = LowerAscii(name);
        if (!EndsWith(lower, kCatalogExtension)) continue;
        // The filter is compared with the name without its extension; otherwise a filter that is
        // part of the extension would match every database.
        const std::string stem = lower.substr(0, lower.size() - kCatalogExtension.size());
        if (!lowerFilter.empty() && stem.find(lowerFilter) == std::string::npos) continue;
        const std::string full = folder + name;
        struct stat st;
        // stat follows links, so a link to a regular file is listed, while folders and dangling
        // links are not.
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++matched;
        TDatabaseFileRow row;
        row.FullPath = full;
        row.Database = name;
        row.ModifiedUnix = int64_t(st.st_mtime);
        row.LastUpdated = LocalDateTimeText(row.ModifiedUnix);
        row.Age = AgeText(nowUnix - row.ModifiedUnix);
        // The header is read only from files for which a volume header size is found; for others,
        // and when the header cannot be read, the description and the counts stay blank.
        if (ExtendedVolume_HeaderSize(full) > 0) {
          TDatabaseHeader h;
          if (ReadDatabaseHeader(full, h).Ok()) {
            row.Description = h.Description;
            row.Catalogs = FormatN(0, double(h.CatalogsCount));
            row.Files = FormatN(0, double(h.FilesCount));
          }
        }
        if (folder != snapshots) row.Path = RemoveTrailingDelim(folder);
        rows.push_back(std::move(row));
      }
      ::closedir(d);
    }
    // A folder without any database is marked "-" and erased by the next call, which keeps this
    // loop from changing the vector it walks. With a filter set, no match proves nothing about the
    // folder, so it stays. The snapshots folder is never marked.
    if (matched == 0 && filter.empty() && folder != snapshots) folder = "-";
  }
  // Newest first; files with equal times keep the order in which they were found.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TDatabaseFileRow& a, const TDatabaseFileRow& b) { return a.ModifiedUnix > b.ModifiedUnix; });
  return rows;
}

bool TCatalogCommands::AcceptOpenDialogChoice(const std::string& typed, std::string& fileName) {
  const std::string t = Trim(typed);
  // The text is tried as a path first and then as a name in the snapshots directory, so a file in
  // the current folder wins over a snapshot of the same name. `fileName` is left as it was when
  // neither exists.
  if (!t.empty() && FileExists(t)) {
    fileName = t;
    return true;
  }
  const std::string inSnapshots = ForceTrailingDelim(Options.SnapshotsDirectory) + t;
  if (!t.empty() && FileExists(inSnapshots)) {
    fileName = inSnapshots;
    return true;
  }
  prompter_.ShowMessage("Please select a database/catalog.");
  return false;
}

bool TCatalogCommands::DeleteDatabaseFile(const std::string& path) {
  if (prompter_.Ask("Are you sure you want to delete database\r\n" + path + "?", TPromptButtons::YesNoCancel) !=
      TPromptAnswer::Yes)
    return false;
  return ::unlink(path.c_str()) == 0;
}

int TCatalogCommands::RemoveStaleTemporaryFiles(int64_t minAgeSeconds) {
  std::vector<std::string> folders = Options.DatabaseFolders;
  if (!Options.SnapshotsDirectory.empty()) folders.push_back(Options.SnapshotsDirectory);
  int removed = 0;
  std::vector<std::string> done;
  for (std::string folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || std::find(done.begin(), done.end(), folder) != done.end()) continue;
    done.push_back(folder);
    removed += RemoveStaleTempFilesIn(folder, kCatalogExtension, minAgeSeconds);
    removed += RemoveStaleTempFilesIn(folder, ".snapshot", minAgeSeconds);
  }
  return removed;
}

// ---- Removing entries ----------------------------------------------------------------------------------

void TCatalogCommands::DeleteFromCatalog(const std::vector<TFileEntryX*>& selected) {
  if (Busy() || selected.empty()) return;
  if (prompter_.Ask("Are you sure you want to delete the selected files from the catalog?", TPromptButtons::OkCancel) !=
      TPromptAnswer::Ok)
    return;
  size_t n = 0;
  for (TFileEntryX* e : selected) {
    // Entries removed earlier are passed over, so that n counts new removals only and a selection
    // without any records no change.
    if (e->GetAux() == kAuxRemoved) continue;
    e->SetAux(kAuxRemoved);
    ++n;
  }
  RemoveRemovedFromView();
  host_.SetStatusText("");
  // Recorded so that closing asks before the deletion is lost.
  if (n > 0) db_.AddDatabaseChange("Deleted " + FormatN(0, double(n)) + " entries from the catalog");
}

// Looks for each entry on disk and marks the missing ones as cleanup candidates, but only when
// their volume is present; a disk that is not mounted must not make its entries look deleted.
// Nothing is removed here: the orphans go to the host, and RemoveOrphans acts on the marks. With
// no mounts given, the system's are used, without the pseudo file systems.
TCleanupResult TCatalogCommands::CatalogCleanup(const std::vector<std::string>& givenMounts) {
  TCleanupResult result;
  if (Busy()) return result;
  std::vector<std::string> mounts = givenMounts;
  if (mounts.empty()) {
    for (const TMountInfo& m : ReadMounts())
      if (m.Kind != TDriveKind::Pseudo) mounts.push_back(m.MountPoint);
  }
  host_.ShowProgress("Performing cleanup");
  host_.SetStateText("Working..");
  host_.SetBusy(true);
  const size_t total = db_.AllEntries.Count();
  std::string full;
  std::vector<std::string> activeRoots;  // volumes already seen to be present
  for (size_t i = 0; i < total; ++i) {
    TFileEntryX& e = db_.AllEntries[i];
    if (i % kCleanupProgressEvery == 0) {
      host_.SetProgressText("processing record " + FormatN(0, double(i)) + " of " + FormatN(0, double(total)));
      if (host_.ProgressCancelled()) {
        result.Cancelled = true;
        break;
      }
    }
    if (e.GetAux() == kAuxRemoved) continue;
    // Clears the mark of an earlier cleanup, so that a file that has come back is no longer a
    // candidate.
    e.SetAux(kAuxPlain);
    full.clear();
    AppendFullPath(full, e);
    const std::string v = GetVolumeFromFN(full, mounts);
    // Once a volume is noted as inactive its entries are skipped without another disk access, and
    // it is reported once. These names are compared in lower case, those in activeRoots exactly.
    const std::string lowerV = LowerAscii(v);
    if (!v.empty() &&
        std::find(result.InactiveVolumes.begin(), result.InactiveVolumes.end(), lowerV) != result.InactiveVolumes.end())
      continue;
    struct stat st;
    // A folder entry must still lead to a folder, through links too. For a file entry it is enough
    // that something has its name, even a link whose target is gone.
    const bool exists = e.IsDirectory() ? (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) : PathExists(full);
    if (exists) continue;
    // The volume is tested only after an entry was not found, and the result is remembered, so
    // thousands of missing files on one disk cost a single test.
    bool volumePresent = std::find(activeRoots.begin(), activeRoots.end(), v) != activeRoots.end();
    if (!volumePresent) {
      // A volume is present when its root folder exists and is not an empty mount folder.
      volumePresent = !v.empty() && DirectoryExists(v) && (v == "/" || !IsEmptyFolder(v));
      if (volumePresent) activeRoots.push_back(v);
    }
    if (volumePresent) {
      e.SetAux(kAuxCleanupCandidate);
      result.Orphans.push_back(full);
    } else {
      result.InactiveVolumes.push_back(lowerV);
      host_.AddMessagesPanelLine("Volume inactive: " + v);
    }
  }
  host_.SetBusy(false);
  host_.HideProgress();
  host_.SetStateText("");
  // A cancelled pass shows no result, as the entries after the stop were not looked at; the caller
  // still gets what was found up to there.
  if (result.Cancelled) return result;
  host_.ResultsChanged();
  if (!result.Orphans.empty()) {
    host_.ShowOrphans(result.Orphans);
  } else if (!result.InactiveVolumes.empty()) {
    prompter_.ShowMessage("No orphan entries found. Some inactive/ummounted volumes could not be checked");
  } else {
    prompter_.ShowMessage("No orphan entries found.");
  }
  return result;
}

void TCatalogCommands::RemoveOrphans() {
  if (Busy()) return;
  if (prompter_.Ask("Are you sure you want to remove the selected files from the catalog?", TPromptButtons::OkCancel) !=
      TPromptAnswer::Ok)
    return;
  host_.SetBusy(true);
  size_t n = 0;
  const size_t total = db_.AllEntries.Count();
  for (size_t i = 0; i < total; ++i) {
    TFileEntryX& e = db_.AllEntries[i];
    const int32_t aux = e.GetAux();
    // Takes the cleanup candidates and also any entry with a negative Aux; plain entries are
    // passed over.
    if (aux != kAuxCleanupCandidate && aux >= 0) continue;
    // Entries removed before are not counted again.
    if (aux != kAuxRemoved) ++n;
    e.SetAux(kAuxRemoved);
    // Drops the name and the path pointer but keeps the entry in its slot, so the indexes that the
    // catalogs' First and Last refer to do not shift.
    db_.AllEntries.SetFilename(e, {});
    e.PathPtr = nullptr;
  }
  // The view is emptied as a whole, not filtered, since it may still point at entries that have
  // just lost their name and path.
  state_.ViewEntries.Clear();
  state_.SelectedEntries.Clear();
  host_.SetBusy(false);
  host_.ResultsChanged();
  if (n > 0) {
    db_.AddDatabaseChange("Eliminated " + std::to_string(n) + " orphan entries");
    prompter_.ShowMessage(FormatN(0, double(n)) + " orphan entries eliminated.");
  } else {
    prompter_.ShowMessage("No orphan entries found");
  }
  host_.CloseOrphanPanel();
}

void TCatalogCommands::ExportOrphans(const std::vector<std::string>& orphans) {
  const std::string folder = Options.TempFolder.empty() ? TempFolder() : Options.TempFolder;
  const std::string file = ForceTrailingDelim(folder) + "export.txt";
  std::string error;
  if (!SaveLinesToFile(orphans, file, &error)) {
    prompter_.ShowMessage("Could not write " + file + ": " + error);
    return;
  }
  // The opener is optional; without one the file is written and nothing is shown.
  if (OpenWithAssociatedProgram) OpenWithAssociatedProgram(file);
}

// ---- catalog_info ------------------------------------------------------------------------------------

std::string DatabaseInfoText(const std::string& path, const TLoadedDatabase& loaded, bool compressed) {
  const TDatabaseHeader& h = loaded.Header;
  std::string out;
  auto line = [&out](const std::string& key, const std::string& value) { out += key + ": " + value + "\n"; };
  auto when = [](TDateTime t) { return t == 0 ? std::string("unknown") : DateTimeToStrX(t).substr(0, 19); };
  line("file", path);
  line("container", compressed ? "extended volume (zlib)" : "plain text");
  line("version", std::to_string(h.Version));
  line("lodexa version", h.LodexaVersion);
  line("saved on", h.SavedOn);
  line("created", when(h.Created));
  line("updated", when(h.Updated));
  line("description", h.Description);
  line("catalogs_count", std::to_string(h.CatalogsCount));
  line("files_count", std::to_string(h.FilesCount));
  line("tree lines", std::to_string(h.TreeLines.size()));
  // Catalog names come from the top-level tree lines, in order.
  std::vector<std::string> names;
  for (const std::string& t : h.TreeLines) {
    // Lines that start with a tab are nodes below the top level and carry no catalog name.
    if (t.empty() || t[0] == '\t') continue;
    std::string n = TCatalogTree::UnescapeNodeText(t);
    // The ">" marks are removed only from a text that starts with one, but then throughout:
    // ">>a>b" becomes "ab", while "a>b" stays.
    if (!n.empty() && n[0] == '>') n.erase(std::remove(n.begin(), n.end(), '>'), n.end());
    names.push_back(n);
  }
  int64_t records = 0;
  for (size_t i = 0; i < loaded.Catalogs.size(); ++i) {
    const TCatalogRecord& c = *loaded.Catalogs[i];
    // First and Last are both included, so First 100 and Last 149 are 50 records. A Last below
    // First is an empty catalog: the count is 0 and the loop below does not run.
    const int64_t n = std::max<int64_t>(0, int64_t(c.Last()) - c.First() + 1);
    int64_t bytes = 0;
    for (int64_t k = c.First(); k <= c.Last(); ++k) bytes += loaded.Entries[size_t(k)].Size;
    records += n;
    out += "\ncatalog " + std::to_string(i + 1);
    // Names are paired with catalogs by position; a catalog beyond the last name is shown with its
    // number alone.
    if (i < names.size()) out += ": " + names[i];
    out += "\n";
    line("  description", c.Description);
    line("  created", when(c.Created));
    line("  updated", when(c.Updated));
    line("  search parameters", c.SearchParameters);
    line("  records", FormatN(0, double(n)));
    line("  total size", FormatN(0, double(bytes)) + " bytes");
  }
  out += "\n";
  // These counts come from the loaded records, while files_count and catalogs_count above come
  // from the header, so a mismatch can be seen in the listing.
  line("catalogs", std::to_string(loaded.Catalogs.size()));
  line("records", FormatN(0, double(records)));
  line("total size", FormatN(0, double(loaded.TotalBytes)) + " bytes");
  return out;
}

}  // namespace lodexa
