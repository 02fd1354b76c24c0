/*
 * Runs one writer twice on the same path, first with room and then without, and compares the
 * file's bytes and the folder's names after the second write fails.
 */
#include "full_disk_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "base/atomic_file.h"
#include "test_util.h"

namespace lodexa::test {

void CheckWriteOnAFullDisk(const TSizedWriter& write, const std::string& folder, const std::string& fileName,
                           bool realDisk) {
  // Declared outside the block so the mount lasts until the final checks.
  std::unique_ptr<TSmallDisk> disk;
  if (realDisk) {
    if (::geteuid() != 0) {
      std::cout << "skipped on a real file system: mounting a small one needs root\n";
      return;
    }
    disk = std::make_unique<TSmallDisk>(folder);
    if (!disk->Mounted()) {
      std::cout << "skipped on a real file system: tmpfs could not be mounted\n";
      return;
    }
  }
  const std::string path = folder + "/" + fileName;
  std::string error;
  ASSERT_TRUE(write(path, false, error)) << error;
  const std::string before = ReadFile(path);
  // With an empty first file, the later comparison could not reveal a truncation.
  ASSERT_FALSE(before.empty());
  if (realDisk) {
    ASSERT_TRUE(disk->Fill(16 << 10));
  } else {
    LeaveRoomForWrites(100000);
  }
  error.clear();
  const bool ok = write(path, true, error);
  // Cleared before the checks so later writes in this process run unhooked.
  SetWriteHook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), before);
  std::vector<std::string> names = FolderNames(folder);
  // Once "filler" is dropped, any leftover temporary file breaks the exact match below.
  names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
  EXPECT_EQ(names, std::vector<std::string>{fileName});
}

}  // namespace lodexa::test
