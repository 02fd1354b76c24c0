// The catalog model: catalogs (contiguous ranges of AllEntries), the volume records of the
// search paths that filled them, the database state around them, and the folder tree bound to
// them. Runs on the thread of the front end, except AddDirectory and the index notes, which the
// search worker makes while the front end reads (see TVolumeRecord).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/datetime.h"
#include "catalog/catalog_tree.h"
#include "search/append_list.h"
#include "search/entries.h"
#include "search/thread_search.h"

namespace lodexa {

inline constexpr std::string_view kCatalogExtension = ".lodexa_catalog";

// One search path of the search that filled a catalog.
class TVolumeRecord : public IVolumeRecorder {
 public:
  int32_t Kind = 1;  // 1: a folder; 2: a catalog database or snapshot file
  std::string Root;  // the search path as given (trimmed)
  TTreeNode* Node = nullptr;
  // Dictionaries: relative directory -> node made for it; relative prefix -> node made for a
  // parent folder that had no matches of its own.
  std::unordered_map<std::string, TTreeNode*> LeafNodes, IntermediateNodes;
  int32_t LastBuilt = -1;  // index of the last directory that has its node
  // Positions of AllEntries that the search of this path produced (-1: none noted).
  std::atomic<int64_t> FirstEntry{-1}, LastEntry{-1};

  // Search worker: records a folder that produced matches (a trailing separator removed).
  void AddDirectory(const std::string& directory) override;
  // Number of directories added; directories below it may be read while the worker appends.
  int32_t Count() const { return int32_t(dirs_.Count()); }
  const std::string& Directory(size_t i) const { return dirs_[i].Full; }
  // For kind 1 the path with the root and its separator cut from the front ("" for the root
  // itself); for kind 2 the full path.
  const std::string& RelativeDirectory(size_t i) const { return dirs_[i].Relative; }
  // The leaf node of a relative path, else its intermediate node, else null.
  TTreeNode* FindNode(const std::string& relative) const;
  // Forgets every node (after the nodes were deleted).
  void ForgetNodes();

 private:
  struct TDir {
    std::string Full, Relative;
  };
  TAppendList<TDir, 8> dirs_;
};

class TCatalogRecord {
 public:
  bool NewFlag = false;
  std::string Description;
  TDateTime Created = 0;
  TDateTime Updated = 0;
  std::string SearchParameters;  // one line: the parameter text with CR LF written as "|||"
  std::atomic<int32_t> FirstIndex{0};
  std::atomic<int32_t> LastIndex{-1};  // last < first: no entries
  TTreeNode* Node = nullptr;
  std::vector<std::unique_ptr<TVolumeRecord>> Volumes;

  int32_t First() const { return FirstIndex.load(std::memory_order_relaxed); }
  int32_t Last() const { return LastIndex.load(std::memory_order_relaxed); }
  // The name shown: the node text without its brackets, else the description.
  std::string Name() const;
};

// Where the model's messages go (a message box, the Messages panel, a test's list).
using TMessageSink = std::function<void(const std::string&)>;

// The volume part of a path, for grouping entries by disk and telling unplugged disks apart: the
// mount folder of a removable disk by the usual conventions (/media/USER/NAME/, /run/media/USER/NAME/,
// /mnt/NAME/), else the deepest mount point (other than "/") of `mountPoints` holding the path,
// each with a trailing "/"; "/" for any other absolute path; the path itself when it has at most
// two characters; else "".
std::string GetVolumeFromFN(std::string_view path, const std::vector<std::string>& mountPoints = {});

// The database state. AllEntries belongs to the run state; the model keeps ranges of it.
class TCatalogDatabase {
 public:
  explicit TCatalogDatabase(TEntryStore& allEntries);
  ~TCatalogDatabase();
  TCatalogDatabase(const TCatalogDatabase&) = delete;
  TCatalogDatabase& operator=(const TCatalogDatabase&) = delete;

  TEntryStore& AllEntries;
  std::vector<std::unique_ptr<TCatalogRecord>> Catalogs;
  TCatalogTree Tree;
  std::string DatabaseFileName;
  std::string DatabaseDescription;
  TDateTime DatabaseCreated = 0;
  TDateTime DatabaseUpdated = 0;
  bool DatabaseOpen = false;
  bool DatabaseModified = false;
  std::vector<std::string> DatabaseChanges;
  int64_t DatabaseTotalBytes = 0;
  std::vector<std::string> FolderTreeText;  // TCatalogTree::ToLines form
  TCatalogRecord* CurrentCatalog = nullptr;
  TCatalogRecord* UpdateTarget = nullptr;
  std::atomic<TVolumeRecord*> CurrentVolume{nullptr};  // set by the worker before each path

  TMessageSink ShowMessage;  // unset: messages are dropped
  void Message(const std::string& text) const {
    if (ShowMessage) ShowMessage(text);
  }

  void AddDatabaseChange(const std::string& text);
  bool IsUpdateMode() const { return UpdateTarget != nullptr; }
  int IndexOf(const TCatalogRecord* catalog) const;

  // The catalog of any node (climbs to the top level): a plain top-level node gives the first
  // catalog; a catalog node without a record gives "Catalog not found for selected item".
  TCatalogRecord* GetCatalogFromTreeNode(TTreeNode* node) const;
  // The catalog whose own node this is, else null.
  TCatalogRecord* GetCatalogFromTreeView(TTreeNode* node) const;
  // The catalog whose range holds an AllEntries position, else null.
  TCatalogRecord* CatalogOfEntry(int64_t index) const;

  // Builds folder nodes for the directories the run's volumes recorded since the last call.
  // `cancelled` (optional) stops the loop at once. Returns the number of nodes made.
  size_t CreateTreeViewNodes(const std::function<bool()>& cancelled = {});
  size_t CreateTreeViewNodes_v2(TVolumeRecord& volume);
  // End of a run: expands the volume nodes of CurrentCatalog (and their children unless the
  // catalog is new), selects and shows the catalog node.
  void ExpandLastCatalogNodes();
  void ExpandAllCatalogNodes();
  // Binding of catalogs to top-level nodes by position, from catalog `firstCatalog` and top-level
  // node `firstNode` on (a load passes 0, 0; an append the counts before it).
  void CreateTreeNodesToCatalogsAssociations(size_t firstCatalog = 0, size_t firstNode = 0);
  // Wraps each top-level node that is not a catalog node into a new "[catalog]" node, when the
  // first top-level node is a catalog node. Starts at top-level node `from`.
  void FixTreeCatalogs(size_t from = 0);
  // Rebuilds the volumes and folder nodes of a catalog from its entries, under a new
  // "[upgraded volume]" node. False ("Cannot repair catalog") for an index out of range.
  bool BuildSingleCatalogFrom_Memory(size_t catalogIndex, const std::vector<std::string>& mountPoints = {});
  // Every entry of the catalog's range: name and path emptied, Aux -1.
  void InvalidateCatalogFiles(TCatalogRecord& catalog);
  void RefreshFolderTreeText() { FolderTreeText = Tree.ToLines(); }

  // Discards everything: entries, tree, catalogs, header values, file name (only while no run).
  void Clear();

  // Prepares CurrentCatalog for a run over `paths` (the one synchronised call of a run).
  // `adding`: the run adds to the open database (a new catalog, or UpdateTarget when set).
  void PrepareRunCatalog(const std::vector<std::string>& paths, const std::string& searchParameters, bool adding);

 private:
  void BindNode(TCatalogRecord& catalog, TTreeNode* node) { catalog.Node = node; }
};

// The run's dispatcher backed by the catalog model. The command line uses it as it is (the call
// runs in place on the worker); the window overrides PrepareRunCatalog to run the base call on its
// own thread while the worker waits.
class TCatalogRunDispatcher : public IRunDispatcher {
 public:
  TCatalogRunDispatcher(TCatalogDatabase& database, TRunState& state) : db_(database), state_(state) {}
  // Set before the run: the search-parameter text (CR LF between lines) stored in the catalog.
  std::string SearchParametersText;

  void PrepareRunCatalog(TThreadSearch& worker) override;
  IVolumeRecorder* VolumeForPath(size_t index) override;
  void NoteCatalogFirst(int64_t first) override;
  void NoteCatalogLast(int64_t last) override;
  void NoteVolumeRange(size_t index, int64_t first, int64_t last) override;

 protected:
  TCatalogDatabase& db_;
  TRunState& state_;
};

}  // namespace lodexa
