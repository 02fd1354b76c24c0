// Shared helpers for tests: a temporary folder that removes itself, small file writers.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace lodexa::test
