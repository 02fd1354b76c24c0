/*
 * Ties the loaded library to the object's life: addresses got from Symbol() must not be used once
 * the destructor has closed the handle.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace lodexa {

TSharedLibrary::TSharedLibrary(const std::string& name) : name_(name) {
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    problem_ = e ? e : name + ": cannot be loaded";
  }
}

TSharedLibrary::~TSharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* TSharedLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  // Drops any older error, so the dlerror() below speaks of this lookup.
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) {
    const char* e = dlerror();
    problem_ = e ? e : name_ + ": " + name + " is missing";
  }
  return p;
}

}  // namespace lodexa
