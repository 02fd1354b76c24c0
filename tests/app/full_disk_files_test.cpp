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
#include <memory>

#include "app/app_settings.h"
#include "app/results_output.h"
#include "app/session_file.h"
#include "base/atomic_file.h"
#include "contents/preview_html.h"
#include "search/entries.h"
#include "full_disk_check.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;

// One writer: writes a small (first) or a large version of its file at `path`.
struct TWriterCase {
  const char* Name;
  const char* FileName;
  test::TSizedWriter Write;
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
      test::CheckWriteOnAFullDisk(c.Write, folder, c.FileName, realDisk);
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
