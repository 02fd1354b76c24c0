// The snapshot query: searches the folder and file lines of a snapshot file with the run's
// criteria, as the disk walk searches a live tree.
//
// Where it differs from the disk walk: the whole snapshot is read whatever the recurse flag says;
// directory exclusions are not applied; folders become entries only in a run without contents
// text, only by the name test, and only once AllEntries holds an entry; a file's Path is its
// folder with a trailing "/"; times are exact to the second; a missing snapshot yields nothing and
// no message; cancel is seen at the start and after the end of each folder level.
#pragma once

#include <string>

#include "search/criteria.h"
#include "search/thread_search.h"

namespace lodexa {

class TSSQuery : public IListQuery {
 public:
  void SetUp(TThreadSearch& worker) override;
  // Reads the snapshot at `path`. Problems become lines of MessageList: "General error. Empty
  // filename. Exiting" and "faDirectory. Exiting" end the current folder level; a line whose
  // number or date does not parse, or a body that cannot be read (a damaged compressed body),
  // ends this snapshot's search with a line naming the file; the run goes on with its next path.
  // A snapshot read to its end whose header counts other numbers of files or folders than its body
  // holds keeps what was read and gets a line saying so (SnapshotCountsMessage).
  void Search(const std::string& path, IVolumeRecorder* volume) override;

 private:
  TThreadSearch* worker_ = nullptr;
  bool recurse_ = true;  // kept like the other queries'; a snapshot is always read whole
  TFullSearchMask criteria_;
};

}  // namespace lodexa
