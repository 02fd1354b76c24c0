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

struct TProcessResult {
  int Status = -1;  // the exit status, or 1000 + the signal that ended the program
  std::string Out, Err;
};

// Runs a program with its standard output and error captured, in folder `cwd` when given;
// with interruptAfterMs >= 0 it is sent SIGINT after that many milliseconds.
TProcessResult RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "",
                          int interruptAfterMs = -1);

}  // namespace lodexa::test
