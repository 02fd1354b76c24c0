// Taking a snapshot: the disk walk lists a folder tree (no symbolic links, no pseudo file
// systems, the same rules as a search) and its folders and files are written, depth first, to a
// new snapshot file in the snapshots directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "search/run_state.h"

namespace lodexa {

struct TSnapshotRequest {
  std::string Root;                // the folder to list; a relative path is taken from the current folder
  std::string SnapshotsDirectory;  // must exist
  std::string Description;         // one line for the header
  int Threads = 0;                 // walker threads; 0 = one per core
};

struct TSnapshotResult {
  bool Ok = false;
  bool Cancelled = false;
  std::string Error;
  std::string Path;  // the file written
  std::string RootPath;
  int64_t Files = 0, Folders = 0, Size = 0;
};

// An absolute path without "." components, doubled or trailing "/"; a path with ".." is resolved
// on disk. Empty when it cannot be made absolute.
std::string NormaliseSnapshotRoot(const std::string& root);

// Walks the root and writes the snapshot; `state` carries cancel, pause, the problems met
// (MessageList) and the folder being read, and its lists are used for the walk (they are cleared
// first). `tick` is called about every 100 ms on the calling thread while the walk goes on. Nothing
// is written when the walk was cancelled.
TSnapshotResult TakeSnapshot(const TSnapshotRequest& request, TRunState& state,
                             const std::function<void()>& tick = {});

}  // namespace lodexa
