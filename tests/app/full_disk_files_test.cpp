// A full disk under the writers of the contents page, the settings file and the session file: the
// previous file stays as it was, the message names the file and the cause, and no temporary file
// is left beside it. Made to happen two ways: a small file system filled up (root only) and the
// write seam failing with ENOSPC after 100,000 bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "app/app_settings.h"
#include "app/results_output.h"
#include "app/session_file.h"
#include "base/atomic_file.h"
#include "contents/preview_html.h"
#include "search/entries.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One writer: writes a small (first) or a large version of its file at `path`.
struct TWriterCase {
  const char* Name;
  const char* FileName;
  std::function<bool(const std::string& path, bool large, std::string& error)> Write;
};

std::vector<TWriterCase> Writers(const std::string& sources) {
  // The files the contents page shows: two matching lines, or ten thousand.
  std::string few = "a cat\r\nno\r\nthe cat again\r\n", many;
  for (int i = 0; i < 10000; ++i) many += "line " + std::to_string(i) + " with a cat & a <dog> in it\r\n";
  test::WriteFile(sources + "/few.txt", few);
  test::WriteFile(sources + "/many.txt", many);
  return {
      {"contents page", "out_contents.html",
       [sources](const std::string& path, bool large, std::string& error) {
         TEntryStore store;
         TEntryRefList view;
         view.Append(&store.Append(large ? "many.txt" : "few.txt", store.InternPath(sources), 1, 41000, 41000, 32));
         TPreviewSettings settings;
         settings.Text = "cat";
         return SaveContentsPreview(view, settings, TPreviewHost{}, path, error);
       }},
      {"settings file", "lodexa.ini",
       [](const std::string& path, bool large, std::string& error) {
         TAppSettings s;
         for (int i = 0; i < (large ? 4000 : 2); ++i)
           s.History.push_back("/home/someone/destination folder number " + std::to_string(i * 7919));
         return TAppSettingsFile(path).Save(s, error);
       }},
      {"session file", "lodexa_session.ini",
       [](const std::string& path, bool large, std::string& error) {
         std::string criteria;
         for (int i = 0; i < (large ? 6000 : 2); ++i) criteria += "pattern number " + std::to_string(i * 104729) + "\n";
         return SaveSessionFile(path, {{"Form Position and Size", "10,20,800,600,Normal"}, {"edtFilenameSubstring", criteria}},
                                error);
       }},
  };
}

TEST(FullDiskFiles, ContentsPageSettingsAndSessionKeepThePreviousFileSayWhyAndLeaveNothing) {
  TempDir dir;
  const std::string sources = dir / "sources";
  for (const TWriterCase& c : Writers(sources)) {
    for (const bool realDisk : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (realDisk ? " on a full file system" : " with writes failing"));
      const std::string folder = dir / (std::string(c.FileName) + (realDisk ? ".disk" : ".seam"));
      test::MakeDirs(folder);
      std::unique_ptr<test::TSmallDisk> disk;
      if (realDisk) {
        if (::geteuid() != 0) {
          std::cout << "skipped on a real file system: mounting a small one needs root\n";
          continue;
        }
        disk = std::make_unique<test::TSmallDisk>(folder);
        if (!disk->Mounted()) {
          std::cout << "skipped on a real file system: tmpfs could not be mounted\n";
          continue;
        }
      }
      const std::string path = folder + "/" + c.FileName;
      std::string error;
      ASSERT_TRUE(c.Write(path, false, error)) << error;
      const std::string before = test::ReadFile(path);
      ASSERT_FALSE(before.empty());
      if (realDisk) {
        ASSERT_TRUE(disk->Fill(16 << 10));
      } else {
        test::LeaveRoomForWrites(100000);
      }
      error.clear();
      const bool ok = c.Write(path, true, error);
      SetWriteHook(nullptr);
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_EQ(test::ReadFile(path), before);
      std::vector<std::string> names = FolderNames(folder);
      names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
      EXPECT_EQ(names, std::vector<std::string>{c.FileName});
    }
  }
}

// With room on the disk the same writers replace the file (the large version is really larger),
// so the failures above come from the full disk alone.
TEST(FullDiskFiles, WithRoomTheLargeVersionReplacesTheSmallOne) {
  TempDir dir;
  for (const TWriterCase& c : Writers(dir / "sources")) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir / c.FileName;
    std::string error;
    ASSERT_TRUE(c.Write(path, false, error)) << error;
    const size_t small = test::ReadFile(path).size();
    ASSERT_TRUE(c.Write(path, true, error)) << error;
    EXPECT_GT(test::ReadFile(path).size(), std::max<size_t>(small, 100000));
  }
}

}  // namespace
}  // namespace lodexa
