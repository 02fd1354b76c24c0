/*
 * Finds groups in one pass by comparing each entry with the last one that took part, which works
 * only because the sort puts equal sizes side by side.
 */
#include "results/duplicates.h"

namespace lodexa {

int32_t GroupBySize(const std::vector<TFileEntryX*>& sorted,
                    const std::function<void(size_t, size_t)>& progress) {
  TFileEntryX* previous = nullptr;
  int64_t previousSize = -1;
  bool inGroup = false;
  int32_t group = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (progress && i % 500 == 0) progress(i, sorted.size());
    TFileEntryX* e = sorted[i];
    // Skipped before `previous` is touched, so equal sizes on both sides of such an entry still
    // form one group.
    if (e->GetAux() < 0) continue;
    e->SetAux(kAuxPlain);
    if (e->Size == 0) continue;
    if (previous && e->Size == previousSize) {
      // A group opens at its second entry, which also marks the first: sizes 9, 7, 7, 7, 0 get
      // marks 0, 1, 1, 1, 0.
      if (!inGroup) {
        ++group;
        previous->SetAux(group);
      }
      e->SetAux(group);
      inGroup = true;
    } else {
      inGroup = false;
      previousSize = e->Size;
    }
    previous = e;
  }
  return group;
}

void RemoveHighlightings(TEntryStore& all) {
  size_t n = all.Count();
  for (size_t i = 0; i < n; ++i)
    if (all[i].GetAux() != kAuxRemoved) all[i].SetAux(kAuxPlain);
}

}  // namespace lodexa
