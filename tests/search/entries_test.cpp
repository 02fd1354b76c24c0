/*
 * Pins down how file entries turn into display text and how the store holding them behaves. Folder
 * paths are interned first, and the resulting pointer is passed to Append, whose returned
 * reference the tests go on using while the store grows. The last test reads from one thread while
 * another appends, with Count as the only signal between them.
 */
#include "search/entries.h"

#include <gtest/gtest.h>

#include <thread>

namespace lodexa {
namespace {

TEST(Entries, NumberAndSizeTexts) {
  EXPECT_EQ(FormatN(2, 1234567.891), "1,234,567.89");
  EXPECT_EQ(FormatN(0, 999), "999");
  EXPECT_EQ(FormatN(0, 1000), "1,000");
  EXPECT_EQ(FormatN(2, -1234.5), "-1,234.50");
  EXPECT_EQ(FormatN(2, 0), "0.00");

  EXPECT_EQ(SizeToGBMB(0), "0b");
  EXPECT_EQ(SizeToGBMB(1023), "1,023b");
  EXPECT_EQ(SizeToGBMB(1024), "1.00KB");
  EXPECT_EQ(SizeToGBMB(1536 * 1024), "1.50MB");
  // The cast comes before the shift because 3 << 30 is 3221225472, too large for a 32-bit int.
  EXPECT_EQ(SizeToGBMB(int64_t(3) << 30), "3.00GB");
  EXPECT_EQ(SizeToGBMB(-5), "-5b");
}

TEST(Entries, AttributeLetters) {
  EXPECT_EQ(FileAttributesToText(0x21), "AR     ");
  EXPECT_EQ(FileAttributesToText(0x10), "       ");
  EXPECT_EQ(FileAttributesToText(0x0800), "       ");  // compressed alone shows nothing
  // 0x2800 is 0x2000 and 0x0800 together, which gives C; 0x0800 alone above and 0x2000 without it
  // below give none. Each letter keeps its own column, so unset ones stay blank.
  EXPECT_EQ(FileAttributesToText(0x2800 | 0x02), "  H C  ");
  EXPECT_EQ(FileAttributesToText(0x6000), "      E");
  EXPECT_EQ(FileAttributesToText(0x4000).size(), 7u);
  EXPECT_EQ(FileAttributesToText(0x6800 | 0x21), "AR  C E");
}

struct SizeCase {
  int64_t Size;
  bool Kb;
  const char* Text;
};

TEST(Entries, ColumnTexts) {
  TEntryStore store;
  const std::string* path = store.InternPath("/music/rock");
  TDateTime when;
  ASSERT_TRUE(TryEncodeDate(2013, 1, 5, when));
  // A TDateTime counts days, so the time is added as a fraction: 34265 seconds / 86400 is about
  // 0.3966.
  when += (9 * 3600 + 31 * 60 + 5) / 86400.0;
  TFileEntryX& f = store.Append("song.mp3", path, 0, when, 0, kAttrArchive);
  TFileEntryX& d = store.Append("albums", path, 0, 0, 0, kAttrDirectory);
  EXPECT_EQ(ColumnText(f, "rowid", false), "1");
  EXPECT_EQ(ColumnText(d, "rowid", false), "2");
  EXPECT_EQ(ColumnText(f, "Filename", false), "song.mp3");
  EXPECT_EQ(ColumnText(f, "Path", false), "/music/rock");
  EXPECT_EQ(ColumnText(d, "Size", false), "<DIR>");
  EXPECT_EQ(ColumnText(f, "Modified", false), "05/Jan/13 09:31:05");
  EXPECT_EQ(ColumnText(f, "Created", false), "");
  EXPECT_EQ(ColumnText(f, "Attributes", false), "32");
  EXPECT_EQ(ColumnText(f, "Aux", false), "0");
  std::string msg;
  EXPECT_EQ(ColumnText(f, "Owner", false, &msg), "");
  EXPECT_EQ(msg, "Unknown column: Owner");
  EXPECT_EQ(ColumnText(f, "filename", false, &msg), "");  // captions are case-sensitive

  // The unit is chosen from the exact byte count before rounding: 1048575 / 1024 is 1023.999,
  // still kb, yet prints as 1,024.00. A true Kb flag keeps kb at any size, and -1 rounds to zero
  // but keeps its sign.
  for (const SizeCase& c : {SizeCase{0, false, "0.00 kb"}, SizeCase{1048575, false, "1,024.00 kb"},
                            SizeCase{1048576, false, "1.00 MB"}, SizeCase{5368709120, false, "5.00 GB"},
                            SizeCase{5368709120, true, "5,242,880.00 kb"}, SizeCase{-1, false, "-0.00 kb"}}) {
    f.Size = c.Size;
    EXPECT_EQ(ColumnText(f, "Size", c.Kb), c.Text) << c.Size;
  }
}

TEST(Entries, CatalogNameInPath) {
  TEntryStore store;
  const std::string* path = store.InternPath("/data");
  for (int i = 0; i < 5; ++i) store.Append("f" + std::to_string(i), path, 0, 0, 0, 0);
  // Both ends of a range are inclusive: entry 1 belongs to Disk A, entry 2 to Disk B, and entry 4
  // to neither, so it gets "?".
  std::vector<TCatalogRange> cats = {{"Disk A", 0, 1}, {"Disk B", 2, 3}};
  EXPECT_EQ(AppendCatalogToPath(store[1], cats), "Disk A : /data");
  EXPECT_EQ(AppendCatalogToPath(store[2], cats), "Disk B : /data");
  EXPECT_EQ(AppendCatalogToPath(store[4], cats), "?/data");
}

TEST(Entries, FullPathAtTheRoot) {
  TEntryStore store;
  EXPECT_EQ(FullPath(store.Append("etc", store.InternPath("/"), 0, 0, 0, kAttrDirectory)), "/etc");
  EXPECT_EQ(FullPath(store.Append("x", store.InternPath("/etc"), 0, 0, 0, 0)), "/etc/x");
}

TEST(Entries, StoreKeepsEntriesInPlaceAcrossGrowthAndRename) {
  TEntryStore store;
  const std::string* path = store.InternPath("/p");
  TFileEntryX& first = store.Append("first", path, 1, 0, 0, 0);
  for (int i = 0; i < 100000; ++i) store.Append("n" + std::to_string(i), path, i, 0, 0, 0);
  // Callers hold references and pointers to entries, so growth must not move them.
  EXPECT_EQ(&store[0], &first);
  EXPECT_EQ(store[0].Filename(), "first");
  EXPECT_EQ(store[99999 + 1].Filename(), "n99999");
  store.SetFilename(first, "renamed");
  store.SetPath(first, "/q");
  EXPECT_EQ(FullPath(store[0]), "/q/renamed");
  // Entry 1 was appended with the same interned path, so moving the first entry must not alter the
  // shared string.
  EXPECT_EQ(store[1].Path(), "/p");
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
}

TEST(Entries, ReaderOnAnotherThreadSeesPublishedEntriesComplete) {
  TEntryStore store;
  const std::string* path = store.InternPath("/p");
  constexpr int kCount = 200000;
  std::thread writer([&] {
    for (int i = 0; i < kCount; ++i) store.Append(std::to_string(i), path, i, 0, 0, 0);
  });
  size_t seen = 0;
  while (seen < size_t(kCount)) {
    // Every entry below the count just read must already be complete; seen then advances to n, so
    // each is checked once.
    size_t n = store.Count();
    for (size_t i = seen; i < n; ++i) {
      ASSERT_EQ(store[i].Size, int64_t(i));
      ASSERT_EQ(store[i].Filename(), std::to_string(i));
    }
    seen = n;
  }
  // The writer captures the store by reference and must finish before it is destroyed.
  writer.join();
}

}  // namespace
}  // namespace lodexa
