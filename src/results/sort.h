// Sorting the results view: the column comparison with the directory listing options, and a fast
// sort of a whole view that gives the same order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/entries.h"

namespace lodexa {

// Column ids by caption: "rowid" 0, "Filename" 1, "Path" 2, "Size" 3, "Created" 4, "Modified" 5,
// "Attributes" 6, "Aux" 7; -1 for none or an unknown caption.
enum TSortColumn : int {
  kSortNone = -1,
  kSortRowId = 0,
  kSortFilename = 1,
  kSortPath = 2,
  kSortSize = 3,
  kSortCreated = 4,
  kSortModified = 5,
  kSortAttributes = 6,
  kSortAux = 7,
};

inline constexpr const char* kColumnCaptions[8] = {"rowid",   "Filename", "Path",       "Size",
                                                   "Created", "Modified", "Attributes", "Aux"};

// An unknown caption gives kSortNone and, when message is given, "Unhandled sort column: " + caption.
int SortColumnFromCaption(std::string_view caption, std::string* message = nullptr);

// How folders sort (the "Listing Options"; an index of -1 counts as 0).
struct TDirectorySortOptions {
  int SizeOption = 0;      // 0 directories always on top, 1 near large files, 2 near small files
  int NameDateOption = 0;  // 0 keep directories grouped, 1 mixed sorting
};

struct TSortSpec {
  int Column = kSortRowId;
  bool Descending = false;
  TDirectorySortOptions Options;
};

// Sign-style comparison of two entries (negative: a comes first). Equal keys fall back to the row
// ids, so no two different entries compare equal. Names and paths compare like
// CompareStringCI_101; a name that is not valid UTF-8 is ordered by its readable form (each
// invalid byte read as U+FFFD) and then by its bytes, so the order stays total. Times compare in
// steps of 1/10,000,000 day (each time rounded to the nearest step), which keeps "equal" transitive.
int CompareEntries(const TFileEntryX& a, const TFileEntryX& b, const TSortSpec& spec);

// Sorts a list of entries in the order of CompareEntries. Name and path sorts build collation keys
// once per entry (on several threads for large lists) instead of collating every pair.
void SortEntries(std::vector<TFileEntryX*>& entries, const TSortSpec& spec);

// The header arrow a column gets when it becomes the sort column: 0 for "Filename", "Path" and
// "rowid", 1 for the others (the arrow image flips with the direction).
int InitialArrowImage(int column);

// The sort state of the results list: the sort column (none until a header is clicked), the
// direction, the previous sort column and the arrow image of the sort column's header.
struct TSortState {
  int Column = kSortNone;
  bool Descending = false;
  int Previous = kSortNone;
  int ArrowImage = 0;

  // A header click: the same column flips the direction and the arrow; another column becomes the
  // sort column, ascending, with its initial arrow.
  void Click(int column);
  // No column is the sort column any more (the start of a disk search).
  void Clear() { *this = TSortState(); }
  // The sort a rebuild uses: the current column, or "rowid" when none was chosen.
  TSortSpec Spec(const TDirectorySortOptions& options) const;
};

}  // namespace lodexa
