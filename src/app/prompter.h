// Questions and messages to the user. Every command asks through this interface: the window
// answers with dialogs (or the Messages panel), the command line with its switches and defaults,
// tests with scripted answers, so a command and its questions run without a display.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace lodexa {

enum class TPromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TPromptAnswer { Ok, Cancel, Yes, No };
enum class TPromptIcon { None, Information, Warning, Error, Question };

class IPrompter {
 public:
  virtual ~IPrompter() = default;
  // A message for the user: a message box, or a line at the top of the Messages panel when the
  // front end shows messages there.
  virtual void ShowMessage(const std::string& text) = 0;
  // A question; the answer is one of the buttons offered (closing the dialog counts as Cancel, or
  // No when there is no Cancel).
  virtual TPromptAnswer Ask(const std::string& text, TPromptButtons buttons,
                            TPromptIcon icon = TPromptIcon::Question) = 0;
  // An input box; false when the user cancelled (value unchanged then).
  virtual bool InputBox(const std::string& title, const std::string& prompt, std::string& value) = 0;
  // A short pop-up message that disappears by itself.
  virtual void ShowHint(const std::string& text) { ShowMessage(text); }
};

// Records everything and answers from queues (default answers when a queue is empty): for tests.
class TScriptedPrompter : public IPrompter {
 public:
  std::vector<std::string> Messages;
  std::vector<std::string> Questions;
  std::vector<std::string> Hints;
  std::deque<TPromptAnswer> Answers;
  std::deque<std::string> Inputs;  // an empty queue cancels the input box
  std::vector<std::string> InputPresets;  // the value each input box opened with
  TPromptAnswer DefaultAnswer = TPromptAnswer::Cancel;

  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  TPromptAnswer Ask(const std::string& text, TPromptButtons, TPromptIcon) override {
    Questions.push_back(text);
    if (Answers.empty()) return DefaultAnswer;
    TPromptAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  bool InputBox(const std::string&, const std::string& prompt, std::string& value) override {
    Questions.push_back(prompt);
    InputPresets.push_back(value);
    if (Inputs.empty()) return false;
    value = Inputs.front();
    Inputs.pop_front();
    return true;
  }
  void ShowHint(const std::string& text) override { Hints.push_back(text); }
};

}  // namespace lodexa
