// Possible duplicates: entries of equal non-zero size, grouped in size order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "search/entries.h"

namespace lodexa {

// Walks a list sorted by size (larger first) and marks it: each run of consecutive entries with
// the same non-zero size gets the next group number (1, 2, 3, ...); every other entry whose mark
// is 0 or more gets 0. Entries with a negative mark (removed, missing) are left alone and do not
// take part. `progress` (may be empty) is called every 500 entries with (i, count). Returns the
// number of groups.
int32_t GroupBySize(const std::vector<TFileEntryX*>& sortedBySize,
                    const std::function<void(size_t, size_t)>& progress = {});

// "Remove highlightings": every entry whose mark is not -1 gets mark 0.
void RemoveHighlightings(TEntryStore& all);

}  // namespace lodexa
