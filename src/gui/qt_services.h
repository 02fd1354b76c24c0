// The window's answers to the application model's interfaces: questions and messages as dialogs
// (or lines of the Messages panel), the desktop's services for opening files, terminals and the
// clipboard.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/desktop_services.h"
#include "app/prompter.h"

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
};

}  // namespace lodexa
