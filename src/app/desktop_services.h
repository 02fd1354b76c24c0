// The desktop as commands see it: opening files with their associated program, showing folders,
// a terminal in a folder, the clipboard. The window implements it with the desktop's services;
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
};

}  // namespace lodexa
