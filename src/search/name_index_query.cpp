/*
 * Answers a name search from a name index by first narrowing it to candidates and then applying
 * the full tests to each. The mask becomes a lookup plan of literal texts, the collector reads and
 * checks the entries the plan yields, and the two search functions append the accepted ones to the
 * run's store and then to the view list or the contents queue. Collecting has to finish before the
 * first append: a false result means the run's lists are untouched, while a cancelled search
 * returns true and keeps what it has added.
 */
#include "search/name_index_query.h"

#include "base/case_fold.h"
#include "base/text.h"

namespace lodexa {

namespace {

// Adds the texts of one alternative; false when it has none (it cannot be narrowed).
bool AddAlternative(std::string_view text, std::string_view splitAt, TNameLookup& plan) {
  std::vector<std::string> runs;
  AsciiLiteralRuns(text, splitAt, runs);
  if (runs.empty()) return false;
  plan.Alternatives.push_back(std::move(runs));
  return true;
}

// The entries to test: the index's candidates, or all of them; every one checked against the
// index's hashes before anything is done, so that a damaged index changes nothing. Candidates are
// kept (records and names) as they are checked; all entries are read a second time instead.
class TEntries {
 public:
  bool Collect(const TNameIndex& index, const TFullSearchMask& mask, const TPatternList& include, bool snapshot) {
    index_ = &index;
    TNameLookup plan = PlanNameLookup(mask, include);
    std::vector<uint32_t> ids;
    // Without narrowing, ids stays empty and the loop below goes through all index positions. With
    // it, a candidate list above one sixteenth of the index, such as 10,001 of 160,000 entries,
    // also switches to sequential reading.
    if (plan.Narrows) {
      if (!index.Candidates(plan.Alternatives, ids)) return false;
      records_.reserve(ids.size());
      // Many candidates: reading the tables in order costs fewer calls than picking.
      if (ids.size() > index.Count() / 16) index.SetSequential(true);
    } else {
      all_ = true;
      index.SetSequential(true);
    }
    const uint32_t count = all_ ? index.Count() : uint32_t(ids.size());
    TNameIndexRecord r;
    std::string_view name, path;
    // Keys use no bit above bit 32, so this start value equals none of them and the first entry's
    // path is always checked.
    uint64_t lastPath = UINT64_MAX;
    for (uint32_t k = 0; k < count; ++k) {
      if (!index.Entry(all_ ? k : ids[k], r, name)) return false;
      const bool folderLine = (r.NameLength & kNameIndexFolderLine) != 0;
      if (!all_) {
        // The offset now points into names_ instead of the index. An offset is stored rather than
        // a view because names_ may move its buffer as it grows.
        r.NameOffset = uint32_t(names_.size());
        names_.append(name);
        records_.push_back(r);
      }
      // A snapshot's file line names its folder level; other entries name a path string.
      const bool level = snapshot && !folderLine;
      // Bit 32 keeps the two numberings apart: path string 5 has key 5, level 5 has key
      // 4294967301. Neighbouring entries with the same key are checked once.
      const uint64_t key = (uint64_t(level) << 32) | r.Path;
      if (key == lastPath) continue;
      lastPath = key;
      // The search loops ignore the results of their own path reads, so a path that cannot be read
      // has to stop the search here.
      if (!(level ? index.LevelPath(r.Path, path) : index.PathText(r.Path, path))) return false;
    }
    count_ = count;
    return true;
  }
  uint32_t Count() const { return count_; }
  // The k-th entry; the name stays valid until the next call.
  void Get(uint32_t k, TNameIndexRecord& r, std::string_view& name) const {
    if (all_) {
      // The result can be ignored because Collect has already read this entry successfully.
      index_->Entry(k, r, name);
      return;
    }
    r = records_[k];
    // The folder flag shares the field with the length and is masked off here; r keeps it, since
    // the snapshot search tests it.
    name = std::string_view(names_).substr(r.NameOffset, r.NameLength & ~kNameIndexFolderLine);
  }

 private:
  const TNameIndex* index_ = nullptr;
  bool all_ = false;
  uint32_t count_ = 0;
  std::vector<TNameIndexRecord> records_;
  std::string names_;
};

}  // namespace

// Alternatives are joined by "or", so one that yields no literal text makes the whole plan
// useless: leaving it out would lose its matches. Such cases return a fresh plan, dropping the
// alternatives added so far, and Narrows is set only at the very end. A regular expression is not
// narrowed at all.
TNameLookup PlanNameLookup(const TFullSearchMask& mask, const TPatternList& include) {
  TNameLookup plan;
  if (mask.IsRegex) return plan;
  if (!mask.IncludeIsList) {
    if (mask.IncludeText.empty() || !AddAlternative(mask.IncludeTextLower, "", plan)) return TNameLookup{};
  } else {
    for (const TFileNamePatternEntity& e : include) {
      if (e.HasWildcard) {
        // The alternatives of one wildcard pattern, split as the matcher splits them.
        for (const std::string& item : SplitX(e.WildcardPattern, ";")) {
          if (item.empty()) continue;
          // Splitting at "*" and "?" keeps the wildcards out of the literal texts. The pattern
          // "*.txt;*.log" is handled as two items, each an alternative of its own.
          if (!AddAlternative(item, "*?", plan)) return TNameLookup{};
        }
      } else if (e.PatternLower.empty() || !AddAlternative(e.PatternLower, "", plan)) {
        return TNameLookup{};
      }
    }
  }
  plan.Narrows = true;
  return plan;
}

bool SearchSnapshotWithIndex(TThreadSearch& worker, const TFullSearchMask& mask, const TNameIndex& index,
                             IVolumeRecorder* volume) {
  TEntries entries;
  if (!entries.Collect(index, mask, worker.IncludePatterns, true)) return false;
  TRunState& s = worker.State();
  TEntryStore& all = s.AllEntries;
  const bool dateActive = DateTestActive(mask);
  // One slot per level, filled when the level's first file is accepted, so a level without
  // accepted files is neither interned nor reported to the volume.
  std::vector<const std::string*> levelRefs(index.LevelCount(), nullptr);
  const std::string* parentRef = nullptr;
  std::string lower;
  uint32_t lastLevel = UINT32_MAX;
  TNameIndexRecord r;
  std::string_view name, path;
  for (uint32_t k = 0; k < entries.Count(); ++k) {
    entries.Get(k, r, name);
    if (r.NameLength & kNameIndexFolderLine) {
      // A folder line: a level begins, and the folder may be listed.
      if (s.Cancelled()) return true;
      // Forgetting the level makes the next file line check for cancellation again, even if it has
      // the same level number as before.
      lastLevel = UINT32_MAX;
      if (!s.FilterOnly.load(std::memory_order_relaxed)) continue;
      s.WaitWhilePaused();
      lower.assign(name);
      FoldCaseInPlace(lower);
      if (!NameTest(mask, worker.IncludePatterns, worker.ExcludePatterns, worker.Expression.get(), lower)) continue;
      // Matching folders are passed over while the store is empty, so the first entry in an empty
      // store is a file.
      if (all.Count() == 0) continue;
      index.PathText(r.Path, path);
      // Compared by content with the last listed folder's parent, because InternPath would store
      // an equal path again.
      if (!parentRef || *parentRef != path) parentRef = all.InternPath(path);
      TFileEntryX& e = all.Append(name, parentRef, 0, r.Modified, r.Created, r.Attributes);
      s.ViewEntries.Append(&e);
      s.FolderCount.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (r.Path != lastLevel) {
      if (s.Cancelled()) return true;
      lastLevel = r.Path;
    }
    if (!SizeTest(mask, r.Size)) continue;
    lower.assign(name);
    FoldCaseInPlace(lower);
    if (!NameTest(mask, worker.IncludePatterns, worker.ExcludePatterns, worker.Expression.get(), lower)) continue;
    if (dateActive && !DateTest(mask, r.Modified, r.Created)) continue;
    s.WaitWhilePaused();
    // A reference to the slot, so the assignment below fills levelRefs for the level's later
    // files. r.Path must be below LevelCount().
    const std::string*& ref = levelRefs[r.Path];
    if (!ref) {
      index.LevelPath(r.Path, path);
      if (volume) volume->AddDirectory(RemoveTrailingDelim(path));
      ref = all.InternPath(path);
    }
    // The entry is complete before its address goes into a list that other threads may read.
    TFileEntryX& e = all.Append(name, ref, r.Size, r.Modified, r.Created, r.Attributes);
    worker.CandidateBytes.fetch_add(r.Size, std::memory_order_relaxed);
    if (s.FilterOnly.load(std::memory_order_relaxed)) {
      s.ViewEntries.Append(&e);
      s.SearchTotalBytes.fetch_add(r.Size, std::memory_order_relaxed);
    } else {
      s.ContentsQueue.AppendLocked(&e);
    }
  }
  return true;
}

bool SearchCatalogWithIndex(TThreadSearch& worker, const TFullSearchMask& mask, const TNameIndex& index,
                            IVolumeRecorder* volume) {
  TEntries entries;
  if (!entries.Collect(index, mask, worker.IncludePatterns, false)) return false;
  TRunState& s = worker.State();
  TEntryStore& all = s.AllEntries;
  // -1 stands for no limit; with both limits unset the size test is skipped.
  const bool sizeActive = mask.MinSize != -1 || mask.MaxSize != -1;
  const bool dateActive = DateTestActive(mask);
  const std::string* pathRef = nullptr;
  uint32_t lastPath = 0;
  std::string lower;
  TNameIndexRecord r;
  std::string_view name, path;
  for (uint32_t k = 0; k < entries.Count(); ++k) {
    entries.Get(k, r, name);
    if (sizeActive && !SizeTest(mask, r.Size)) continue;
    lower.assign(name);
    FoldCaseInPlace(lower);
    if (!NameTest(mask, worker.IncludePatterns, worker.ExcludePatterns, worker.Expression.get(), lower)) continue;
    if (dateActive && !DateTest(mask, r.Modified, r.Created)) continue;
    s.WaitWhilePaused();
    // The null test covers the first accepted entry, whose path number may be 0, the start value
    // of lastPath. Only the previous path is remembered, so one that comes back after another is
    // interned and reported again.
    if (!pathRef || r.Path != lastPath) {
      lastPath = r.Path;
      index.PathText(r.Path, path);
      std::string folder(path);
      if (volume) volume->AddDirectory(folder);
      pathRef = all.InternPath(folder);
    }
    TFileEntryX& e = all.Append(name, pathRef, r.Size, r.Modified, r.Created, r.Attributes);
    worker.CandidateBytes.fetch_add(r.Size, std::memory_order_relaxed);
    const bool isDir = (r.Attributes & kAttrDirectory) != 0;
    if (isDir) s.FolderCount.fetch_add(1, std::memory_order_relaxed);
    if (s.FilterOnly.load(std::memory_order_relaxed)) {
      s.ViewEntries.Append(&e);
      s.SearchTotalBytes.fetch_add(r.Size, std::memory_order_relaxed);
    } else if (!isDir) {
      s.ContentsQueue.AppendLocked(&e);
    }
    // Checked after the entry has reached its list, so cancelling leaves no entry half added.
    if (s.Cancelled()) return true;
  }
  return true;
}

}  // namespace lodexa
