// The desktop as commands see it: opening files with their associated program, showing files in
// the file manager, their properties, a terminal in a folder, other programs, the clipboard. The window implements it with the desktop's services;
// tests substitute a recorder so that no real program starts.
#pragma once

#include <string>
#include <vector>

namespace lodexa {

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;
  // Opens a file or folder with the program the desktop associates with it.
  virtual bool OpenWithAssociatedProgram(const std::string& path) = 0;
  // Starts the desktop's terminal with the given working folder.
  virtual bool OpenTerminal(const std::string& folder) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // The file manager shows each path's folder with the path selected (its folder opened when no
  // file manager answers).
  virtual bool ShowItems(const std::vector<std::string>& paths) = 0;
  // The file manager's properties of the paths.
  virtual bool ShowItemProperties(const std::vector<std::string>& paths) = 0;
  // Starts `program` (a name found on PATH or a full path) with `arguments`, no shell between, in
  // `folder` when given; true when it started.
  virtual bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder = "") = 0;
  // The paths as files on the clipboard (copied or cut), for file managers to paste.
  virtual void SetClipboardFiles(const std::vector<std::string>& paths, bool cut) = 0;
  // A program of that name on PATH (or the path itself when it is an executable file); "" if none.
  virtual std::string FindProgram(const std::string& name) = 0;
};

// Records every call ("open PATH", "terminal FOLDER", "clipboard TEXT") and succeeds.
class TRecordingDesktopServices : public IDesktopServices {
 public:
  std::vector<std::string> Calls;
  std::string Clipboard;
  bool OpenWithAssociatedProgram(const std::string& path) override {
    Calls.push_back("open " + path);
    return true;
  }
  bool OpenTerminal(const std::string& folder) override {
    Calls.push_back("terminal " + folder);
    return true;
  }
  void SetClipboardText(const std::string& text) override {
    Clipboard = text;
    Calls.push_back("clipboard " + text);
  }
  bool ShowItems(const std::vector<std::string>& paths) override {
    Calls.push_back("show" + Joined(paths));
    return true;
  }
  bool ShowItemProperties(const std::vector<std::string>& paths) override {
    Calls.push_back("properties" + Joined(paths));
    return true;
  }
  bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder = "") override {
    Calls.push_back("run " + program + Joined(arguments) + (folder.empty() ? "" : " in " + folder));
    return true;
  }
  void SetClipboardFiles(const std::vector<std::string>& paths, bool cut) override {
    Calls.push_back(std::string(cut ? "cut" : "copy") + Joined(paths));
  }
  // Programs the recorder pretends are installed: name -> path.
  std::vector<std::pair<std::string, std::string>> Programs;
  std::string FindProgram(const std::string& name) override {
    for (const auto& [n, p] : Programs)
      if (n == name) return p;
    return "";
  }

 private:
  static std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += " " + i;
    return out;
  }
};

}  // namespace lodexa
