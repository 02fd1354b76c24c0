// Answering the snapshot and catalog queries from a name index (catalog/name_index.h): the
// entries whose names can match are taken from the index, and each is put through exactly the
// tests, in the order, that the reading of the file applies, with the same side effects (entries,
// folder records, counters). The results are the same as reading the file, in the same order.
#pragma once

#include <string>
#include <vector>

#include "catalog/name_index.h"
#include "search/criteria.h"
#include "search/thread_search.h"

namespace lodexa {

// The texts a name must contain (lower-cased ASCII, 3 bytes or more) for the name test to pass:
// it passes only when, for some alternative, the lower-cased name holds every text of it.
// Narrows is false when the criteria cannot be reduced to such texts (a regular expression, no
// include pattern, a pattern without 3 ASCII characters in a row, "*" alone): every entry is then
// a candidate.
struct TNameLookup {
  bool Narrows = false;
  std::vector<std::vector<std::string>> Alternatives;
};
TNameLookup PlanNameLookup(const TFullSearchMask& mask, const TPatternList& include);

// Searches the entries of a clean index as TSSQuery / TCCQuery search its file. False, with
// nothing changed, when the index turns out damaged; the caller then reads the file.
bool SearchSnapshotWithIndex(TThreadSearch& worker, const TFullSearchMask& mask, const TNameIndex& index,
                             IVolumeRecorder* volume);
bool SearchCatalogWithIndex(TThreadSearch& worker, const TFullSearchMask& mask, const TNameIndex& index,
                            IVolumeRecorder* volume);

}  // namespace lodexa
