/*
 * Checks how a search form and view options become a refine plan, and how that plan picks entries
 * out of a catalog. PrepareRefine validates the form and fills either the plan or an error text;
 * ComputeRefine, TRefineScan and RunRefine then apply the plan to an entry store in one pass, in
 * slices, or onto a run state. The fixture holds a small fixed catalog, and its Run helper
 * prepares and computes in that order and returns the names in the view. A plan with a contents
 * search fills a candidate list instead of the view.
 */
#include "app/refine_run.h"

#include <gtest/gtest.h>

#include "../results/entry_fixture.h"
#include "platform/folders.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::AddEntries;
using test::Names;

// The result of TryEncodeDate is not checked, so pass real calendar dates; the expected lists
// depend on which side of a date bound an entry falls.
TDateTime Day(int y, int m, int d) {
  TDateTime t = 0;
  TryEncodeDate(y, m, d, t);
  return t;
}

class RefineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row positions matter: all_[4] is cover.jpg, and the catalog range 2 to 5 runs from set.mp3
    // to notes.txt. The expected lists follow this order, and the slice test counts on nine rows.
    all_ = AddEntries(store_, {
                                  {"/music/rock", "Song.MP3", 5000, false, Day(2024, 3, 1)},
                                  {"/music/rock", "live.mp3", 7000, false, Day(2024, 5, 1)},
                                  {"/music/live", "set.mp3", 100, false, Day(2023, 1, 1)},
                                  {"/music", "rock", 0, true, Day(2024, 1, 1)},
                                  {"/music/rock", "cover.jpg", 2 << 20, false, Day(2024, 6, 1)},
                                  {"/docs", "notes.txt", 10, false, Day(2022, 1, 1)},
                                  {"/docs", ".", 0, true},
                                  {"/docs", "..", 0, true},
                                  {"/docs/rockets", "plan.txt", 20, false, Day(2024, 2, 1)},
                              });
  }

  std::vector<std::string> Run(const TSearchFormState& f, const TViewOptions& o = {}, int64_t first = -1,
                               int64_t last = -1) {
    TRefinePlan plan;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's fatal asserts return without a value and so
    // compile only in void functions.
    EXPECT_TRUE(PrepareRefine(f, o, "", TRefineSender::RunButton, 0, first, last, plan, error)) << error;
    TRefineResult r = ComputeRefine(plan, store_, TSortSpec(), nullptr);
    return Names(r.View);
  }

  TEntryStore store_;
  // Pointers in row order, kept so that a test can mark single entries before the scan over store_
  // sees them.
  std::vector<TFileEntryX*> all_;
};

using V = std::vector<std::string>;

TEST_F(RefineRun, CriteriaFields) {
  struct Case {
    const char* What;
    TSearchFormState Form;
    V Expected;
  };
  // Each form starts from the defaults and gets only the given change, so a wrong list points at
  // one criterion.
  auto form = [](auto change) {
    TSearchFormState f;
    change(f);
    return f;
  };
  Case cases[] = {
      {"empty criteria keep everything but . and ..", form([](TSearchFormState&) {}),
       V{"Song.MP3", "live.mp3", "set.mp3", "rock", "cover.jpg", "notes.txt", "plan.txt"}},
      {"pattern list", form([](TSearchFormState& f) { f.Filename = "*.mp3;-live"; }),
       V{"Song.MP3", "set.mp3"}},
      {"plain text anywhere", form([](TSearchFormState& f) { f.Filename = "O"; }),
       V{"Song.MP3", "rock", "cover.jpg", "notes.txt"}},
      {"regular expression", form([](TSearchFormState& f) {
         // Song.MP3 passes although the pattern has a small s, so the expression is matched
         // without regard to case.
         f.Filename = "^s.*3$";
         f.FilenameRegex = true;
       }),
       V{"Song.MP3", "set.mp3"}},
      {"directory include covers subfolders only below it",
       form([](TSearchFormState& f) { f.Directory = "/music/rock"; }),
       V{"Song.MP3", "live.mp3", "cover.jpg"}},
      {"directory exclusion alone", form([](TSearchFormState& f) { f.Directory = "-/music/rock"; }),
       V{"set.mp3", "rock", "notes.txt", "plan.txt"}},
      {"directory wildcard", form([](TSearchFormState& f) { f.Directory = "*/rock*"; }),
       V{"Song.MP3", "live.mp3", "cover.jpg", "plan.txt"}},
      {"size range in kb", form([](TSearchFormState& f) {
         // A kb is 1024 bytes, which makes the bounds 5120 and 7168: Song.MP3 with 5000 bytes
         // falls just below, live.mp3 with 7000 is inside.
         f.SizeFrom = 5;
         f.SizeTo = 7;
         f.SizeUnit = "kb";
       }),
       V{"live.mp3"}},
      {"modified after and before", form([](TSearchFormState& f) {
         f.DateAfterEnabled = f.DateBeforeEnabled = true;
         // Both bounds are inclusive: plan.txt lies exactly on the lower date and live.mp3 exactly
         // on the upper one.
         f.DateAfter = Day(2024, 2, 1);
         f.DateBefore = Day(2024, 5, 1);
       }),
       V{"Song.MP3", "live.mp3", "plan.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.Form), c.Expected) << c.What;
}

TEST_F(RefineRun, ViewOptionsAndRange) {
  // The contents mark also passes the duplicates filter, which is why Song.MP3 shows up there,
  // whereas the marks 1 and 3 do not pass as contents matches.
  all_[0]->SetAux(kAuxContentsMatch);
  all_[1]->SetAux(1);
  all_[2]->SetAux(3);
  all_[4]->SetAux(kAuxRemoved);
  TSearchFormState f;
  struct Case {
    const char* What;
    // Filled by position: keyword text, hide folders, contents matches only, possible duplicates.
    // Keywords look at the folder too, so -live drops set.mp3 because it lies in /music/live.
    TViewOptions Options;
    // Both ends belong to the range. Positions 2 to 5 are set.mp3, rock, cover.jpg and notes.txt,
    // and cover.jpg then drops out by its removed mark.
    int64_t First, Last;
    V Expected;
  } cases[] = {
      {"removed entries never show",
       {},
       -1,
       -1,
       V{"Song.MP3", "live.mp3", "set.mp3", "rock", "notes.txt", "plan.txt"}},
      {"keywords on name and path", {"mp3 -live"}, -1, -1, V{"Song.MP3"}},
      {"a quoted phrase", {"\"rock/\""}, -1, -1, V{}},
      {"keyword in the path", {"rockets"}, -1, -1, V{"plan.txt"}},
      {"hide folders", {"", true}, -1, -1, V{"Song.MP3", "live.mp3", "set.mp3", "notes.txt", "plan.txt"}},
      {"contents matches only", {"", false, true}, -1, -1, V{"Song.MP3"}},
      {"possible duplicates: marks of 1 and up",
       {"", false, false, true},
       -1,
       -1,
       V{"Song.MP3", "live.mp3", "set.mp3"}},
      {"catalog range", {}, 2, 5, V{"set.mp3", "rock", "notes.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(f, c.Options, c.First, c.Last), c.Expected) << c.What;
}

TEST_F(RefineRun, PlanErrorsAndFilterOnlyBySender) {
  TRefinePlan plan;
  std::string error;
  TSearchFormState bad;
  bad.Filename = "(unclosed";
  bad.FilenameRegex = true;
  EXPECT_FALSE(PrepareRefine(bad, {}, "", TRefineSender::RunButton, 0, -1, -1, plan, error));
  EXPECT_NE(error.find("is not valid"), std::string::npos);
  TSearchFormState unit;
  unit.SizeFrom = 1;
  unit.SizeUnit = "TB";
  EXPECT_FALSE(PrepareRefine(unit, {}, "", TRefineSender::RunButton, 0, -1, -1, plan, error));
  // The unit is reported in small letters, and the text replaces the message left by the failed
  // call before.
  EXPECT_EQ(error, "Unknown byte unit: tb");

  struct Case {
    const char* Contents;
    TRefineSender Sender;
    // False in this table only when there is text to look for and the run button sent it.
    bool FilterOnly;
  } cases[] = {
      {"", TRefineSender::RunButton, true},
      {"  ", TRefineSender::ResultsFilter, true},
      {"needle", TRefineSender::RunButton, false},
      {"needle", TRefineSender::ResultsFilter, true},
      {"needle", TRefineSender::ShowAll, true},
      {"needle", TRefineSender::FolderTree, true},
      {"needle", TRefineSender::ContentsMatchesOption, true},
  };
  for (const Case& c : cases) {
    // One plan serves all cases, so PrepareRefine has to set FilterOnly on each call and cannot
    // rely on a fresh plan.
    ASSERT_TRUE(PrepareRefine({}, {}, c.Contents, c.Sender, 0, -1, -1, plan, error));
    EXPECT_EQ(plan.FilterOnly, c.FilterOnly) << c.Contents << " " << int(c.Sender);
  }
}

// With contents text the run collects the accepted files that still exist, for the contents search.
TEST(RefineRunContents, CandidatesAreExistingFilesOnly) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  // The folder really is on disk, so it is left out for being a folder and not for being missing.
  test::MakeDirs(dir / "sub");
  TEntryStore store;
  auto all = AddEntries(
      store, {{dir.Path(), "a.txt", 1}, {dir.Path(), "gone.txt", 1}, {dir.Path(), "sub", 0, true}});
  TRefinePlan plan;
  std::string error;
  ASSERT_TRUE(PrepareRefine({}, {}, "needle", TRefineSender::RunButton, 0, -1, -1, plan, error));
  ASSERT_EQ(all.size(), 3u);
  TRefineResult r = ComputeRefine(plan, store, TSortSpec(), nullptr);
  EXPECT_TRUE(r.View.empty());
  EXPECT_EQ(Names(r.Candidates), (V{"a.txt"}));
}

TEST_F(RefineRun, SlicesCancelAndRunState) {
  // A scan in slices sees the same entries as one pass.
  TRefinePlan plan;
  std::string error;
  ASSERT_TRUE(PrepareRefine({}, {"mp3"}, "", TRefineSender::RunButton, 0, -1, -1, plan, error));
  TRefineScan scan(plan, store_);
  // Nine rows in slices of two: four calls return true with rows still left, and the fifth reaches
  // the last row and returns false, so it is not counted.
  size_t steps = 0;
  while (scan.Step(2)) ++steps;
  EXPECT_EQ(steps, 4u);
  EXPECT_EQ(Names(scan.Accepted()), (V{"Song.MP3", "live.mp3", "set.mp3"}));

  // A cancel seen at the first check stops before anything is taken.
  std::atomic<bool> cancel{true};
  TRefineResult r = ComputeRefine(plan, store_, TSortSpec(), &cancel);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_TRUE(r.View.empty());

  // The whole run on a run state: the view is replaced and sorted by the given column.
  TRunState state;
  auto copied = AddEntries(state.AllEntries, {{"/x", "b.mp3", 1}, {"/x", "a.mp3", 2}, {"/x", "c.txt", 3}});
  // c.txt does not match the mp3 keyword, so it would still be in the view if the run appended to
  // the old view instead of replacing it.
  state.ViewEntries.Append(copied[2]);
  TSortSpec byName;
  // b.mp3 was added before a.mp3, so only a real sort by name gives the expected order.
  byName.Column = kSortFilename;
  r = RunRefine(state, plan, byName);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(Names(state.ViewEntries.ToVector()), (V{"a.mp3", "b.mp3"}));
}

}  // namespace
}  // namespace lodexa
