// The refine run (ViewRebuild): searches the entries already in AllEntries with the refine page's
// criteria and the view filters, and rebuilds the results view from them. The same routine serves
// every filter rebuild (results filter box, "hide folders", the two filter options, a folder chosen
// in the folder tree).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/search_params.h"
#include "results/sort.h"
#include "results/view_filter.h"
#include "search/criteria.h"
#include "search/run_state.h"

namespace lodexa {

// The view filters shared by both pages.
struct TViewOptions {
  std::string ResultsFilter;         // edListViewFilter
  bool HideFolders = false;          // "hide folders"
  bool ContentsMatchesOnly = false;  // "filter: files matching content search"
  bool PossibleDuplicates = false;   // "filter: possible duplicates"
};

// Who asked for the rebuild: everything but the run button gives a filter-only rebuild.
enum class TRefineSender { RunButton, ResultsFilter, FolderTree, ContentsMatchesOption, Duplicates, ShowAll };

// Everything the entry loop needs, prepared once.
struct TRefinePlan {
  TFullSearchMask NameMask;  // sizes, dates and the filename text
  TPatternList NameInclude, NameExclude;
  std::unique_ptr<TRegex> NameExpression;
  TFullSearchMask DirMask;
  TPatternList DirInclude, DirExclude;
  TKeywordFilter Keywords;
  bool HideFolders = false;
  bool ContentsMatchesOnly = false;
  bool PossibleDuplicates = false;
  int64_t RangeFirst = -1, RangeLast = -1;  // a catalog's index range; -1 = the whole list
  bool FilterOnly = true;                   // matches go straight to the view (else to the contents queue)
};

// Builds the plan from the refine fields (the `_x` controls), the view options and the contents
// text. False with `error` when the run may not start: an invalid filename expression (its
// message) or an unknown size unit.
bool PrepareRefine(const TSearchFormState& refineFields, const TViewOptions& options,
                   const std::string& contents, TRefineSender sender, int dateAfterHour, int64_t rangeFirst,
                   int64_t rangeLast, TRefinePlan& plan, std::string& error);

// The entry test of the refine run for the entry at position `index` of AllEntries.
class TRefineMatcher {
 public:
  explicit TRefineMatcher(const TRefinePlan& plan) : plan_(plan) {}
  bool Accepts(const TFileEntryX& e, size_t index);

 private:
  const TRefinePlan& plan_;
  std::string lowerName_, keywordText_, lowerPath_;
  const std::string* lowerPathOf_ = nullptr;
  bool lowerPathValid_ = false;
};

// The entry loop over AllEntries, resumable in slices. Filter-only plans collect the accepted
// entries; the others collect the accepted files that exist on disk (contents candidates).
class TRefineScan {
 public:
  TRefineScan(const TRefinePlan& plan, const TEntryStore& all);
  // Processes up to `count` further entries; false once every entry was seen. Stops early (and for
  // good) when `cancel` is set at one of its checks, every 1000 entries.
  bool Step(size_t count, const std::atomic<bool>* cancel = nullptr);
  bool Cancelled() const { return cancelled_; }
  size_t Position() const { return pos_; }
  size_t Total() const { return total_; }
  std::vector<TFileEntryX*>& Accepted() { return accepted_; }

 private:
  const TRefinePlan& plan_;
  const TEntryStore& all_;
  TRefineMatcher matcher_;
  size_t pos_ = 0, total_ = 0;
  bool cancelled_ = false;
  std::vector<TFileEntryX*> accepted_;
};

// "processing record " + i + " of " + total
std::string ProcessingRecordText(size_t i, size_t total);

struct TRefineResult {
  std::vector<TFileEntryX*> View;        // filter-only: the new view, sorted
  std::vector<TFileEntryX*> Candidates;  // otherwise: the files for the contents search
  bool Cancelled = false;
};

// The scan and the sort in one go, for a worker thread or a caller without a window. `progress`
// (may be empty) gets (i, total) every 1000 entries. A cancelled filter-only run keeps what it
// found so far.
TRefineResult ComputeRefine(const TRefinePlan& plan, const TEntryStore& all, const TSortSpec& sort,
                            const std::atomic<bool>* cancel,
                            const std::function<void(size_t, size_t)>& progress = {});

// The whole run on the calling thread: the view (or the contents queue) of the run state is
// rebuilt. Only while no other thread reads the lists.
TRefineResult RunRefine(TRunState& state, const TRefinePlan& plan, const TSortSpec& sort);

}  // namespace lodexa
