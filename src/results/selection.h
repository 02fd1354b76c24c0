// The selected entries of the results list (SelectedEntries): kept in the order they were selected,
// with a membership bit per entry so that "is it selected" and removals stay cheap on large lists.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "search/entries.h"

namespace lodexa {

class TSelectionSet {
 public:
  bool Contains(const TFileEntryX* e) const {
    size_t i = size_t(e->Index);
    return i < member_.size() && member_[i];
  }
  bool Empty() const { return items_.empty(); }
  size_t Count() const { return items_.size(); }
  const std::vector<TFileEntryX*>& Items() const { return items_; }

  // Appends the entry unless it is selected already.
  void Add(TFileEntryX* e);
  // Rows first..last of the view, in order (a range selection of the list).
  void AddRows(const TEntryRefList& view, size_t first, size_t last);
  // Removes the given entries in one pass.
  void Remove(const std::vector<TFileEntryX*>& entries);
  void Clear();
  // Every row of the view, in view order (select all).
  void SelectAll(const TEntryRefList& view);

  // The rows of the view whose entries are selected, as inclusive ranges in row order.
  std::vector<std::pair<size_t, size_t>> RowRanges(const TEntryRefList& view) const;
  // The selected entries in view order.
  std::vector<TFileEntryX*> InViewOrder(const TEntryRefList& view) const;

  // Copies the selection into a run state's SelectedEntries (only while no other thread reads it).
  void CopyTo(TEntryRefList& list) const { list.Assign(items_); }

 private:
  void Mark(size_t index, bool on);

  std::vector<TFileEntryX*> items_;
  std::vector<bool> member_;
};

// One bit per entry index: set for the entries of the view.
std::vector<bool> ViewMembership(const TEntryRefList& view, size_t allCount);

}  // namespace lodexa
