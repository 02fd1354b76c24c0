// The catalog query: searches the records of a catalog database file with the run's criteria, as
// the disk walk searches a live tree. It reads the file alone, never the database open in the
// window.
//
// Where it differs from the disk walk: every six-field line of the file is a candidate (header,
// section and tree lines never have six fields), whatever its folder and the recurse flag;
// directory exclusions are not applied; attributes and times are taken as recorded (times exact to
// the second); a folder is recorded whenever the path of an accepted record differs from the one
// before; a missing or unreadable file yields nothing and no message; cancel is seen at the start
// and after each accepted entry.
#pragma once

#include <string>

#include "search/criteria.h"
#include "search/thread_search.h"

namespace lodexa {

class TCCQuery : public IListQuery {
 public:
  void SetUp(TThreadSearch& worker) override;
  // Problems become lines of MessageList: an empty name ends this file's search with "General
  // error. Empty filename. Exiting"; a record whose size, date or attributes do not parse, or a
  // compressed body that cannot be read, ends it with a line naming the file and the line. The run
  // goes on with its next path.
  void Search(const std::string& path, IVolumeRecorder* volume) override;

 private:
  TThreadSearch* worker_ = nullptr;
  bool recurse_ = true;  // kept like the other queries'; a catalog is always read whole
  TFullSearchMask criteria_;
};

}  // namespace lodexa
