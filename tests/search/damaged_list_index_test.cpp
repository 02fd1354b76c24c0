// Damaged files that are not catalog databases (snapshots cut short or with a damaged body) searched
// as catalogs and as snapshots: the answer from the name index path must be the answer of reading
// the file, message included, whether the index is built by this search or was built before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/line_files.h"
#include "catalog/name_index.h"
#include "catalog/snapshot_writer.h"
#include "search/catalog_query.h"
#include "search/snapshot_query.h"
#include "search/thread_search.h"
#include "test_util.h"

namespace lodexa {
namespace {

using Strings = std::vector<std::string>;

using test::TScopedIndexFolder;

// Entries and messages of one search of `path` (a catalog or a snapshot path by its name).
Strings Search(const std::string& path, const std::string& pattern) {
  TRunState s;
  TThreadSearch w(s, nullptr);
  TSSQuery sq;
  TCCQuery cq;
  w.SnapshotQuery = &sq;
  w.CatalogQuery = &cq;
  w.Criteria.IncludeText = pattern;
  w.PathsText = path;
  w.Threads = 1;
  w.Run();
  Strings out;
  for (size_t i = 0; i < s.AllEntries.Count(); ++i)
    out.push_back("entry " + s.AllEntries[i].Path() + "|" + std::string(s.AllEntries[i].Filename()));
  for (const std::string& m : s.MessageList.From(0)) out.push_back("message " + m);
  return out;
}

bool HasMessage(const Strings& lines) {
  for (const std::string& l : lines)
    if (l.rfind("message ", 0) == 0) return true;
  return false;
}

TEST(DamagedListIndex, ANonCatalogFileSearchedWithTheIndexSaysWhatItsReadingSays) {
  TScopedIndexFolder indexes;
  test::TempDir t;
  std::string whole;
  {
    TSnapshotWriter w;
    for (int folder = 0; folder < 40; ++folder) {
      w.AddFolder("/v/folder" + std::to_string(folder), 41000, 41000, 16);
      for (int i = 0; i < 300; ++i) w.AddFile("budget" + std::to_string(i * 7919 + folder) + ".txt", i, 41000, 41000, 32);
    }
    std::string error;
    ASSERT_TRUE(w.Save(t / "whole.snapshot", TSnapshotHeader{}, error)) << error;
    whole = test::ReadFile(t / "whole.snapshot");
  }
  ASSERT_GT(whole.size(), 20000u);
  struct TDamage {
    const char* Label;
    std::string Bytes;
    bool Told = false;  // the reading must give a message
  };
  std::string flipped = whole;
  flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x55);
  std::vector<TDamage> damages = {
      {"cut in the header", whole.substr(0, 120)},
      {"cut early in the body", whole.substr(0, 1000), true},
      {"cut in the middle", whole.substr(0, whole.size() / 2), true},
      {"cut in the checksum", whole.substr(0, whole.size() - 2), true},
      {"a damaged byte in the body", flipped, true},
  };
  // Cuts and damaged bytes all over the file.
  for (size_t cut = 7; cut < whole.size(); cut += whole.size() / 23) damages.push_back({"a cut", whole.substr(0, cut)});
  for (size_t at = 200; at < whole.size(); at += whole.size() / 13) {
    std::string f = whole;
    f[at] = char(f[at] ^ 0x21);
    damages.push_back({"a changed byte", f});
  }
  int n = 0;
  for (const TDamage& d : damages) {
    for (const char* extension : {".lodexa_catalog", ".snapshot"}) {
      SCOPED_TRACE(std::string(d.Label) + ", searched as " + extension);
      const std::string path = t / ("damaged" + std::to_string(n++) + extension);
      test::WriteFile(path, d.Bytes);
      SetNameIndexEnabled(false);
      const Strings read = Search(path, "budget");
      SetNameIndexEnabled(true);
      EXPECT_EQ(Search(path, "budget"), read) << "index built by this search";
      EXPECT_EQ(Search(path, "budget"), read) << "index of an earlier search";
      // Damage the reading sees is told (a cut inside the header leaves a plain text file with
      // nothing to search, which reads cleanly; some changed bytes read as other valid data).
      if (d.Told) {
        EXPECT_TRUE(HasMessage(read));
      }
    }
  }
}

// A snapshot that lost its last lines but whose container is sound (cut at a line and compressed
// again): only its header's counts show the loss. Searched as a snapshot, reading it and the index
// both keep what is there and both say what is missing; searched as a catalog it holds no records.
TEST(DamagedListIndex, ASnapshotThatLostLinesSaysSoWithOrWithoutTheIndex) {
  TScopedIndexFolder indexes;
  test::TempDir t;
  {
    TSnapshotWriter w;
    for (int folder = 0; folder < 4; ++folder) {
      w.AddFolder("/v/folder" + std::to_string(folder), 41000, 41000, 16);
      for (int i = 0; i < 250; ++i) w.AddFile("budget" + std::to_string(i) + ".txt", i, 41000, 41000, 32);
    }
    std::string error;
    ASSERT_TRUE(w.Save(t / "whole.snapshot", TSnapshotHeader{}, error)) << error;
  }
  std::vector<std::string> body;
  ASSERT_TRUE(LoadLinesFromFile(t / "whole.snapshot", body).Ok);
  body.resize(body.size() - 300);  // the last folder (its line and 250 files) and 49 files before it
  const std::string header = ExtendedVolume_ReadHeader(t / "whole.snapshot") + "\r\n";
  for (const char* extension : {".snapshot", ".lodexa_catalog"}) {
    const std::string path = t / (std::string("lost") + extension);
    std::string error;
    ASSERT_TRUE(SaveExtendedVolume(body, path, header, &error)) << error;
    SetNameIndexEnabled(false);
    const Strings read = Search(path, "budget");
    SetNameIndexEnabled(true);
    EXPECT_EQ(Search(path, "budget"), read) << extension << ", index built by this search";
    EXPECT_EQ(Search(path, "budget"), read) << extension << ", index of an earlier search";
    if (std::string(extension) == ".snapshot") {
      EXPECT_EQ(read.size(), 702u);  // 701 entries, one message
      EXPECT_EQ(read.back(), "message The header of " + path +
                                 " counts 1,000 files in 4 folders; the file holds 701 files in 3 folders.");
    } else {
      EXPECT_EQ(read, Strings{});
    }
  }
}

}  // namespace
}  // namespace lodexa
