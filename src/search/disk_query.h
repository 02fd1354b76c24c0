// The disk walk: one directory tree searched in a fixed order (a folder's own entries in the
// order the file system delivers them, then each subfolder's tree in sorted order). Folders are
// read ahead in parallel; entries are accepted in that fixed order on the calling thread, so the
// result never depends on the number of threads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "search/criteria.h"
#include "search/run_state.h"

namespace lodexa {

class TThreadSearch;
class IVolumeRecorder;

class TFFQuery {
 public:
  void SetUp(TThreadSearch& worker);
  void Search(const std::string& path, IVolumeRecorder* volume);

  struct Impl;

 private:
  TThreadSearch* worker_ = nullptr;
  std::set<std::pair<uint32_t, uint32_t>> pseudoDevices_;
};

}  // namespace lodexa
