/*
 * Keeps the catalogs of a database, each with its volumes and their directories, in step with the
 * tree that shows them. A run starts in PrepareRunCatalog, which picks or creates the current
 * catalog and makes one volume per search path. The dispatcher then hands out those volumes by
 * index and notes the ranges of entries they cover. Directories collect in the volumes through
 * AddDirectory, and CreateTreeViewNodes turns the ones added since its last call into folder
 * nodes. Catalogs refer to entries by index range and to tree nodes by plain pointer, so these
 * must be reset together when either side is emptied.
 */
#include "catalog/catalog_model.h"

#include <algorithm>

#include "base/text.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "search/criteria.h"

namespace lodexa {

namespace {

constexpr char kSep = kPathDelim;

// The parent part of a relative directory ("" when it has none): the text before the last
// separator; for "/name" it is "/".
std::string ParentPart(const std::string& r) {
  // A lone "/" has no parent, which lets the node builder hang it directly under the volume.
  // "/name" has the parent "/", and "a/b/c" has "a/b".
  const size_t k = r.rfind(kSep);
  if (k == std::string::npos) return {};
  if (k == 0) return r.size() > 1 ? std::string(1, kSep) : std::string();
  return r.substr(0, k);
}

std::string LastPart(const std::string& r) {
  const size_t k = r.rfind(kSep);
  // A lone "/" is returned as it is, since the text after its separator would be an empty node
  // name.
  if (k == std::string::npos || r.size() == 1) return r;
  return r.substr(k + 1);
}

// Parts of a relative directory; a leading separator is a part of its own ("/"), a trailing empty
// part is dropped.
std::vector<std::string> SplitParts(const std::string& r) {
  // "/a/b" gives "/", "a" and "b", and "a/" gives just "a". A doubled separator inside the path
  // does leave an empty part: "a//b" gives "a", "" and "b".
  std::vector<std::string> parts;
  size_t start = 0;
  if (!r.empty() && r[0] == kSep) {
    parts.emplace_back(1, kSep);
    start = 1;
  }
  while (start <= r.size()) {
    const size_t k = r.find(kSep, start);
    if (k == std::string::npos) {
      if (start < r.size()) parts.push_back(r.substr(start));
      break;
    }
    parts.push_back(r.substr(start, k - start));
    start = k + 1;
  }
  return parts;
}

// Rebuilds the path from the parts of SplitParts. After the part "/" no second separator is added,
// so "/" and "a" make "/a", the same key that ParentPart gives for "/a/b".
std::string JoinPart(const std::string& prefix, const std::string& part) {
  if (prefix.empty()) return part;
  if (prefix.size() == 1 && prefix[0] == kSep) return prefix + part;
  return prefix + kSep + part;
}

bool IsFile(const std::string& path) { return !path.empty() && FileExists(path); }

// The name of a file path (text after the last separator).
std::string FileNameOf(const std::string& path) {
  const size_t k = path.rfind(kSep);
  return k == std::string::npos ? path : path.substr(k + 1);
}

}  // namespace

// ---- TVolumeRecord -----------------------------------------------------------------------------

void TVolumeRecord::AddDirectory(const std::string& directory) {
  // Trailing separators go first, so that a directory compares equal to the root however either
  // was written.
  std::string full = RemoveTrailingDelim(directory);
  std::string relative;
  if (Kind == 1) {
    const std::string root = RemoveTrailingDelim(Root);
    if (full == root) {
      relative.clear();
    } else {
      // The separator at the end of the prefix keeps "/mnt/data" from counting as part of the root
      // "/mnt/d". A directory outside the root keeps its full path as the relative one.
      const std::string prefix = ForceTrailingDelim(root);
      relative = StartsWith(full, prefix) ? full.substr(prefix.size()) : full;
    }
  } else {
    // Volumes of another kind are not cut down to their root: their directories appear in the tree
    // with the full path.
    relative = full;
  }
  dirs_.Emplace(TDir{std::move(full), std::move(relative)});
}

// A folder can be known as a listed directory or merely as a step on the way to one, so both maps
// are searched. Null means that no node exists yet.
TTreeNode* TVolumeRecord::FindNode(const std::string& relative) const {
  auto leaf = LeafNodes.find(relative);
  if (leaf != LeafNodes.end()) return leaf->second;
  auto mid = IntermediateNodes.find(relative);
  if (mid != IntermediateNodes.end()) return mid->second;
  return nullptr;
}

void TVolumeRecord::ForgetNodes() {
  Node = nullptr;
  LeafNodes.clear();
  IntermediateNodes.clear();
  // With no nodes left, the next build has to begin again at directory 0. The nodes themselves are
  // not removed from the tree here.
  LastBuilt = -1;
}

// ---- TCatalogRecord ------------------------------------------------------------------------------

std::string TCatalogRecord::Name() const {
  if (Node) {
    const std::string& t = Node->Text();
    // "[music]" gives "music". The size test keeps a lone "[" from passing as both the first and
    // the last bracket.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return t.substr(1, t.size() - 2);
    return t;
  }
  return Description;
}

// ---- Volumes ---------------------------------------------------------------------------------------

std::string GetVolumeFromFN(std::string_view path, const std::vector<std::string>& mountPoints) {
  // Paths of up to two characters are returned whole, and a longer one that does not start at the
  // root has no volume.
  if (path.size() <= 2) return std::string(path);
  if (path[0] != kSep) return {};
  // The first `n` parts of the path, with a trailing separator; empty when there are fewer.
  auto firstParts = [&](size_t n) -> std::string {
    size_t pos = 1;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = path.find(kSep, pos);
      // An empty part, as in "/media//x", means there is no usable volume name.
      if (k == pos) return {};
      if (k == std::string_view::npos) {
        // The path may end within the last wanted part, which then gets its separator: for n = 2,
        // "/mnt/d" gives "/mnt/d/". Ending earlier, or right after a separator as "/mnt/" does,
        // gives nothing.
        if (i + 1 < n || pos >= path.size()) return {};
        return std::string(path) + kSep;
      }
      pos = k + 1;
    }
    return std::string(path.substr(0, pos));
  };
  if (StartsWith(path, "/media/")) {
    // /media/USER/NAME or, on systems that mount without the user folder, /media/NAME.
    std::string v = firstParts(3);
    // "/media/u/DISK/a" gives "/media/u/DISK/". "/media/DISK" has no third part, so the call for
    // two parts gives "/media/DISK/".
    if (!v.empty()) return v;
    return firstParts(2);
  }
  if (StartsWith(path, "/run/media/")) return firstParts(4);
  if (StartsWith(path, "/mnt/")) return firstParts(2);
  std::string best;
  for (const std::string& m : mountPoints) {
    // The longest mount point that holds the path wins: for "/data/big/x", "/data/big" beats
    // "/data" in whatever order they are listed. "/" is skipped because it is the answer when
    // nothing else matches.
    if (m.size() <= 1 || m.size() <= best.size()) continue;
    const std::string mp = ForceTrailingDelim(m);
    if (StartsWith(path, mp) || path == RemoveTrailingDelim(m)) best = mp;
  }
  if (!best.empty()) return best;
  return std::string(1, kSep);
}

// ---- TCatalogDatabase --------------------------------------------------------------------------------

TCatalogDatabase::TCatalogDatabase(TEntryStore& allEntries) : AllEntries(allEntries) {}
TCatalogDatabase::~TCatalogDatabase() = default;

void TCatalogDatabase::AddDatabaseChange(const std::string& text) {
  DatabaseChanges.push_back(text);
  DatabaseModified = true;
  DatabaseUpdated = NowLocal();
}

// Compares addresses only, so it can also tell whether a remembered pointer is still in the list.
// Gives -1 when it is not.
int TCatalogDatabase::IndexOf(const TCatalogRecord* catalog) const {
  for (size_t i = 0; i < Catalogs.size(); ++i)
    if (Catalogs[i].get() == catalog) return int(i);
  return -1;
}

TCatalogRecord* TCatalogDatabase::GetCatalogFromTreeNode(TTreeNode* node) const {
  if (!node) return nullptr;
  TTreeNode* top = node->TopLevelNode();
  // A top-level node without "[" belongs to a tree that has no catalog nodes, as after a run that
  // is not adding, where volumes stand at the top. The first catalog is then the answer.
  if (top->Text().empty() || top->Text()[0] != '[') return Catalogs.empty() ? nullptr : Catalogs.front().get();
  for (const auto& c : Catalogs)
    if (c->Node == top) return c.get();
  Message("Catalog not found for selected item");
  return nullptr;
}

// Matches the catalog's own node only. A folder or volume node gives null without a message,
// unlike in GetCatalogFromTreeNode.
TCatalogRecord* TCatalogDatabase::GetCatalogFromTreeView(TTreeNode* node) const {
  if (!node) return nullptr;
  for (const auto& c : Catalogs)
    if (c->Node == node) return c.get();
  return nullptr;
}

// Both ends of the range belong to the catalog. A range whose last index is one below its first is
// empty and matches no entry.
TCatalogRecord* TCatalogDatabase::CatalogOfEntry(int64_t index) const {
  for (const auto& c : Catalogs)
    if (c->First() <= index && index <= c->Last()) return c.get();
  return nullptr;
}

// Adds nodes for the directories after LastBuilt and returns how many it made. The count is read
// once, so a directory added while the loop runs is left for the next call.
size_t TCatalogDatabase::CreateTreeViewNodes_v2(TVolumeRecord& v) {
  const int32_t count = v.Count();
  size_t made = 0;
  TTreeNode* volumeNode = v.Node;
  for (int32_t i = v.LastBuilt + 1; i < count; ++i) {
    const std::string& r = v.RelativeDirectory(size_t(i));
    // The volume's root has an empty relative path and is already shown by the volume node. A
    // folder made earlier as a step towards a deeper one is not made again when it turns up
    // itself.
    if (Trim(r).empty() || v.IntermediateNodes.count(r) || v.LeafNodes.count(r)) continue;
    const std::string p = ParentPart(r);
    if (p.empty()) {
      v.LeafNodes[r] = Tree.Add(volumeNode, r, TTreeNodeKind::Folder);
      ++made;
      continue;
    }
    // The usual case: the parent is there already, so one node is enough and the path need not be
    // split.
    if (TTreeNode* parent = v.FindNode(p)) {
      v.LeafNodes[r] = Tree.Add(parent, LastPart(r), TTreeNodeKind::Folder);
      ++made;
      continue;
    }
    const std::vector<std::string> parts = SplitParts(r);
    TTreeNode* node = volumeNode;
    std::string prefix;
    bool any = false;
    // Makes the missing folders above the directory. With no nodes yet, "a/b/c" adds "a" and "a/b"
    // as intermediate nodes and then "c" as a leaf, 3 in all; a later "a/b/d" finds its parent and
    // adds 1.
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      prefix = JoinPart(prefix, parts[k]);
      TTreeNode* found = v.FindNode(prefix);
      if (!found) {
        found = Tree.Add(node, parts[k], TTreeNodeKind::Folder);
        v.IntermediateNodes[prefix] = found;
        ++made;
      }
      node = found;
      any = true;
    }
    // Reached by a path such as "a/", which has the parent "a" but only one part, so the loop
    // above did not run.
    if (!any || parts.empty()) {
      Message("thisNode = nil for " + r);
      continue;
    }
    v.LeafNodes[r] = Tree.Add(node, parts.back(), TTreeNodeKind::Folder);
    ++made;
  }
  v.LastBuilt = count - 1;
  return made;
}

size_t TCatalogDatabase::CreateTreeViewNodes(const std::function<bool()>& cancelled) {
  if (!CurrentCatalog) return 0;
  size_t made = 0;
  Tree.BeginUpdate();
  for (auto& v : CurrentCatalog->Volumes) {
    // Cancelling takes effect between volumes. Those not reached keep their LastBuilt, so the next
    // call picks them up, and EndUpdate still runs to match BeginUpdate.
    if (cancelled && cancelled()) break;
    if (v->LastBuilt < v->Count() - 1) made += CreateTreeViewNodes_v2(*v);
  }
  Tree.EndUpdate();
  return made;
}

void TCatalogDatabase::ExpandLastCatalogNodes() {
  TCatalogRecord* c = CurrentCatalog;
  if (!c) return;
  for (auto& v : c->Volumes) {
    if (!v->Node) continue;
    Tree.SetExpanded(v->Node, true);
    // A new catalog is opened down to its volumes; an updated one shows one level more, the
    // folders inside each volume.
    if (!c->NewFlag) {
      for (size_t i = 0; i < v->Node->ChildCount(); ++i) Tree.SetExpanded(v->Node->Child(i), true);
    }
  }
  if (c->Node) {
    Tree.SetExpanded(c->Node, true);
    Tree.MakeVisible(c->Node);
    Tree.Select(c->Node);
  } else if (TTreeNode* first = Tree.FirstNode()) {
    Tree.MakeVisible(first);
  }
}

void TCatalogDatabase::ExpandAllCatalogNodes() {
  for (const auto& c : Catalogs)
    if (c->Node) Tree.SetExpanded(c->Node, true);
}

// Pairs catalogs with top-level nodes by position, starting at the two given indexes, so both
// lists must be in the same order.
void TCatalogDatabase::CreateTreeNodesToCatalogsAssociations(size_t firstCatalog, size_t firstNode) {
  // The min keeps the unsigned subtraction from wrapping: with 2 catalogs and firstCatalog 5 the
  // result is 0.
  const size_t catalogs = Catalogs.size() - std::min(firstCatalog, Catalogs.size());
  const size_t nodes = Tree.TopLevelCount() - std::min(firstNode, Tree.TopLevelCount());
  if (catalogs == 0) {
    if (nodes > 0) Message("extra treeview Items found");
    return;
  }
  if (Catalogs.size() == 1 && firstCatalog == 0) {
    if (Tree.Empty()) Message("missing treeview Items");
    TTreeNode* first = Tree.FirstNode();
    // A single catalog may have no node of its own. If the first node does not start with "[", it
    // is a volume or folder, and Node stays null.
    Catalogs[0]->Node = (first && !first->Text().empty() && first->Text()[0] == '[') ? first : nullptr;
    return;
  }
  for (size_t i = 0; i < catalogs; ++i) {
    TCatalogRecord& c = *Catalogs[firstCatalog + i];
    // Catalogs beyond the last node get null, which the second loop reports along with nodes that
    // do not start with "[".
    c.Node = i < nodes ? Tree.TopLevel(firstNode + i) : nullptr;
  }
  for (size_t i = 0; i < catalogs; ++i) {
    TCatalogRecord& c = *Catalogs[firstCatalog + i];
    if (!c.Node || c.Node->Text().empty() || c.Node->Text()[0] != '[')
      Message("Invalid node for catalog id " + std::to_string(firstCatalog + i));
  }
}

void TCatalogDatabase::FixTreeCatalogs(size_t from) {
  if (from >= Tree.TopLevelCount()) return;
  const std::string& first = Tree.TopLevel(from)->Text();
  // The first node decides: if it carries no catalog mark, the whole tree is taken as one without
  // catalog nodes and left alone.
  if (first.empty() || (first[0] != '[' && first[0] != '>')) return;
  for (size_t i = from; i < Tree.TopLevelCount(); ++i) {
    TTreeNode* n = Tree.TopLevel(i);
    const std::string& t = n->Text();
    if (!t.empty() && (t[0] == '[' || t[0] == '>')) continue;
    // The wrapper takes position i and the stray node moves beneath it, so the loop can go on with
    // i + 1.
    TTreeNode* wrapper = Tree.Add(nullptr, "[catalog]", TTreeNodeKind::Catalog, i);
    Tree.Move(n, wrapper);
  }
}

// Rebuilds a catalog's volumes and folder nodes from the paths of its stored entries. False only
// when there is no catalog at that index.
bool TCatalogDatabase::BuildSingleCatalogFrom_Memory(size_t catalogIndex, const std::vector<std::string>& mountPoints) {
  if (catalogIndex >= Catalogs.size()) {
    Message("Cannot repair catalog");
    return false;
  }
  TCatalogRecord& c = *Catalogs[catalogIndex];
  CurrentCatalog = &c;
  c.Node = Tree.Add(nullptr, "[upgraded volume]", TTreeNodeKind::Catalog);
  c.Volumes.clear();
  TVolumeRecord* volume = nullptr;
  std::string lastVolume;
  const std::string* lastPath = nullptr;
  bool reportedNoVolume = false;
  // The catalog's range may reach past the entries actually held, so it is cut to the last valid
  // index.
  const int64_t last = std::min<int64_t>(c.Last(), int64_t(AllEntries.Count()) - 1);
  for (int64_t i = c.First(); i <= last; ++i) {
    const TFileEntryX& e = AllEntries[size_t(i)];
    // This test must come before the path is read: InvalidateCatalogFiles leaves removed entries
    // with a null PathPtr.
    if (e.GetAux() == kAuxRemoved) continue;
    const std::string& path = e.Path();
    const std::string v = GetVolumeFromFN(path, mountPoints);
    // A volume starts whenever the root differs from that of the entry before, so entries from A,
    // B and A again give three volumes. An entry without a volume stays with the current one.
    if (!v.empty() && (!volume || v != lastVolume)) {
      auto rec = std::make_unique<TVolumeRecord>();
      rec->Kind = 1;
      rec->Root = v;
      rec->Node = Tree.Add(c.Node, v, TTreeNodeKind::SearchPath);
      volume = rec.get();
      c.Volumes.push_back(std::move(rec));
      lastVolume = v;
      // Forgetting the last path makes sure that the first directory of the new volume is
      // recorded.
      lastPath = nullptr;
    }
    // Neighbouring entries often share a path, so the pointers are compared first and the text
    // only when they differ. A directory that returns later is added again, but the node builder
    // skips it.
    if (e.PathPtr != lastPath && (!lastPath || *lastPath != path)) {
      if (!volume) {
        if (!reportedNoVolume) Message("volume_rec_searchingX=nil");
        reportedNoVolume = true;
      } else {
        volume->AddDirectory(path);
      }
      lastPath = e.PathPtr;
    }
  }
  CurrentVolume = volume;
  Tree.BeginUpdate();
  for (auto& v : c.Volumes) CreateTreeViewNodes_v2(*v);
  Tree.EndUpdate();
  return true;
}

// Entries are blanked and marked, not erased: erasing them would shift the indexes by which the
// other catalogs find theirs.
void TCatalogDatabase::InvalidateCatalogFiles(TCatalogRecord& catalog) {
  const int64_t last = std::min<int64_t>(catalog.Last(), int64_t(AllEntries.Count()) - 1);
  for (int64_t i = std::max<int64_t>(catalog.First(), 0); i <= last; ++i) {
    TFileEntryX& e = AllEntries[size_t(i)];
    AllEntries.SetFilename(e, {});
    e.PathPtr = nullptr;
    e.SetAux(kAuxRemoved);
  }
}

void TCatalogDatabase::Clear() {
  // These point into records that Catalogs owns, so they are reset along with it and do not
  // outlive them.
  CurrentCatalog = nullptr;
  UpdateTarget = nullptr;
  CurrentVolume = nullptr;
  Catalogs.clear();
  Tree.Clear();
  AllEntries.Clear();
  DatabaseFileName.clear();
  DatabaseDescription.clear();
  DatabaseCreated = DatabaseUpdated = 0;
  DatabaseModified = false;
  DatabaseChanges.clear();
  DatabaseTotalBytes = 0;
  FolderTreeText.clear();
}

// Sets up one of three runs: a fresh database when not adding, an update of UpdateTarget when it
// is still in the list, or otherwise a further catalog at the end.
void TCatalogDatabase::PrepareRunCatalog(const std::vector<std::string>& paths, const std::string& searchParameters,
                                         bool adding) {
  const TDateTime now = NowLocal();
  TCatalogRecord* c = nullptr;
  if (adding && UpdateTarget && IndexOf(UpdateTarget) >= 0) {
    c = UpdateTarget;
    c->NewFlag = false;
  } else {
    if (!adding) {
      CurrentCatalog = nullptr;
      CurrentVolume = nullptr;
      Catalogs.clear();
      Tree.Clear();
    }
    auto rec = std::make_unique<TCatalogRecord>();
    rec->NewFlag = true;
    rec->Created = now;
    c = rec.get();
    Catalogs.push_back(std::move(rec));
  }
  CurrentCatalog = c;
  // Keeps the parameters on one line: "a\r\nb" is stored as "a|||b".
  c->SearchParameters = ReplaceAll(searchParameters, "\r\n", "|||");
  c->Updated = now;
  if (!adding) DatabaseCreated = now;
  DatabaseUpdated = now;

  if (!adding) {
    // Without a catalog node, the volumes added below get a null parent and stand at the top level
    // of the tree.
    c->Node = nullptr;
  } else if (c == UpdateTarget) {
    if (!c->Node) Message("unassigned root node while updating catalog");
  } else {
    c->Node = Tree.Add(nullptr, "[new catalog]", TTreeNodeKind::Catalog);
    Tree.Select(c->Node);
  }

  // An updated catalog starts again with no volumes; the loop below makes them anew from the given
  // paths.
  for (auto& v : c->Volumes) v->ForgetNodes();
  c->Volumes.clear();
  CurrentVolume = nullptr;
  Tree.BeginUpdate();
  // Each path gets a volume, even an empty one. VolumeForPath looks volumes up by the path's
  // position, so leaving one out would shift all that follow.
  for (const std::string& raw : paths) {
    const std::string path = Trim(raw);
    auto v = std::make_unique<TVolumeRecord>();
    const std::string lower = LowerAscii(path);
    // The test ignores ASCII case and looks at the whole path, folders included. Kind 2 changes
    // how AddDirectory stores paths and puts the node's text in parentheses.
    v->Kind = (Contains(lower, ".lodexa_catalog") || Contains(lower, ".snapshot")) ? 2 : 1;
    v->Root = path;
    std::string text = path;
    // A file is shown by its name alone while Root keeps the full path: an existing
    // "/d/x.snapshot" appears as "(x.snapshot)".
    if (IsFile(path)) text = FileNameOf(path);
    if (v->Kind == 2) text = "(" + text + ")";
    v->Node = Tree.Add(c->Node, std::move(text), TTreeNodeKind::SearchPath);
    c->Volumes.push_back(std::move(v));
  }
  Tree.EndUpdate();
}

// ---- TCatalogRunDispatcher ------------------------------------------------------------------------

void TCatalogRunDispatcher::PrepareRunCatalog(TThreadSearch&) {
  db_.PrepareRunCatalog(state_.RunSearchPaths, SearchParametersText, state_.AddToDatabase);
}

// Also makes the volume current. The catalog still owns it, so the pointer holds only until the
// catalog's volumes are cleared; an index out of range gives null.
IVolumeRecorder* TCatalogRunDispatcher::VolumeForPath(size_t index) {
  TCatalogRecord* c = db_.CurrentCatalog;
  if (!c || index >= c->Volumes.size()) {
    db_.CurrentVolume = nullptr;
    return nullptr;
  }
  db_.CurrentVolume = c->Volumes[index].get();
  return c->Volumes[index].get();
}

void TCatalogRunDispatcher::NoteCatalogFirst(int64_t first) {
  if (TCatalogRecord* c = db_.CurrentCatalog) {
    c->FirstIndex.store(int32_t(first), std::memory_order_relaxed);
    // Starts the catalog with an empty range: a first index of 500 sets the last to 499 until
    // NoteCatalogLast moves it. Indexes are stored in 32 bits and must fit.
    c->LastIndex.store(int32_t(first) - 1, std::memory_order_relaxed);
  }
}

void TCatalogRunDispatcher::NoteCatalogLast(int64_t last) {
  if (TCatalogRecord* c = db_.CurrentCatalog) c->LastIndex.store(int32_t(last), std::memory_order_relaxed);
}

void TCatalogRunDispatcher::NoteVolumeRange(size_t index, int64_t first, int64_t last) {
  TCatalogRecord* c = db_.CurrentCatalog;
  // A range for a volume that does not exist is dropped silently.
  if (!c || index >= c->Volumes.size()) return;
  c->Volumes[index]->FirstEntry = first;
  c->Volumes[index]->LastEntry = last;
}

}  // namespace lodexa
