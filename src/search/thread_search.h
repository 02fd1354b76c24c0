// The search run: a worker thread that turns criteria into pattern lists and search paths, lets
// the front end prepare the run's catalog, then searches each path in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "search/criteria.h"
#include "search/run_state.h"

namespace lodexa {

class TThreadSearch;
class TMountTable;

// Where a query records a folder that yielded at least one accepted entry (the volume record of
// the path being searched). Absent while there is no catalog model.
class IVolumeRecorder {
 public:
  virtual ~IVolumeRecorder() = default;
  virtual void AddDirectory(const std::string& directory) = 0;
};

// The one synchronised call of a run: the front end runs PrepareRunCatalog on its own thread
// while the worker waits (the command line runs it in place).
class IRunDispatcher {
 public:
  virtual ~IRunDispatcher() = default;
  virtual void PrepareRunCatalog(TThreadSearch& worker) = 0;
  // The recorder for the i-th search path, or null. Called by the worker before each path.
  virtual IVolumeRecorder* VolumeForPath(size_t index) { return nullptr; }
  // Positions of AllEntries that the run's catalog and the path's volume cover (-1 = none).
  virtual void NoteCatalogFirst(int64_t first) {}
  virtual void NoteCatalogLast(int64_t last) {}
  virtual void NoteVolumeRange(size_t index, int64_t first, int64_t last) {}
};

// A source that searches one stored list (a catalog database or a snapshot file).
class IListQuery {
 public:
  virtual ~IListQuery() = default;
  virtual void SetUp(TThreadSearch& worker) = 0;
  virtual void Search(const std::string& path, IVolumeRecorder* volume) = 0;
};

enum class TSearchPathKind { Directory, Catalog, Snapshot, None };
// Decides how one search path is searched: an existing directory, else a path containing
// ".lodexa_catalog", else one containing ".snapshot" (both case-sensitive), else nothing.
TSearchPathKind ClassifySearchPath(const std::string& path);
// A catalog or snapshot path without a folder part is taken from the snapshots directory.
std::string ResolveListPath(const std::string& path, const std::string& snapshotsDirectory);

class TThreadSearch {
 public:
  TThreadSearch(TRunState& state, IRunDispatcher* dispatcher);
  ~TThreadSearch();

  // Set before Start().
  TFullSearchMask Criteria;
  std::unique_ptr<TRegex> Expression;  // present only in regex mode
  std::string PathsText;               // the normalised directory text
  bool Recurse = true;
  bool ContentsActive = false;
  // The walk may leave the stat of regular files to the contents run (kAttrStatPending): for a
  // front end that reads nothing of a file the contents run has not examined. The walk still
  // stats when a size or date test needs it or a catalog records the run.
  bool StatInContentsRun = false;
  int Threads = 0;  // walker threads; 0 = one per core
  // The mount table the walk decides mounts by; null: this system's, read when the run starts.
  std::shared_ptr<const TMountTable> MountTable;
  IListQuery* CatalogQuery = nullptr;
  IListQuery* SnapshotQuery = nullptr;

  // The worker's own.
  TPatternList IncludePatterns, ExcludePatterns;
  std::atomic<int64_t> CandidateBytes{0};

  TRunState& State() { return state_; }
  IRunDispatcher* Dispatcher() { return dispatcher_; }

  void Start();
  void Join();
  // The whole run on the calling thread (instead of Start + Join).
  void Run();
  // True once Run has ended, however it ended.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  void Body();
  void RunSteps();

  TRunState& state_;
  IRunDispatcher* dispatcher_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace lodexa
