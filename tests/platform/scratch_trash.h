// Keeps what tests put in the trash away from the real one. GLib reads HOME and XDG_DATA_HOME once,
// at its first use in the process, and trashes a file of the home's file system into
// $XDG_DATA_HOME/Trash; both point into one scratch folder of the process (on the file system of the
// test folders) while a TScratchTrash lives, so that GLib reads them there and programs the test
// starts see the same trash.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_util.h"

namespace lodexa::test {

class TScratchTrash {
 public:
  TScratchTrash() {
    static TempDir home;
    static const std::string data = home / "data";
    MakeDirs(data);
    for (int i = 0; i < 2; ++i)
      if (const char* v = std::getenv(kVars[i])) saved_[i] = v;
    g_setenv("HOME", home.Path().c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
    if (std::string(g_get_home_dir()) == home.Path() && std::string(g_get_user_data_dir()) == data)
      data_ = data;
  }
  ~TScratchTrash() {
    for (int i = 0; i < 2; ++i) {
      if (saved_[i])
        g_setenv(kVars[i], saved_[i]->c_str(), TRUE);
      else
        g_unsetenv(kVars[i]);
    }
  }
  TScratchTrash(const TScratchTrash&) = delete;
  TScratchTrash& operator=(const TScratchTrash&) = delete;

  // True when GLib reads the scratch folder (false: it read other values before; trash nothing).
  bool Active() const { return !data_.empty(); }
  // $XDG_DATA_HOME/Trash as GLib sees it.
  std::string TrashFolder() const { return data_ + "/Trash"; }

 private:
  static constexpr const char* kVars[2] = {"HOME", "XDG_DATA_HOME"};
  std::optional<std::string> saved_[2];
  std::string data_;
};

}  // namespace lodexa::test
