// Duplicates, statistics, selection, row colours and the results-filter keywords.
#include <gtest/gtest.h>

#include "entry_fixture.h"
#include "results/duplicates.h"
#include "results/row_colors.h"
#include "results/selection.h"
#include "results/sort.h"
#include "results/statistics.h"
#include "results/view_filter.h"
#include "search/criteria.h"

namespace lodexa {
namespace {

using test::AddEntries;
using test::Names;

// Reads the marks in the order of the given view, so the expected lists line up with the names of
// that view and not with the store's rows.
std::vector<int32_t> Marks(const std::vector<TFileEntryX*>& v) {
  std::vector<int32_t> m;
  for (auto* e : v) m.push_back(e->GetAux());
  return m;
}

// Groups are numbered from 1 as they are met in the view. A size that occurs once gets no group,
// and neither do folders or empty files, although "g" and "h" have equal sizes.
TEST(Duplicates, RunsOfEqualSizeGetGroupsInSizeOrder) {
  TEntryStore store;
  // Three of 500, a single 400, two of 300, a folder and an empty file.
  auto all = AddEntries(store, {{"/m", "a", 300},
                                {"/m", "b", 500},
                                {"/m", "c", 400},
                                {"/m", "d", 500},
                                {"/m", "dir", 0, true},
                                {"/m", "e", 300},
                                {"/m", "f", 500},
                                {"/m", "g", 0},
                                {"/m", "h", 0}});
  all[2]->SetAux(2);  // a contents match loses its mark
  TSortSpec spec;
  spec.Column = kSortSize;
  auto v = all;
  // Sorting by size first makes equal sizes neighbours, largest first, which is why the 500s
  // become group 1 and the 300s group 2.
  SortEntries(v, spec);
  EXPECT_EQ(Names(v), (std::vector<std::string>{"dir", "b", "d", "f", "c", "a", "e", "g", "h"}));
  EXPECT_EQ(GroupBySize(v), 2);
  EXPECT_EQ(Marks(v), (std::vector<int32_t>{0, 1, 1, 1, 0, 2, 2, 0, 0}));
}

// A negative mark takes its entry out of the grouping without ending the run: "a" and "b" share
// group 1 across the missing entry. The old mark 7 is cleared because size 40 has no partner.
TEST(Duplicates, NegativeMarksStayAndBreakNothing) {
  TEntryStore store;
  auto v = AddEntries(store, {{"/m", "a", 50}, {"/m", "missing", 50}, {"/m", "b", 50}, {"/m", "c", 40}});
  v[1]->SetAux(kAuxMissing);
  v[3]->SetAux(7);
  EXPECT_EQ(GroupBySize(v), 1);
  EXPECT_EQ(Marks(v), (std::vector<int32_t>{1, kAuxMissing, 1, 0}));
}

TEST(Duplicates, AllSizesDifferGivesNoGroup) {
  TEntryStore store;
  auto v = AddEntries(store, {{"/m", "a", 3}, {"/m", "b", 2}, {"/m", "c", 1}});
  EXPECT_EQ(GroupBySize(v), 0);
  EXPECT_EQ(Marks(v), (std::vector<int32_t>{0, 0, 0}));
  v[0]->SetAux(4);
  v[1]->SetAux(kAuxRemoved);
  // Works on the whole store, not on a view. Positive marks go back to 0, negative ones record a
  // state of the file and stay.
  RemoveHighlightings(store);
  EXPECT_EQ(Marks(v), (std::vector<int32_t>{0, kAuxRemoved, 0}));
}

TEST(Statistics, Texts) {
  EXPECT_EQ(IntToStrN(1234567), "1,234,567");
  EXPECT_EQ(IntToStrN(0), "0");
  TEntryStore store;
  auto v = AddEntries(
      store, {{"/m", "d1", 0, true}, {"/m", "a", 1500}, {"/m", "b", 1048576}, {"/m", "d2", 0, true}});
  // 1,500 + 1,048,576 = 1,050,076 bytes, and divided by 1,048,576 that is 1.001, shown as 1.00MB.
  EXPECT_EQ(StatisticsText(CountStats(v)), "Folders: 2, Files: 2 Size: 1.00MB, 1,050,076 bytes");
  // The range covers "a" and "b" only. With no folder among them the "Folders" part is dropped
  // from the text.
  std::vector<TFileEntryX*> files(v.begin() + 1, v.begin() + 3);
  EXPECT_EQ(StatisticsText(CountStats(files)), "Files: 2 Size: 1.00MB, 1,050,076 bytes");
  // The second argument counts all entries, folders included: 1003 - 3 = 1,000 files.
  EXPECT_EQ(RunStatisticsText(3, 1003, 2048), "Folders: 3, Files: 1,000 Size: 2.00KB, 2,048 bytes");
  // MB with the fraction: 328,794 bytes are 0.31 MB, 3 MB + 1,048,575 bytes nearly 4 MB.
  EXPECT_EQ(BytesToMBText(328794), "0.3 MB");
  EXPECT_EQ(BytesToMBText(int64_t(119.37 * 1048576)), "119.4 MB");
  EXPECT_EQ(BytesToMBText(3 * 1048576 + 1048575), "4.0 MB");
  EXPECT_EQ(BytesToMBText(0), "0.0 MB");
  EXPECT_EQ(BytesToMBText(int64_t(1536) * 1048576), "1,536.0 MB");

  // Selection statistics count only the selected entries still in the view.
  TEntryRefList view;
  view.Append(v[0]);
  view.Append(v[1]);
  // Gives one flag for each row of the store, so that a selected entry can be tested without
  // searching the view.
  std::vector<bool> inView = ViewMembership(view, store.Count());
  // "b" is selected but not in the view, so only the 1,500 bytes of "a" count: 1500 / 1024 = 1.46.
  EXPECT_EQ(SelectionStatisticsText({v[1], v[2]}, inView), "Selected Files: 1 Size: 1.46KB, 1,500 bytes");
  EXPECT_EQ(SelectionStatisticsText({v[0]}, inView), "Selected Folders: 1, Files: 0 Size: 0b, 0 bytes");
  EXPECT_EQ(SelectionStatisticsText({}, inView), "");
}

// The set keeps the order in which entries were selected, ignores a second Add and takes row
// ranges with both ends included. The view is passed in when rows are needed, so the set itself
// holds entries, not row numbers.
TEST(Selection, AddRemoveRangesAndViewOrder) {
  TEntryStore store;
  auto v = AddEntries(store, {{"/m", "a"}, {"/m", "b"}, {"/m", "c"}, {"/m", "d"}, {"/m", "e"}});
  TEntryRefList view;
  for (auto* e : v) view.Append(e);
  TSelectionSet s;
  s.Add(v[3]);
  s.AddRows(view, 0, 1);
  s.Add(v[3]);  // already selected
  EXPECT_EQ(Names(s.Items()), (std::vector<std::string>{"d", "a", "b"}));
  EXPECT_EQ(Names(s.InViewOrder(view)), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(s.RowRanges(view), (std::vector<std::pair<size_t, size_t>>{{0, 1}, {3, 3}}));
  // "e" was never selected; removing it changes nothing.
  s.Remove({v[0], v[4]});
  EXPECT_EQ(Names(s.Items()), (std::vector<std::string>{"d", "b"}));
  EXPECT_FALSE(s.Contains(v[0]));

  // After a rebuild that reorders and drops rows, the ranges follow the entries.
  TEntryRefList rebuilt;
  // The new view is d, c, b. With "d" and "b" selected the rows are 0 and 2, and the unselected
  // "c" between them splits the range.
  for (int i : {3, 2, 1}) rebuilt.Append(v[i]);
  EXPECT_EQ(s.RowRanges(rebuilt), (std::vector<std::pair<size_t, size_t>>{{0, 0}, {2, 2}}));
  // Replaces the selection in view order; adding to it would have left "c" last.
  s.SelectAll(rebuilt);
  EXPECT_EQ(Names(s.Items()), (std::vector<std::string>{"d", "c", "b"}));
  TEntryRefList copy;
  s.CopyTo(copy);
  EXPECT_EQ(copy.Count(), 3u);
  s.Clear();
  EXPECT_TRUE(s.RowRanges(rebuilt).empty());
}

// Selection and the focused row override the background of the mark: mark 3 gives 0x000080 when
// selected with focus, 0xCCCCCC when selected without it and 0xEEEEFF on an unselected focused
// row. Marks -1 and -2 colour the text instead, and on a selected row with focus -2 gets the
// lighter 0xFFAAAA.
TEST(RowColors, MarksAndStates) {
  struct Case {
    int32_t Mark;
    bool Selected, Focused, FocusedRow;
    uint32_t Background, Text;
  } cases[] = {
      {0, false, false, false, 0xFFFFFF, 0x000000},   {-1, false, false, false, 0xFFFFFF, 0xFF0000},
      {-2, false, true, false, 0xFFFFFF, 0xFF0000},   {1, false, false, false, 0xBDFBED, 0x000000},
      {2, false, false, false, 0xBBEDF4, 0x000000},   {8, false, false, false, 0xF4FDBB, 0x000000},
      {100, false, false, false, 0xFDDBF4, 0x000000}, {-9, false, false, false, 0xFBDDED, 0x000000},
      {3, true, true, false, 0x000080, 0xFFFFFF},     {-2, true, true, false, 0x000080, 0xFFAAAA},
      {3, true, false, false, 0xCCCCCC, 0x000000},    {3, false, true, true, 0xEEEEFF, 0x000000},
  };
  for (const Case& c : cases) {
    TRowColors r = RowColors(c.Mark, c.Selected, c.Focused, c.FocusedRow);
    EXPECT_EQ(r.Background, c.Background) << c.Mark;
    EXPECT_EQ(r.Text, c.Text) << c.Mark;
  }
}

// Keywords come out in lower case. Quotes keep blanks inside one keyword, a doubled quote within
// them stands for one quote, and a keyword that is empty or only blanks is dropped.
TEST(ResultsFilter, KeywordsSplitAndMatch) {
  EXPECT_EQ(SplitFilterKeywords("  Artist1  MP3 "), (std::vector<std::string>{"artist1", "mp3"}));
  EXPECT_EQ(SplitFilterKeywords("\"best of\" -live"), (std::vector<std::string>{"best of", "-live"}));
  EXPECT_EQ(SplitFilterKeywords("\"say \"\"hi\"\"\" x"), (std::vector<std::string>{"say \"hi\"", "x"}));
  EXPECT_EQ(SplitFilterKeywords("\"  \" \"\""), std::vector<std::string>{});

  // Each plain keyword must occur in the text and no keyword with a minus may. The text holds name
  // and folder, so "-live" rejects a.mp3 because of /live/set. A lone minus excludes nothing.
  struct Case {
    const char* Filter;
    const char* Text;
    bool Match;
  } cases[] = {
      {"-mp3", "song.mp3 /music", false},
      {"-mp3", "song.ogg /music", true},
      {"artist1 mp3", "artist1 - song.mp3 /music", true},
      {"artist1 mp3", "artist2 - song.mp3 /music", false},
      {"mp3 -live", "a.mp3 /live/set", false},
      {"mp3 -live", "a.mp3 /studio", true},
      {"\"best of\"", "the best of x /m", true},
      {"\"best of\"", "best-of /m", false},
      {"-", "anything", true},
      {"", "anything", true},
      {"MP3", "song.mp3 /m", true},
      // Every letter folds; the text is given folded, as the filter's callers fold it.
      {"ÉTÉ", "été.md /m", true},
      {"été -ÉCOLE", "été.md /école", false},
      {"Über", "über.txt /m", true},
      {"σοφία", "σοφία.txt /m", true},
  };
  EXPECT_EQ(SplitFilterKeywords("ÉTÉ \"Grand Été\""), (std::vector<std::string>{"été", "grand été"}));
  for (const Case& c : cases) {
    // The prepared filter and the one-call form must give the same answer, so both are held
    // against each case.
    TKeywordFilter f(SplitFilterKeywords(c.Filter));
    EXPECT_EQ(f.Matches(c.Text), c.Match) << c.Filter << " | " << c.Text;
    EXPECT_EQ(IsMatch(SplitFilterKeywords(c.Filter), c.Text), c.Match) << c.Filter << " | " << c.Text;
  }
}

}  // namespace
}  // namespace lodexa
