// The disk walk: one directory tree searched in a fixed order (a folder's own entries in the
// order the file system delivers them, then each subfolder's tree in sorted order). Folders are
// read ahead in parallel; entries are accepted in that fixed order on the calling thread, so the
// result never depends on the number of threads. Below the root a mount is entered only when it
// holds a local file system; network, FUSE and removable ones are left out (with a message) and
// pseudo file systems skipped, decided from the mount table before the mount point is touched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/drives.h"
#include "search/criteria.h"
#include "search/run_state.h"

namespace lodexa {

class TThreadSearch;
class IVolumeRecorder;
struct TFileEntryX;

// Size, times and attributes of an entry named `name`, from what statx returned for it.
struct TStatFields {
  uint32_t Attributes = 0;
  int64_t Size = 0;
  TDateTime Modified = 0;
  TDateTime Created = 0;
};
TStatFields StatFields(std::string_view name, const struct statx& sx);

// Fills in an entry whose stat the walk left to the contents run (kAttrStatPending), from
// statx of the open file, or of `name` in the folder `dirFd` when `fd` is -1. Clears the bit
// whatever happens (a file gone meanwhile keeps size and times 0). Returns whether statx
// succeeded and the file is a regular file.
bool FillPendingStat(TFileEntryX& e, int fd, int dirFd, const char* name);

class TFFQuery {
 public:
  void SetUp(TThreadSearch& worker);
  void Search(const std::string& path, IVolumeRecorder* volume);

  struct Impl;

 private:
  TThreadSearch* worker_ = nullptr;
  std::set<std::pair<uint32_t, uint32_t>> pseudoDevices_;
  std::shared_ptr<const TMountTable> mounts_;
};

}  // namespace lodexa
