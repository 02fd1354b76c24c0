/*
 * Checks that SortEntries puts a view into the order CompareEntries defines, for each sort column,
 * direction and folder placement used here. Most tests build a few entries, sort a copy through
 * Sorted and compare names; the last two also walk neighbouring pairs with the comparison itself.
 * Row order, the Index of an entry in its store, settles ties, so the result is a strict order
 * that does not depend on the order of the input. TSortState is tested apart from the sorting, as
 * the state behind clicks on the column headers.
 */
#include "results/sort.h"

#include <gtest/gtest.h>

#include <random>

#include "entry_fixture.h"
#include "platform/collation.h"

namespace lodexa {
namespace {

using test::AddEntries;
using test::Names;

// Takes the view by value: the caller's vector keeps its row order, so one list can serve many
// sorts.
std::vector<TFileEntryX*> Sorted(std::vector<TFileEntryX*> v, int column, bool descending,
                                 TDirectorySortOptions options = {}) {
  TSortSpec spec;
  spec.Column = column;
  spec.Descending = descending;
  spec.Options = options;
  SortEntries(v, spec);
  return v;
}

// The fast sort must give exactly the order of the pair comparison.
void ExpectOrderedByComparison(const std::vector<TFileEntryX*>& v, const TSortSpec& spec) {
  // Strictly less, not less or equal: the comparison falls back on the row, so two different
  // entries never compare as 0. Empty and one-entry views pass without a comparison.
  for (size_t i = 1; i < v.size(); ++i)
    ASSERT_LT(CompareEntries(*v[i - 1], *v[i], spec), 0)
        << i << ": " << v[i - 1]->Filename() << " / " << v[i]->Filename();
}

// Ascending by size means largest first, so 5000, 300, 10 is the ascending order and Descending
// gives 10, 300, 5000. Both folders have size 0 and keep their row order, dirA before dirB, in
// either direction.
TEST(Sort, SizeFolderPlacementByOption) {
  TEntryStore store;
  auto all = AddEntries(store, {{"/m", "small", 10},
                                {"/m", "dirA", 0, true},
                                {"/m", "big", 5000},
                                {"/m", "dirB", 0, true},
                                {"/m", "mid", 300}});
  struct Case {
    int Option;
    bool Descending;
    std::vector<std::string> Order;
  } cases[] = {
      // Directories always on top: first in both directions (ties by row id).
      {0, false, {"dirA", "dirB", "big", "mid", "small"}},
      {0, true, {"dirA", "dirB", "small", "mid", "big"}},
      // Near large files: with the largest.
      {1, false, {"dirA", "dirB", "big", "mid", "small"}},
      {1, true, {"small", "mid", "big", "dirA", "dirB"}},
      // Near small files: with the smallest.
      {2, false, {"big", "mid", "small", "dirA", "dirB"}},
      {2, true, {"dirA", "dirB", "small", "mid", "big"}},
      // An index of -1 counts as 0.
      {-1, true, {"dirA", "dirB", "small", "mid", "big"}},
  };
  for (const Case& c : cases) {
    TDirectorySortOptions o;
    o.SizeOption = c.Option;
    EXPECT_EQ(Names(Sorted(all, kSortSize, c.Descending, o)), c.Order) << c.Option << " " << c.Descending;
  }
}

// By default folders stay above the files in both directions and only the order inside each group
// turns round. With NameDateOption 1 they are sorted in among the files, and Gamma goes from
// second place to last.
TEST(Sort, FilenameGroupedOrMixed) {
  TEntryStore store;
  auto all = AddEntries(store, {{"/m", "beta.txt", 1},
                                {"/m", "Alpha", 0, true},
                                {"/m", "alpha.txt", 1},
                                {"/m", "Gamma", 0, true},
                                {"/m", "delta.txt", 1}});
  TDirectorySortOptions mixed;
  mixed.NameDateOption = 1;
  EXPECT_EQ(Names(Sorted(all, kSortFilename, false)),
            (std::vector<std::string>{"Alpha", "Gamma", "alpha.txt", "beta.txt", "delta.txt"}));
  EXPECT_EQ(Names(Sorted(all, kSortFilename, true)),
            (std::vector<std::string>{"Gamma", "Alpha", "delta.txt", "beta.txt", "alpha.txt"}));
  EXPECT_EQ(Names(Sorted(all, kSortFilename, false, mixed)),
            (std::vector<std::string>{"Alpha", "alpha.txt", "beta.txt", "delta.txt", "Gamma"}));
}

// Descending is not the ascending list read backwards: rows with equal keys stay 0, 1, 2 either
// way. "SAME" ties with "same" because names compare without case.
TEST(Sort, EqualKeysKeepRowOrderInBothDirections) {
  TEntryStore store;
  auto all = AddEntries(store, {{"/p", "same", 7}, {"/q", "SAME", 7}, {"/r", "same", 7}, {"/s", "other", 9}});
  for (int column :
       {int(kSortFilename), int(kSortSize), int(kSortModified), int(kSortAttributes), int(kSortAux)}) {
    for (bool desc : {false, true}) {
      auto v = Sorted(all, column, desc);
      std::vector<int> rows;
      // The entry of size 9 is left out because its place depends on the column; only the three
      // tied rows have a fixed order.
      for (auto* e : v)
        if (e->Size == 7) rows.push_back(e->Index);
      EXPECT_EQ(rows, (std::vector<int>{0, 1, 2})) << column << " " << desc;
    }
  }
}

// Ascending dates run from new to old, and an unknown date (0) counts as the oldest. Unlike the
// name sort, grouped folders do not stay on top here: descending moves "dir" to the end.
TEST(Sort, DatesNewestFirstAscendingFoldersGrouped) {
  TEntryStore store;
  auto all = AddEntries(store, {{"/m", "old", 1, false, 40000.5},
                                {"/m", "new", 1, false, 45000.25},
                                {"/m", "dir", 0, true, 30000},
                                {"/m", "unknown", 1, false, 0},
                                {"/m", "almostNew", 1, false, 45000.25 - 1e-9}});
  // Times closer than 1/10,000,000 day are equal: "new" and "almostNew" keep row order.
  EXPECT_EQ(Names(Sorted(all, kSortModified, false)),
            (std::vector<std::string>{"dir", "new", "almostNew", "old", "unknown"}));
  EXPECT_EQ(Names(Sorted(all, kSortModified, true)),
            (std::vector<std::string>{"unknown", "old", "new", "almostNew", "dir"}));
  // Without grouping the folder is placed by its own date, so 30000 falls between 40000.5 and 0.
  TDirectorySortOptions mixed;
  mixed.NameDateOption = 1;
  EXPECT_EQ(Names(Sorted(all, kSortModified, false, mixed)),
            (std::vector<std::string>{"new", "almostNew", "old", "dir", "unknown"}));
}

TEST(Sort, OtherColumns) {
  TEntryStore store;
  auto all = AddEntries(store, {{"/b", "x", 1}, {"/a", "y", 2}, {"/c", "z", 3}});
  // Marks sort as signed numbers: -2, then the untouched 0 of "z", then 5.
  all[0]->SetAux(5);
  all[1]->SetAux(-2);
  all[2]->Attributes = kAttrArchive | kAttrReadOnly;
  EXPECT_EQ(Names(Sorted(all, kSortPath, false)), (std::vector<std::string>{"y", "x", "z"}));
  EXPECT_EQ(Names(Sorted(all, kSortAux, false)), (std::vector<std::string>{"y", "z", "x"}));
  // The added read-only bit gives "z" the larger value, so it leads the descending order; "x" and
  // "y" are equal and keep their rows.
  EXPECT_EQ(Names(Sorted(all, kSortAttributes, true)), (std::vector<std::string>{"z", "x", "y"}));
  EXPECT_EQ(Names(Sorted(all, kSortRowId, true)), (std::vector<std::string>{"z", "y", "x"}));
  // An unknown column keeps row order.
  EXPECT_EQ(Names(Sorted(all, kSortNone, true)), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(Sort, CaptionsAndHeaderClicks) {
  std::string message;
  EXPECT_EQ(SortColumnFromCaption("Modified"), kSortModified);
  // An unknown caption is no failure: it gives kSortNone, and the text goes to the message
  // pointer, which may be left out as in the call above.
  EXPECT_EQ(SortColumnFromCaption("Owner", &message), kSortNone);
  EXPECT_EQ(message, "Unhandled sort column: Owner");

  TSortState s;
  // Before any click the spec asks for row order, so a new view shows its entries as they were
  // found.
  EXPECT_EQ(s.Spec({}).Column, kSortRowId);
  s.Click(kSortSize);
  EXPECT_EQ(s.Column, kSortSize);
  EXPECT_FALSE(s.Descending);
  EXPECT_EQ(s.ArrowImage, 1);
  // A second click on the same column turns the direction round; a click on another column starts
  // ascending again and remembers the old one in Previous.
  s.Click(kSortSize);
  EXPECT_TRUE(s.Descending);
  EXPECT_EQ(s.ArrowImage, 0);
  s.Click(kSortFilename);
  EXPECT_EQ(s.Previous, kSortSize);
  EXPECT_FALSE(s.Descending);
  // The arrow does not follow from Descending alone: ascending size shows image 1, ascending names
  // show image 0.
  EXPECT_EQ(s.ArrowImage, 0);
  s.Clear();
  EXPECT_EQ(s.Column, kSortNone);
}

// Random names with case, accents, punctuation and digits: the large (parallel, key-based) sort
// agrees with the collation comparison pair by pair.
TEST(Sort, LargeNameSortAgreesWithCollation) {
  const char* pieces[] = {"a", "A",  "b", "é", "E", "z", "_", "-", " ",
                          "1", "10", "2", ".", "ß", "ö", "Ö", "x"};
  // The fixed seed makes each run sort the same names. The raw generator output is reduced with %,
  // since the standard distributions may give other values with another library.
  std::mt19937 rng(7);
  std::vector<test::EntrySpec> specs;
  for (int i = 0; i < 30000; ++i) {
    std::string name;
    int len = 1 + int(rng() % 5);
    for (int k = 0; k < len; ++k) name += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    // About 600 rows share each of the 50 folders, so the path sort has long runs of ties to
    // settle by row.
    specs.push_back({"/d" + std::to_string(rng() % 50), name, int64_t(rng() % 100)});
  }
  TEntryStore store;
  auto all = AddEntries(store, specs);
  for (int column : {int(kSortFilename), int(kSortPath)}) {
    TSortSpec spec;
    spec.Column = column;
    auto v = all;
    SortEntries(v, spec);
    ExpectOrderedByComparison(v, spec);
    for (size_t i = 1; i < v.size(); ++i) {
      std::string_view a =
          column == kSortFilename ? v[i - 1]->Filename() : std::string_view(v[i - 1]->Path());
      std::string_view b = column == kSortFilename ? v[i]->Filename() : std::string_view(v[i]->Path());
      // Less or equal here, because the collation looks at the text alone and repeated names give
      // 0; the strict check above covers the order among those.
      ASSERT_LE(CompareStringCI_101(a, b), 0) << a << " / " << b;
    }
  }
}

// Names that are not valid UTF-8 still give a total order: each sits next to its readable form,
// different byte strings never tie, and a shuffled input sorts to the same order.
TEST(Sort, InvalidUtf8NamesSortTotally) {
  // Bytes e9 and ff cannot stand alone in UTF-8, and both read as the replacement character
  // U+FFFD. The fourth name holds that character as valid text (ef bf bd), so three names look
  // alike and differ only in their bytes.
  TEntryStore store;
  auto all = AddEntries(store, {{"/m", "caf\xe9"},
                                {"/m", "cafe"},
                                {"/m", "caf\xff"},
                                {"/m", "caf\xef\xbf\xbd"},
                                {"/m", "cag"},
                                {"/m", "\xc3\x28"},
                                {"/m", "caf"}});
  TSortSpec spec;
  spec.Column = kSortFilename;
  auto a = all;
  SortEntries(a, spec);
  ExpectOrderedByComparison(a, spec);
  // The reversed list stands for any other input order. The vectors hold pointers, so equality
  // means the very same entries in the same places, not just equal names.
  auto shuffled = std::vector<TFileEntryX*>(all.rbegin(), all.rend());
  SortEntries(shuffled, spec);
  EXPECT_EQ(a, shuffled);
  // Finds a name by its exact bytes, which tells the names that read the same apart.
  auto pos = [&](std::string_view n) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i]->Filename() == n) return int(i);
    return -1;
  };
  // The readable form "caf\uFFFD" comes before the invalid names that read the same.
  EXPECT_LT(pos("caf\xef\xbf\xbd"), pos("caf\xe9"));
  EXPECT_LT(pos("caf\xef\xbf\xbd"), pos("caf\xff"));
  EXPECT_LT(pos("caf"), pos("cafe"));
  EXPECT_LT(pos("cafe"), pos("cag"));
}

}  // namespace
}  // namespace lodexa
