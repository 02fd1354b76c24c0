#include "app/refine_run.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/case_fold.h"
#include "base/text.h"
#include "platform/folders.h"

namespace lodexa {

namespace {

void ForceTrailingDelimOnIncludes(TFullSearchMask& mask, TPatternList& include) {
  for (TFileNamePatternEntity& p : include) {
    if (p.Pattern.empty()) continue;
    p.Pattern = ForceTrailingDelim(p.Pattern);
    p.PatternLower = FoldCase(p.Pattern);
    if (p.HasWildcard) {
      p.WildcardPattern = p.Pattern;
      p.Matcher = TWildcard(p.Pattern);
    }
  }
  if (!mask.IncludeText.empty()) {
    mask.IncludeText = ForceTrailingDelim(mask.IncludeText);
    mask.IncludeTextLower = FoldCase(mask.IncludeText);
  }
}

}  // namespace

bool PrepareRefine(const TSearchFormState& f, const TViewOptions& options, const std::string& contents,
                   TRefineSender sender, int dateAfterHour, int64_t rangeFirst, int64_t rangeLast,
                   TRefinePlan& plan, std::string& error) {
  error.clear();
  if (f.FilenameRegex && !IsRegularExpressionValid(f.Filename, &error)) return false;
  plan = TRefinePlan();
  TFullSearchMask& m = plan.NameMask;
  try {
    m.MinSize = CalculateBytesSize(f.SizeUnit, std::max<int64_t>(0, f.SizeFrom));
    m.MaxSize = CalculateBytesSize(f.SizeUnit, std::max<int64_t>(0, f.SizeTo));
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  m.DateType = f.DateMode == 1 ? 2 : 1;
  m.DateAfter = f.DateAfterEnabled ? DateAfterBound(f.DateAfter, dateAfterHour) : 0;
  m.DateBefore = f.DateBeforeEnabled ? std::floor(f.DateBefore) + 1 : 0;
  if (f.FilenameRegex) {
    m.IsRegex = true;
    plan.NameExpression = std::make_unique<TRegex>(f.Filename);
  } else {
    ParseFilePatterns(f.Filename, m, plan.NameInclude, plan.NameExclude);
  }
  std::string dir = Trim(f.Directory);
  if (!dir.empty()) {
    dir = RemoveObviousDirectoryDuplicates(dir);
    ParseFilePatterns(dir, plan.DirMask, plan.DirInclude, plan.DirExclude);
    ForceTrailingDelimOnIncludes(plan.DirMask, plan.DirInclude);
  }
  plan.Keywords = TKeywordFilter(SplitFilterKeywords(options.ResultsFilter));
  plan.HideFolders = options.HideFolders;
  plan.ContentsMatchesOnly = options.ContentsMatchesOnly;
  plan.PossibleDuplicates = options.PossibleDuplicates;
  plan.RangeFirst = rangeFirst;
  plan.RangeLast = rangeLast;
  // Only the run button (and Enter in a refine field) may search contents again; every filter
  // rebuild (filter box, view options, folder tree, "Show all", duplicates) works on what is there.
  plan.FilterOnly = Trim(contents).empty() || sender != TRefineSender::RunButton;
  return true;
}

bool TRefineMatcher::Accepts(const TFileEntryX& e, size_t index) {
  const TRefinePlan& p = plan_;
  int32_t mark = e.GetAux();
  if (mark == kAuxRemoved) return false;
  if (p.HideFolders && e.IsDirectory()) return false;
  std::string_view name = e.Filename();
  lowerName_.assign(name);
  FoldCaseInPlace(lowerName_);
  if (!lowerPathValid_ || lowerPathOf_ != e.PathPtr) {
    lowerPath_ = e.Path();
    FoldCaseInPlace(lowerPath_);
    lowerPathOf_ = e.PathPtr;
    lowerPathValid_ = true;
  }
  if (!p.Keywords.Empty()) {
    keywordText_.assign(lowerName_);
    keywordText_.push_back(' ');
    keywordText_.append(lowerPath_);
    if (!p.Keywords.Matches(keywordText_)) return false;
  }
  if (name == "." || name == "..") return false;
  if (p.ContentsMatchesOnly && mark != kAuxContentsMatch) return false;
  if (p.PossibleDuplicates && mark < 1) return false;
  if (p.RangeFirst >= 0 && (int64_t(index) < p.RangeFirst || int64_t(index) > p.RangeLast)) return false;
  if (!SizeTest(p.NameMask, e.Size)) return false;
  if (!NameTest(p.NameMask, p.NameInclude, p.NameExclude, p.NameExpression.get(), lowerName_)) return false;
  if (!p.DirInclude.empty() || !p.DirExclude.empty()) {
    std::string_view dir = lowerPath_;
    std::string withDelim;
    if (dir.empty() || dir.back() != kPathDelim) {
      withDelim.reserve(dir.size() + 1);
      withDelim.assign(dir);
      withDelim.push_back(kPathDelim);
      dir = withDelim;
    }
    if (!NameTest(p.DirMask, p.DirInclude, p.DirExclude, nullptr, dir)) return false;
  }
  if (!DateTest(p.NameMask, e.Modified, e.Created)) return false;
  return true;
}

TRefineScan::TRefineScan(const TRefinePlan& plan, const TEntryStore& all)
    : plan_(plan), all_(all), matcher_(plan), total_(all.Count()) {}

bool TRefineScan::Step(size_t count, const std::atomic<bool>* cancel) {
  if (cancelled_) return false;
  size_t end = std::min(total_, pos_ + count);
  while (pos_ < end) {
    if (pos_ % 1000 == 0 && cancel && cancel->load(std::memory_order_relaxed)) {
      cancelled_ = true;
      return false;
    }
    TFileEntryX& e = const_cast<TFileEntryX&>(all_[pos_]);
    if (matcher_.Accepts(e, pos_)) {
      if (plan_.FilterOnly) {
        accepted_.push_back(&e);
      } else if (!e.IsDirectory() && FileExists(FullPath(e))) {
        accepted_.push_back(&e);
      }
    }
    ++pos_;
  }
  return pos_ < total_;
}

std::string ProcessingRecordText(size_t i, size_t total) {
  return "processing record " + std::to_string(i) + " of " + std::to_string(total);
}

TRefineResult ComputeRefine(const TRefinePlan& plan, const TEntryStore& all, const TSortSpec& sort,
                            const std::atomic<bool>* cancel,
                            const std::function<void(size_t, size_t)>& progress) {
  TRefineScan scan(plan, all);
  while (scan.Step(1000, cancel)) {
    if (progress) progress(scan.Position(), scan.Total());
  }
  TRefineResult r;
  r.Cancelled = scan.Cancelled();
  if (plan.FilterOnly) {
    r.View = std::move(scan.Accepted());
    SortEntries(r.View, sort);
  } else {
    r.Candidates = std::move(scan.Accepted());
  }
  return r;
}

TRefineResult RunRefine(TRunState& state, const TRefinePlan& plan, const TSortSpec& sort) {
  state.ViewEntries.Clear();
  state.ContentsQueue.Clear();
  TRefineResult r = ComputeRefine(plan, state.AllEntries, sort, &state.CancelRequested);
  if (plan.FilterOnly) {
    state.ViewEntries.Assign(r.View);
  } else {
    state.ContentsQueue.AppendLocked(r.Candidates);
  }
  return r;
}

}  // namespace lodexa
