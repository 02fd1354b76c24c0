// A shared library opened while the program runs, for libraries only some features need: a
// program that never uses them does not pay for loading them at every start.
#pragma once

#include <string>

namespace lodexa {

class TSharedLibrary {
 public:
  // `name` as the dynamic linker looks it up (a soname such as "libfoo.so.1", or a path).
  explicit TSharedLibrary(const std::string& name);
  ~TSharedLibrary();
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // The function or variable of that name; null when the library or the name is missing, and
  // Problem() then says which.
  void* Symbol(const char* name);
  // Symbol() as a pointer of the function's type.
  template <class F>
  bool Find(F& out, const char* name) {
    out = reinterpret_cast<F>(Symbol(name));
    return out != nullptr;
  }
  const std::string& Problem() const { return problem_; }

 private:
  void* handle_ = nullptr;
  std::string name_;
  std::string problem_;
};

}  // namespace lodexa
