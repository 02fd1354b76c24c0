/*
 * Builds small snapshot files in a temporary folder and checks how they are picked, ordered and
 * shown. A root path is turned into a file name prefix, the prefix chooses files for the listing,
 * and the rows that come back are turned into column texts. The date in a header counts as the
 * time of a snapshot, and the file's own time stands in where there is no header. Tests therefore
 * set file times by hand after writing, since a write would reset them.
 */
#include "catalog/snapshot_select.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "catalog/snapshot_writer.h"
#include "platform/local_time.h"
#include "test_util.h"

namespace lodexa {
namespace {

void SetModified(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), tv);
}

std::vector<std::string> Names(const std::vector<TSnapshotRow>& rows) {
  std::vector<std::string> out;
  for (const TSnapshotRow& r : rows) out.push_back(r.FileName);
  return out;
}

// The totals follow from the arguments: one folder, and files of 1 MiB each. ASSERT_TRUE leaves
// just this helper when saving fails, so the calling test still runs on.
void WriteSnapshot(const std::string& path, const std::string& root, TDateTime created, int files) {
  TSnapshotWriter w;
  w.AddFolder(root, 0, 0, 0);
  for (int i = 0; i < files; ++i) w.AddFile("f" + std::to_string(i), 1024 * 1024, 0, 0, 0);
  TSnapshotHeader h;
  h.Created = created;
  h.RootPath = root;
  h.Description = "weekly";
  std::string error;
  ASSERT_TRUE(w.Save(path, h, error)) << error;
}

TEST(SnapshotSelect, FilterPrefix) {
  struct Case {
    const char* Filter;
    const char* Prefix;
  };
  // Separators become underscores, then two passes turn each "__" into "_". Eight underscores
  // shrink to four and then two, which is why the last case keeps "__" while four shrink to one.
  const Case cases[] = {
      {"c:\\Users", "c_Users_"},
      {"c:\\", "c_"},
      {"/media/disk1", "_media_disk1_"},
      {"/media/disk1/", "_media_disk1_"},
      {"/", ""},  // only "_": no filter
      {"", ""},
      {"/a__b", "_a_b_"},
      {"/a____b", "_a_b_"},       // "__" replaced twice over
      {"/a________b", "_a__b_"},  // ... and not more
  };
  for (const Case& c : cases) EXPECT_EQ(SnapshotFilterPrefix(c.Filter), c.Prefix) << c.Filter;
}

TEST(SnapshotSelect, ListsNewestFirstWithColumns) {
  test::TempDir dir;
  TDateTime d1 = 0, d2 = 0;
  TryEncodeDate(2025, 1, 1, d1);
  TryEncodeDate(2026, 1, 1, d2);
  WriteSnapshot(dir / "_media_disk1_2025-01-01_000000_aaaa.snapshot", "/media/disk1", d1, 1500);
  WriteSnapshot(dir / "_media_disk1_2026-01-01_000000_bbbb.snapshot", "/media/disk1", d2, 2);
  // This name also begins with "_media_disk1"; the underscore that ends the prefix "_media_disk1_"
  // is what keeps disk10 out.
  WriteSnapshot(dir / "_media_disk10_2026-01-01_000000_cccc.snapshot", "/media/disk10", d2 - 1, 1);
  // Without header: only its file time counts (2025-06-01 here), between the two others.
  test::WriteFile(dir / "_media_disk1_x_y_z.snapshot", "plain");
  // Day 151 after 1 January 2025 is 1 June (31+28+31+30+31). Converting from local time makes the
  // column show midnight in whatever zone the test runs.
  SetModified(dir / "_media_disk1_x_y_z.snapshot", LocalDateTimeToUnix(d1 + 151));
  test::WriteFile(dir / "_media_disk1_notes.txt", "not a snapshot");

  std::vector<TSnapshotRow> rows = ListSnapshots(dir.Path(), "/media/disk1");
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"_media_disk1_2026-01-01_000000_bbbb.snapshot",
                                                   "_media_disk1_x_y_z.snapshot",
                                                   "_media_disk1_2025-01-01_000000_aaaa.snapshot"}));
  // An empty filter lists every snapshot, the other volume's too.
  EXPECT_EQ(ListSnapshots(dir.Path(), "").size(), 4u);
  EXPECT_TRUE(ListSnapshots(dir / "missing", "").empty());

  const TSnapshotRow& old = rows[2];
  // One day and 7205 seconds after the snapshot; the zero minutes are left out of the age text.
  TDateTime now = d1 + 1 + (2 * 3600 + 5) / 86400.0;
  EXPECT_EQ(SnapshotColumnText(old, "Root path", now), "/media/disk1");
  EXPECT_EQ(SnapshotColumnText(old, "Date taken", now), "2025-01-01 00:00:00");
  EXPECT_EQ(SnapshotColumnText(old, "Age", now), "1d 2h 5s");
  EXPECT_EQ(SnapshotColumnText(old, "Description", now), "weekly");
  EXPECT_EQ(SnapshotColumnText(old, "Files", now), "1,500");
  EXPECT_EQ(SnapshotColumnText(old, "Folders", now), "1");
  // 1500 files of 1 MiB are 1500 / 1024 = 1.46 GB.
  EXPECT_EQ(SnapshotColumnText(old, "Size", now), "1.46GB");

  const TSnapshotRow& plain = rows[1];
  EXPECT_EQ(SnapshotColumnText(plain, "Date taken", now), "2025-06-01 00:00:00");
  for (const char* col : {"Root path", "Age", "Description", "Files", "Folders", "Size"})
    EXPECT_EQ(SnapshotColumnText(plain, col, now), "") << col;
}

TEST(SnapshotSelect, LastSnapshotOfEachDrive) {
  test::TempDir dir;
  WriteSnapshot(dir / "_media_disk1_2025-01-01_000000_aaaa.snapshot", "/media/disk1", 1, 1);
  WriteSnapshot(dir / "_media_disk1_2026-01-01_000000_bbbb.snapshot", "/media/disk1", 2, 1);
  WriteSnapshot(dir / "__2026-01-01_000000_cccc.snapshot", "/", 2, 1);
  SetModified(dir / "_media_disk1_2025-01-01_000000_aaaa.snapshot", 1000);
  SetModified(dir / "_media_disk1_2026-01-01_000000_bbbb.snapshot", 2000);
  // The folder in brackets selects the snapshots. A drive without snapshots, or an entry without
  // brackets, adds no row and is no error.
  std::vector<TSnapshotRow> rows =
      ListLastSnapshots(dir.Path(), {"vda1 (/)", "sdb1 (/media/disk1)", "sdc1 (/media/none)", "no drive"});
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"__2026-01-01_000000_cccc.snapshot",
                                                   "_media_disk1_2026-01-01_000000_bbbb.snapshot"}));
}

TEST(SnapshotSelect, ElapsedText) {
  EXPECT_EQ(ElapsedText(0), "0s");
  EXPECT_EQ(ElapsedText(-5), "0s");
  EXPECT_EQ(ElapsedText(59), "59s");
  EXPECT_EQ(ElapsedText(3600), "1h");
  EXPECT_EQ(ElapsedText(86400 * 3 + 60), "3d 1m");
}

TEST(SnapshotSelect, DuplicatePaths) {
  // Blanks around an entry and letter case do not count, on either side of the comparison, but the
  // whole entry must match: "/data/music2" is not found.
  std::vector<std::string> lines = {"/Data/Music", " __2026-01-01_000000_cccc.snapshot "};
  EXPECT_TRUE(PathListContains(lines, "/data/music "));
  EXPECT_TRUE(PathListContains(lines, "__2026-01-01_000000_CCCC.snapshot"));
  EXPECT_FALSE(PathListContains(lines, "/data/music2"));
  EXPECT_FALSE(PathListContains({}, "/data"));
}

}  // namespace
}  // namespace lodexa
