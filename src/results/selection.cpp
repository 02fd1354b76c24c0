/*
 * Keeps two views of one selection in step: items_ holds the order, member_ answers membership by
 * the entry's Index. Adding and removing go through Mark so that both change together. An entry's
 * Index must therefore be unique and stay the same while it is selected, or Contains would answer
 * for another entry.
 */
#include "results/selection.h"

#include <algorithm>

namespace lodexa {

void TSelectionSet::Mark(size_t index, bool on) {
  if (index >= member_.size()) {
    if (!on) return;
    // At least doubling keeps repeated growth cheap: index 100 with 100 bits gives 200, the new
    // ones unset.
    member_.resize(std::max(index + 1, member_.size() * 2));
  }
  member_[index] = on;
}

void TSelectionSet::Add(TFileEntryX* e) {
  if (Contains(e)) return;
  Mark(size_t(e->Index), true);
  items_.push_back(e);
}

void TSelectionSet::AddRows(const TEntryRefList& view, size_t first, size_t last) {
  size_t n = view.Count();
  // Rows past the end of the view are ignored, and first > last adds nothing.
  for (size_t r = first; r <= last && r < n; ++r) Add(view[r]);
}

void TSelectionSet::Remove(const std::vector<TFileEntryX*>& entries) {
  bool any = false;
  for (const TFileEntryX* e : entries) {
    if (Contains(e)) {
      Mark(size_t(e->Index), false);
      any = true;
    }
  }
  if (!any) return;
  // The bits were cleared above, so one sweep drops all the removed entries and keeps the order of
  // the rest. An entry listed twice does no harm.
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](TFileEntryX* e) { return !Contains(e); }),
               items_.end());
}

void TSelectionSet::Clear() {
  items_.clear();
  member_.clear();
}

void TSelectionSet::SelectAll(const TEntryRefList& view) {
  Clear();
  size_t n = view.Count();
  items_.reserve(n);
  for (size_t r = 0; r < n; ++r) Add(view[r]);
}

std::vector<std::pair<size_t, size_t>> TSelectionSet::RowRanges(const TEntryRefList& view) const {
  std::vector<std::pair<size_t, size_t>> ranges;
  if (items_.empty()) return ranges;
  size_t n = view.Count();
  for (size_t r = 0; r < n; ++r) {
    if (!Contains(view[r])) continue;
    // A row right after the last range extends it, otherwise a new one starts: selected rows 2, 3
    // and 5 give (2,3) and (5,5).
    if (!ranges.empty() && ranges.back().second + 1 == r)
      ranges.back().second = r;
    else
      ranges.emplace_back(r, r);
  }
  return ranges;
}

std::vector<TFileEntryX*> TSelectionSet::InViewOrder(const TEntryRefList& view) const {
  std::vector<TFileEntryX*> out;
  if (items_.empty()) return out;
  size_t n = view.Count();
  for (size_t r = 0; r < n; ++r)
    if (Contains(view[r])) out.push_back(view[r]);
  return out;
}

std::vector<bool> ViewMembership(const TEntryRefList& view, size_t allCount) {
  std::vector<bool> in(allCount, false);
  size_t n = view.Count();
  for (size_t r = 0; r < n; ++r) {
    size_t i = size_t(view[r]->Index);
    // An Index at or beyond allCount grows the result, so it can be longer than allCount.
    if (i >= in.size()) in.resize(i + 1, false);
    in[i] = true;
  }
  return in;
}

}  // namespace lodexa
