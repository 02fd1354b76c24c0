// The window's answers to the application model's interfaces: questions and messages as dialogs
// (or lines of the Messages panel), the desktop's services for opening files, terminals and the
// clipboard.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/desktop_services.h"
#include "app/prompter.h"

class QMimeData;

namespace lodexa {

class TQtPrompter : public IPrompter {
 public:
  explicit TQtPrompter(QWidget* window) : window_(window) {}
  // When set and returning true, messages go there instead of a message box (the Messages panel).
  std::function<bool(const std::string&)> MessagesPanel;

  void ShowMessage(const std::string& text) override;
  TPromptAnswer Ask(const std::string& text, TPromptButtons buttons, TPromptIcon icon) override;
  bool InputBox(const std::string& title, const std::string& prompt, std::string& value) override;
  void ShowHint(const std::string& text) override;

 private:
  QPointer<QWidget> window_;
};

class TQtDesktopServices : public IDesktopServices {
 public:
  bool OpenWithAssociatedProgram(const std::string& path) override;
  bool OpenTerminal(const std::string& folder) override;
  void SetClipboardText(const std::string& text) override;
  bool ShowItems(const std::vector<std::string>& paths) override;
  bool ShowItemProperties(const std::vector<std::string>& paths) override;
  bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder = "") override;
  void SetClipboardFiles(const std::vector<std::string>& paths, bool cut) override;
  std::string FindProgram(const std::string& name) override;
};

// A file URL of a path (bytes percent-encoded; "/" kept).
QByteArray FileUrlOf(const std::string& path);
// The clipboard contents of files: text/uri-list, and the cut marks file managers read
// (x-special/gnome-copied-files, application/x-kde-cutselection) and the paths as text.
QMimeData* FilesMimeData(const std::vector<std::string>& paths, bool cut);

}  // namespace lodexa
