// Snapshot and catalog queries answered from the name index must give exactly what reading the
// file gives: the same entries in the same order, the same folder records, counters and messages.
// Proved on random trees of random names (non-ASCII and invalid UTF-8 included) against random
// patterns (wildcards, alternatives, excludes, regular expressions, size and date limits).
#include "search/name_index_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/name_index.h"
#include "catalog/snapshot_file.h"
#include "search/catalog_query.h"
#include "search/snapshot_query.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TScopedIndexFolder;

class TRecorder : public IVolumeRecorder {
 public:
  explicit TRecorder(std::vector<std::string>& out) : out_(out) {}
  void AddDirectory(const std::string& d) override { out_.push_back(d); }

 private:
  std::vector<std::string>& out_;
};

class TDispatcher : public IRunDispatcher {
 public:
  void PrepareRunCatalog(TThreadSearch&) override {}
  IVolumeRecorder* VolumeForPath(size_t i) override {
    recorders_.push_back(std::make_unique<TRecorder>(Dirs));
    Dirs.push_back("#path " + std::to_string(i));
    return recorders_.back().get();
  }
  std::vector<std::string> Dirs;

 private:
  std::vector<std::unique_ptr<TRecorder>> recorders_;
};

struct TQuery {
  std::string Filename;
  std::string Regex;  // a regular expression instead of the file name patterns
  int64_t MinSize = -1, MaxSize = -1;
  TDateTime DateAfter = 0;
  bool Contents = false;
};

std::string Describe(const TFileEntryX& e) {
  char times[64];
  std::snprintf(times, sizeof times, "%.9f|%.9f", e.Modified, e.Created);
  return e.Path() + "|" + std::string(e.Filename()) + "|" + std::to_string(e.Size) + "|" + times + "|" +
         std::to_string(e.Attributes) + "|#" + std::to_string(e.Index);
}

// Everything a run leaves behind, as lines.
std::vector<std::string> RunQuery(const std::string& paths, const TQuery& q) {
  TRunState s;
  TDispatcher d;
  TThreadSearch w(s, &d);
  TSSQuery sq;
  TCCQuery cq;
  w.SnapshotQuery = &sq;
  w.CatalogQuery = &cq;
  if (!q.Regex.empty()) {
    w.Expression = std::make_unique<TRegex>(q.Regex);
    w.Criteria.IncludeText = q.Regex;
  } else {
    w.Criteria.IncludeText = q.Filename;
  }
  w.Criteria.MinSize = q.MinSize;
  w.Criteria.MaxSize = q.MaxSize;
  w.Criteria.DateAfter = q.DateAfter;
  w.PathsText = paths;
  w.ContentsActive = q.Contents;
  w.Threads = 1;
  w.Run();
  std::vector<std::string> out;
  for (size_t i = 0; i < s.AllEntries.Count(); ++i) out.push_back("all " + Describe(s.AllEntries[i]));
  for (size_t i = 0; i < s.ViewEntries.Count(); ++i) out.push_back("view #" + std::to_string(s.ViewEntries[i]->Index));
  TFileEntryX* e;
  while (s.ContentsQueue.PopFront(e)) out.push_back("queue #" + std::to_string(e->Index));
  for (const std::string& m : s.MessageList.From(0)) out.push_back("message " + m);
  for (const std::string& dir : d.Dirs) out.push_back("dir " + dir);
  out.push_back("folders " + std::to_string(s.FolderCount.load()));
  out.push_back("candidate " + std::to_string(w.CandidateBytes.load()));
  out.push_back("total " + std::to_string(s.SearchTotalBytes.load()));
  return out;
}

// The same query read from the files and answered from their indexes.
void ExpectSameAnswers(const std::string& paths, const TQuery& q) {
  SetNameIndexEnabled(false);
  const std::vector<std::string> scanned = RunQuery(paths, q);
  SetNameIndexEnabled(true);
  const std::vector<std::string> indexed = RunQuery(paths, q);
  ASSERT_EQ(scanned, indexed) << "file name \"" << q.Filename << "\" regex \"" << q.Regex << "\" min "
                              << q.MinSize << " max " << q.MaxSize << " contents " << q.Contents;
}

constexpr const char* kD = "2020-05-06 07:08:09.000";

// Random names from pieces that exercise the index: ASCII of both cases, characters whose case
// folding leaves ASCII ("K" Kelvin sign, long s), other UTF-8, bytes that are not UTF-8, "|".
class TNameMaker {
 public:
  explicit TNameMaker(uint32_t seed) : rng_(seed) {}

  std::string Name() {
    static const char* const kPieces[] = {"report", "Budget", "BUDGET", "txt", ".txt", ".TXT", "data", "a", "b",
                                          "x", "_", "-", " ", "2024", "Kar", "kar", "\xE2\x84\xAA" "ar",
                                          "\xC5\xBF" "um", "sum", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "ete",
                                          "\xFF", "|", "[x]", "mp3", ".Mp3", "q", "zz", "abc", "ABC"};
    std::string n;
    const int pieces = 1 + int(rng_() % 4);
    for (int i = 0; i < pieces; ++i) n += kPieces[rng_() % (sizeof kPieces / sizeof *kPieces)];
    return n;
  }
  uint32_t Next(uint32_t n) { return rng_() % n; }
  std::mt19937& Rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

std::string DateText(TNameMaker& m) {
  return "20" + std::to_string(10 + m.Next(10)) + "-0" + std::to_string(1 + m.Next(9)) + "-1" +
         std::to_string(m.Next(10)) + " 0" + std::to_string(m.Next(10)) + ":1" + std::to_string(m.Next(10)) +
         ":2" + std::to_string(m.Next(10)) + ".000";
}

// A snapshot body: folders depth first, each with its files; some folders repeat a name.
std::vector<std::string> RandomSnapshot(TNameMaker& m, const std::string& root, int folders) {
  std::vector<std::string> lines = {"|snapshot|", "random", "|files.v2|"};
  std::vector<std::string> stack = {root};
  lines.push_back("|" + EncodeSnapshotField(root) + "|" + kD + "|" + kD + "|16");
  for (int f = 0; f < folders; ++f) {
    const int files = int(m.Next(6));
    for (int i = 0; i < files; ++i)
      lines.push_back(EncodeSnapshotField(m.Name()) + "|" + std::to_string(m.Next(5000)) + "|" + DateText(m) + "|" +
                      DateText(m) + "|" + std::to_string(m.Next(3) ? 32 : 33));
    // Down one level, or back up some levels first.
    const size_t up = m.Next(3) == 0 ? m.Next(uint32_t(stack.size())) : 0;
    stack.resize(stack.size() - up);
    std::string path = stack.back() + (stack.back() == "/" ? "" : "/") + m.Name();
    stack.push_back(path);
    if (m.Next(5) == 0)
      lines.push_back("|" + EncodeSnapshotField(path));  // a folder line without times
    else
      lines.push_back("|" + EncodeSnapshotField(path) + "|" + DateText(m) + "|" + DateText(m) + "|" +
                      std::to_string(m.Next(2) ? 16 : 17));
  }
  return lines;
}

std::vector<std::string> RandomCatalogRecords(TNameMaker& m, int count) {
  std::vector<std::string> folders;
  for (int i = 0; i < 12; ++i) folders.push_back("/vol/" + m.Name());
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    // Mostly runs of one folder, sometimes a folder seen before.
    const std::string& folder = folders[(i / 4 + (m.Next(6) == 0 ? m.Next(12) : 0)) % folders.size()];
    lines.push_back(EscapeField(m.Name()) + "|" + EscapeField(folder) + "|" + std::to_string(m.Next(5000)) + "|" +
                    DateText(m) + "|" + DateText(m) + "|" + std::to_string(m.Next(4) == 0 ? 16 : 32));
  }
  return lines;
}

// Patterns made from the names' pieces, in every form the name test knows.
TQuery RandomQuery(TNameMaker& m) {
  static const char* const kWords[] = {"budget", "BUDGET", "bud", "rep", "report", "txt", ".txt", "TXT", "data",
                                       "kar", "KAR", "\xE2\x84\xAA" "ar", "sum", "SUM", "\xC3\x89t\xC3\xA9",
                                       "ete", "abc", "ab", "a", "zz", "mp3", "2024", "[x]", "\xFF", "ort",
                                       "et", "qq", "dat"};
  auto word = [&] { return std::string(kWords[m.Next(sizeof kWords / sizeof *kWords)]); };
  TQuery q;
  switch (m.Next(12)) {
    case 0: q.Filename = word(); break;
    case 1: q.Filename = "*" + word() + "*"; break;
    case 2: q.Filename = "*" + word(); break;
    case 3: q.Filename = word() + "*" + word() + "*"; break;
    case 4: q.Filename = "*" + word() + "?" + word() + "*"; break;
    case 5: q.Filename = word() + ";" + word(); break;
    case 6: q.Filename = "*" + word() + "*;" + word(); break;
    case 7: q.Filename = word() + ";-" + word(); break;
    case 8: q.Filename = "*" + word() + "*;*" + word() + "*|-" + word(); break;
    case 9: q.Filename = m.Next(2) ? "*" : ""; break;
    case 10: q.Regex = m.Next(2) ? word() + ".*t" : "^(b|r)"; break;
    default: q.Filename = "*" + word() + "*" + word() + "*"; break;
  }
  if (m.Next(5) == 0) q.MinSize = m.Next(3000);
  if (m.Next(6) == 0) q.MaxSize = m.Next(4000);
  if (m.Next(6) == 0) q.DateAfter = 42000;  // a date in 2014
  q.Contents = m.Next(4) == 0;
  return q;
}

std::string CatalogText(const std::vector<std::string>& records) {
  std::string t = "\xEF\xBB\xBF|version|\r\n3\r\n|tree|\r\n>c\r\n|end-of-header|\r\n[catalog]\r\n|files|\r\n";
  for (const std::string& r : records) t += r + "\r\n";
  return t;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  test::WriteFile(path, text);
}

TEST(NameIndexQuery, SnapshotAnswersEqualTheFileReadingOnRandomTreesAndPatterns) {
  TScopedIndexFolder folder;
  test::TempDir t;
  TNameMaker m(20261218);
  // Two snapshots searched in one run: the second meets a non-empty result list, which makes its
  // folders listable; one is plain text, one compressed.
  const std::string a = t / "a.snapshot", b = t / "b.snapshot";
  WriteLines(a, RandomSnapshot(m, "/", 250));
  std::vector<std::string> body = RandomSnapshot(m, "/media/disk", 250);
  ASSERT_TRUE(SaveExtendedVolume(body, b, "|root_path|\r\n/media/disk\r\n"));
  for (int i = 0; i < 400; ++i) {
    TQuery q = RandomQuery(m);
    ExpectSameAnswers(i % 3 == 0 ? a : i % 3 == 1 ? b : a + "|" + b, q);
    if (HasFatalFailure()) return;
  }
  // The answers above came from indexes: both files have a current, usable one.
  for (const std::string& p : {a, b}) {
    auto index = TNameIndex::Open(TNameIndexKind::Snapshot, p, NameIndexPath(TNameIndexKind::Snapshot, p));
    ASSERT_TRUE(index) << p;
    EXPECT_TRUE(index->Usable());
    EXPECT_GT(index->Count(), 500u);
  }
}

TEST(NameIndexQuery, CatalogAnswersEqualTheFileReadingOnRandomRecordsAndPatterns) {
  TScopedIndexFolder folder;
  test::TempDir t;
  TNameMaker m(77);
  const std::string a = t / "a.lodexa_catalog", b = t / "b.lodexa_catalog";
  test::WriteFile(a, CatalogText(RandomCatalogRecords(m, 1500)));
  test::WriteFile(b, CatalogText(RandomCatalogRecords(m, 700)));
  for (int i = 0; i < 400; ++i) {
    TQuery q = RandomQuery(m);
    ExpectSameAnswers(i % 3 == 0 ? a : i % 3 == 1 ? b : a + "|" + b, q);
    if (HasFatalFailure()) return;
  }
  auto index = TNameIndex::Open(TNameIndexKind::Catalog, a, NameIndexPath(TNameIndexKind::Catalog, a));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->Usable());
  EXPECT_EQ(index->Count(), 1500u);
}

// Files that do not read cleanly (a line that stops the reading or raises a message) are answered
// by reading them, messages and all; the index only remembers that they are not clean.
TEST(NameIndexQuery, FilesThatDoNotReadCleanlyKeepTheirMessages) {
  TScopedIndexFolder folder;
  test::TempDir t;
  struct Case {
    const char* Label;
    std::string File;
    std::string Text;
    std::string Message;  // a part of the message expected
  };
  const std::string f = std::string("|") + kD + "|" + kD + "|";
  const std::vector<Case> cases = {
      {"snapshot, empty name", "s1.snapshot", "|s|\r\n|files.v2|\r\n|/\r\nbudget.txt|1" + f + "32\r\n  |1" + f + "32\r\nbudget2.txt|1" + f + "32\r\n",
       "General error. Empty filename. Exiting"},
      {"snapshot, folder bit on a file", "s2.snapshot", "|s|\r\n|files.v2|\r\n|/\r\nbudget.txt|1" + f + "16\r\nbudget3|1" + f + "32\r\n",
       "faDirectory. Exiting"},
      {"snapshot, size not a number", "s3.snapshot", "|s|\r\n|files.v2|\r\n|/\r\nbudget.txt|1x" + f + "32\r\n", "size is not a number"},
      {"catalog, empty name", "c1.lodexa_catalog", CatalogText({"budget|/a|1" + f + "32", "|/a|1" + f + "32"}),
       "General error. Empty filename. Exiting"},
      {"catalog, date does not parse", "c2.lodexa_catalog",
       CatalogText({"budget|/a|1" + f + "32", "budget2|/a|1|2020-13-45|" + std::string(kD) + "|32"}), "does not parse"},
  };
  for (const Case& c : cases) {
    const std::string path = t / c.File;
    test::WriteFile(path, c.Text);
    SetNameIndexEnabled(false);
    const std::vector<std::string> scanned = RunQuery(path, TQuery{"budget"});
    SetNameIndexEnabled(true);
    const std::vector<std::string> indexed = RunQuery(path, TQuery{"budget"});
    EXPECT_EQ(scanned, indexed) << c.Label;
    bool found = false;
    for (const std::string& line : indexed) found = found || Contains(line, c.Message);
    EXPECT_TRUE(found) << c.Label;
    const TNameIndexKind kind = Contains(c.File, ".snapshot") ? TNameIndexKind::Snapshot : TNameIndexKind::Catalog;
    auto index = TNameIndex::Open(kind, path, NameIndexPath(kind, path));
    ASSERT_TRUE(index) << c.Label;
    EXPECT_FALSE(index->Usable()) << c.Label;
  }
}

// A file rewritten after its index was made is answered as it is now, and its index is made again.
TEST(NameIndexQuery, ChangedFileIsReadAgainNotAnsweredFromTheOldIndex) {
  TScopedIndexFolder folder;
  test::TempDir t;
  const std::string path = t / "s.snapshot";
  const std::string f = std::string("|") + kD + "|" + kD + "|32";
  WriteLines(path, {"|s|", "|files.v2|", "|/data", "budget-old.txt|1" + f});
  std::vector<std::string> first = RunQuery(path, TQuery{"budget"});
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].rfind("all /data/|budget-old.txt|", 0), 0u) << first[0];
  // Same length, same folder, at once: only the content differs.
  WriteLines(path, {"|s|", "|files.v2|", "|/data", "budget-new.txt|1" + f});
  std::vector<std::string> second = RunQuery(path, TQuery{"budget"});
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].rfind("all /data/|budget-new.txt|", 0), 0u) << second[0];
  auto index = TNameIndex::Open(TNameIndexKind::Snapshot, path, NameIndexPath(TNameIndexKind::Snapshot, path));
  ASSERT_TRUE(index);
  TNameIndexRecord r;
  std::string_view name;
  ASSERT_TRUE(index->Entry(index->Count() - 1, r, name));
  EXPECT_EQ(name, "budget-new.txt");
}

// A damaged index is never believed: the file is read instead and the index made again.
TEST(NameIndexQuery, DamagedIndexFallsBackToReadingTheFile) {
  TScopedIndexFolder folder;
  test::TempDir t;
  TNameMaker m(5);
  const std::string path = t / "c.lodexa_catalog";
  test::WriteFile(path, CatalogText(RandomCatalogRecords(m, 300)));
  const TQuery q{"*a*"};
  SetNameIndexEnabled(false);
  const std::vector<std::string> scanned = RunQuery(path, q);
  SetNameIndexEnabled(true);
  ASSERT_EQ(RunQuery(path, q), scanned);
  const std::string indexPath = NameIndexPath(TNameIndexKind::Catalog, path);
  const std::string good = test::ReadFile(indexPath);
  ASSERT_GT(good.size(), 1000u);
  // Damage in the header, the tables and the postings; also a cut file.
  for (size_t at : {size_t(10), size_t(100), good.size() / 3, good.size() / 2, good.size() - 20}) {
    std::string bad = good;
    bad[at] = char(bad[at] ^ 0x5A);
    test::WriteFile(indexPath, bad);
    EXPECT_EQ(RunQuery(path, q), scanned) << "damage at " << at;
  }
  test::WriteFile(indexPath, good.substr(0, good.size() / 2));
  EXPECT_EQ(RunQuery(path, q), scanned) << "cut";
  // The last run made a sound index again.
  EXPECT_TRUE(TNameIndex::Open(TNameIndexKind::Catalog, path, indexPath));
}

TEST(NameIndexQuery, PlanNarrowsOnlyWhatTheIndexCanNarrow) {
  struct Case {
    std::string Filename;
    bool Regex;
    bool Narrows;
    std::vector<std::vector<std::string>> Alternatives;
  };
  const std::vector<Case> cases = {
      {"Budget", false, true, {{"budget"}}},
      {"*.TXT", false, true, {{".txt"}}},
      {"*ab?cdef*gh", false, true, {{"cdef"}}},   // "ab" and "gh" are too short to require
      {"report;*.mp3", false, true, {{"report"}, {".mp3"}}},
      {"report;-old", false, true, {{"report"}}},  // excludes only remove: not part of the plan
      {"*.txt;*.md|-x", false, true, {{".txt"}, {".md"}}},  // ".md" is 3 bytes
      {"ab", false, false, {}},
      {"*", false, false, {}},
      {"", false, false, {}},
      {"report;ab", false, false, {}},                  // one alternative that cannot be narrowed
      {"\xC3\xA9t\xC3\xA9", false, false, {}},          // no ASCII run of 3
      {"caf\xC3\xA9-bar", false, true, {{"caf", "-bar"}}},
      {"budget", true, false, {}},
  };
  for (const Case& c : cases) {
    TFullSearchMask mask;
    TPatternList include, exclude;
    ParseFilePatterns(c.Filename, mask, include, exclude);
    mask.IsRegex = c.Regex;
    TNameLookup plan = PlanNameLookup(mask, include);
    EXPECT_EQ(plan.Narrows, c.Narrows) << c.Filename;
    if (c.Narrows) {
      EXPECT_EQ(plan.Alternatives, c.Alternatives) << c.Filename;
    }
  }
}

}  // namespace
}  // namespace lodexa
