#include "catalog/snapshot_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/snapshot_writer.h"
#include "search/criteria.h"
#include "test_util.h"

namespace lodexa {
namespace {

// Every kind of byte a name may hold must come back unchanged through a line that is split at
// "|", ends at CR or LF, has its fields trimmed and must be UTF-8.
TEST(SnapshotFile, FieldEscapingRoundTrips) {
  const std::vector<std::string> names = {
      "plain.txt",
      "a|b|c",
      "line\nbreak\rboth\r\n",
      "tab\tinside",
      "  leading and trailing  ",
      "\t",
      "-starts-with-dash",
      "|starts-with-bar",
      std::string("bad\xff\xfe utf8"),
      std::string("cut \xe2\x82"),              // a sequence that stops early
      std::string("private \xef\x81\xbc use"),  // a literal U+F07C must not read back as "|"
      std::string("\xc3\x84rger \xe2\x82\xac \xf0\x9f\x98\x80"),  // valid UTF-8 stays as it is
      std::string("nul\0byte", 8),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string enc = EncodeSnapshotField(name);
    EXPECT_EQ(enc.find_first_of("|\r\n"), std::string::npos);
    EXPECT_EQ(Trim(enc), enc);
    EXPECT_TRUE(IsValidUtf8(enc));
    EXPECT_EQ(DecodeSnapshotField(enc), name);
  }
  EXPECT_EQ(EncodeSnapshotField("Ärger.txt"), "Ärger.txt");
  EXPECT_EQ(EncodeSnapshotField("a|b"),
            "a\xef\x81\xbc"
            "b");  // "|" is U+F07C
}

TEST(SnapshotFile, HeaderAndContainerAsWritten) {
  test::TempDir dir;
  std::string path = dir / "h.snapshot";
  TSnapshotWriter w;
  w.AddFolder("/data", 0, 0, 0);
  w.AddFile("a.txt", 1500, 0, 0, 0x20);
  w.AddFolder("/data/sub", 0, 0, 0);
  w.AddFile("b.bin", 2500, 0, 0, 0x20);
  TSnapshotHeader in;
  TryEncodeDate(2026, 3, 4, in.Created);
  in.Created += 0.5;
  in.RootPath = "/data";
  in.Description = "[two]\r\nlines|and a bar";  // would read as a section line, a key line, two lines
  std::string error;
  ASSERT_TRUE(w.Save(path, in, error)) << error;

  std::string bytes = test::ReadFile(path);
  ASSERT_TRUE(StartsWith(bytes, "\xEF\xBB\xBF[extended volume]\r\n|created|\r\n2026-03-04 12:00:00.000\r\n"));
  size_t sep = bytes.find(std::string("\0\0\x01", 3));
  ASSERT_NE(sep, std::string::npos);
  EXPECT_TRUE(EndsWith(bytes.substr(0, sep), "|size|\r\n4000\r\n\r\n"));
  EXPECT_EQ(bytes[sep + 3], '\x78');  // a zlib stream follows

  TSnapshotHeader h = ReadSnapshotHeader(path);
  EXPECT_TRUE(h.Present);
  EXPECT_EQ(h.Created, in.Created);
  EXPECT_EQ(h.RootPath, "/data");
  EXPECT_EQ(h.Description, in.Description);
  EXPECT_EQ(h.FilesCount, 2);
  EXPECT_EQ(h.FoldersCount, 2);
  EXPECT_EQ(h.Size, 4000);

  std::vector<std::string> lines;
  TLoadLinesResult r = LoadLinesFromFile(path, lines);
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0][0], '|');
  EXPECT_EQ(lines[2], "|files.v2|");
  EXPECT_EQ(lines[3], "|/data|1899-12-30 00:00:00.000|1899-12-30 00:00:00.000|16");
  EXPECT_EQ(lines[4], "a.txt|1500|1899-12-30 00:00:00.000|1899-12-30 00:00:00.000|32");
  EXPECT_EQ(lines[5], "|/data/sub|1899-12-30 00:00:00.000|1899-12-30 00:00:00.000|16");
}

// Dates that could not be read back (years outside four digits) are written as unknown.
TEST(SnapshotFile, UnreadableDatesAreWrittenAsUnknown) {
  test::TempDir dir;
  TSnapshotWriter w;
  TDateTime far = 0, ok = 0;
  TryEncodeDate(12000, 1, 1, far);
  TryEncodeDate(2020, 5, 6, ok);
  w.AddFolder("/", far, -800000, 0);
  w.AddFile("x", 1, ok, far, 0);
  std::string error;
  ASSERT_TRUE(w.Save(dir / "d.snapshot", TSnapshotHeader{}, error)) << error;
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadLinesFromFile(dir / "d.snapshot", lines).Ok);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "|/|1899-12-30 00:00:00.000|1899-12-30 00:00:00.000|16");
  EXPECT_EQ(lines[4], "x|1|2020-05-06 00:00:00.000|1899-12-30 00:00:00.000|0");
}

TEST(SnapshotFile, HeaderOfForeignFiles) {
  test::TempDir dir;
  // Values over several lines are joined; empty lines are skipped; a value that is no number is -1.
  test::WriteFile(dir / "a.snapshot", std::string("\xEF\xBB\xBF[extended volume]\r\n|root_path|\r\n/mnt/x\r\n"
                                                  "|description|\r\nfirst\r\n\r\nsecond\r\n|files_count|\r\n"
                                                  "many\r\n|created|\r\nyesterday\r\n\r\n") +
                                          std::string("\0\0\x01", 3) + "garbage");
  TSnapshotHeader h = ReadSnapshotHeader(dir / "a.snapshot");
  EXPECT_TRUE(h.Present);
  EXPECT_EQ(h.RootPath, "/mnt/x");
  EXPECT_EQ(h.Description, "first\r\nsecond");
  EXPECT_EQ(h.FilesCount, -1);
  EXPECT_EQ(h.FoldersCount, -1);
  EXPECT_EQ(h.Created, 0);
  EXPECT_EQ(h.CreatedText, "yesterday");

  // UTF-16 LE header.
  std::string wide;
  for (char c : std::string("[extended volume]\r\n|root_path|\r\n/w\r\n\r\n")) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  test::WriteFile(dir / "w.snapshot", std::string("\xFF\xFE") + wide + std::string("\0\0\x01", 3));
  EXPECT_EQ(ReadSnapshotHeader(dir / "w.snapshot").RootPath, "/w");

  // No header: plain text, a container without separator, a missing file.
  test::WriteFile(dir / "p.snapshot", "|/a|x|y|16\r\n");
  test::WriteFile(dir / "n.snapshot", "\xEF\xBB\xBF[extended volume]\r\n|size|\r\n5\r\n");
  for (const char* name : {"p.snapshot", "n.snapshot", "missing.snapshot"}) {
    TSnapshotHeader none = ReadSnapshotHeader(dir / name);
    EXPECT_FALSE(none.Present) << name;
    EXPECT_EQ(none.Size, -1) << name;
  }
}

TEST(SnapshotFile, NamesGiveTheirVolumeBack) {
  TDateTime when = 0;
  TryEncodeDate(2026, 12, 17, when);
  when += (19 * 3600 + 54 * 60 + 3) / 86400.0;
  struct Case {
    const char* Root;
    const char* Key;
  };
  const Case cases[] = {
      {"/", "_"},
      {"/media/disk1", "_media_disk1"},
      {"/media/disk1/", "_media_disk1"},
      {"/data/my_files", "_data_my_files"},
      {"/a__b", "_a_b"},        // doubled "_" are reduced
      {"/data/x_", "_data_x"},  // a trailing "_" would double the separator
      {"C:\\", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Root);
    EXPECT_EQ(SnapshotVolumeKey(c.Root), c.Key);
    std::string name = SnapshotFileName(c.Root, when, "ab12");
    EXPECT_EQ(name, std::string(c.Key) + "_2026-12-17_195403_ab12.snapshot");
    EXPECT_EQ(GetVolumeFromSnapshotFilename(name), c.Key);
  }
}

TEST(SnapshotFile, DriveNamesAndTheirFolders) {
  struct Case {
    const char* Name;
    const char* Folder;
  };
  const Case cases[] = {
      {"Local Disk (C:)", "C:/"},
      {"vda1 (/)", "/"},
      {"sdb1 (/media/disk1)", "/media/disk1/"},
      {"label ( /mnt/with space )", "/mnt/with space/"},
      {"x (/mnt/odd (1))", "/mnt/odd (1)/"},  // the last ")" closes
      {"no parenthesis", ""},
      {"empty ()", ""},
      {"unclosed (/mnt/a", "/mnt/a/"},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveNameToDriveLetter(c.Name), c.Folder) << c.Name;

  // Display names made here always give their mount point back, whatever the label.
  EXPECT_EQ(DriveDisplayName("/media/usb", "/dev/sdc1", "vfat"), "sdc1 (/media/usb)");
  EXPECT_EQ(DriveDisplayName("/", "rootfs", "ext4"), "ext4 (/)");
  for (const char* mount : {"/", "/media/a (b)", "/mnt/x)y"}) {
    std::string name = DriveDisplayName(mount, "/dev/we(ird)", "fs");
    EXPECT_EQ(DriveNameToDriveLetter(name), ForceTrailingDelim(mount)) << name;
  }
}

}  // namespace
}  // namespace lodexa
