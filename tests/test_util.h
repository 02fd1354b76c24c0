// Shared helpers for tests: a temporary folder that removes itself, small file writers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path joined with a relative name.
  std::string operator/(std::string_view rel) const;

 private:
  std::string path_;
};

// Writes bytes to a file, creating missing parent folders.
void WriteFile(const std::string& path, std::string_view bytes);
void MakeDirs(const std::string& path);
std::string ReadFile(const std::string& path);

// Every write through the file writers' seam fails with ENOSPC once `room` bytes were written
// (from any thread), as on a disk that fills up. SetWriteHook(nullptr) ends it.
void LeaveRoomForWrites(size_t room);

// A small file system of its own: a 2 MB tmpfs mounted at `at` (made when missing) for the life
// of the object, so that a full disk happens as it really does. Mounting needs root: Mounted()
// tells whether it worked (tests skip that case otherwise).
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::string& at);
  ~TSmallDisk();
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  // Fills the disk with a file named "filler" but for about `leave` bytes. False when that failed.
  bool Fill(size_t leave);

 private:
  std::string at_;
  bool mounted_ = false;
};

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// Points the name index folder at a fresh folder for one test (indexes enabled) and restores the
// setting afterwards.
class TScopedIndexFolder {
 public:
  TScopedIndexFolder();
  ~TScopedIndexFolder();
  TScopedIndexFolder(const TScopedIndexFolder&) = delete;
  TScopedIndexFolder& operator=(const TScopedIndexFolder&) = delete;
  const std::string& Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::string previous_;
};

struct TProcessResult {
  int Status = -1;  // the exit status, or 1000 + the signal that ended the program
  std::string Out, Err;
};

// Runs a program with its standard output and error captured, in folder `cwd` when given;
// with interruptAfterMs >= 0 it is sent SIGINT after that many milliseconds.
TProcessResult RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "",
                          int interruptAfterMs = -1);

}  // namespace lodexa::test
