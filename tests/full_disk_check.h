// The check every file writer's test makes of a full disk (core tests only: it asserts with gtest).
#pragma once

#include <functional>
#include <string>

namespace lodexa::test {

// Writes a small (first) or a large version of its file at `path`; false with `error` said.
using TSizedWriter = std::function<bool(const std::string& path, bool large, std::string& error)>;

// Writes `folder`/`fileName` small, then large with no room left: on a small file system of its
// own mounted over `folder` when `realDisk` (root only; skipped with a note otherwise), else with
// the writes failing through the seam. The large write must fail saying "No space left on device"
// and the path, and leave the small file as it was and nothing else in the folder.
void CheckWriteOnAFullDisk(const TSizedWriter& write, const std::string& folder, const std::string& fileName,
                           bool realDisk);

}  // namespace lodexa::test
