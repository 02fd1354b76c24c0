// The criteria histories and search-parameters files of the window: Back / Forward through this
// session's criteria, Push / Browse of the all-sessions history with its "Search criteria list"
// panel, and "Save search parameters..." / "Load search parameters...". The window supplies the
// fields' text and applies a text through the two functions below.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "app/criteria_history.h"

class QTableWidget;

namespace lodexa {

class IPrompter;
class TCaptionedPanel;

class TCriteriaHistoryPanel : public QObject {
  Q_OBJECT
 public:
  TCriteriaHistoryPanel(IPrompter& prompter, std::string historyFile, QWidget* window);

  // The search-parameters text of the disk-search fields; applying one sets them.
  std::function<std::string()> ReadText;
  std::function<void(const std::string&)> ApplyText;
  // Puts the focus into the filename field of the page in use.
  std::function<void()> FocusFilename;
  // The file dialogs (tests replace them): false when cancelled.
  std::function<bool(std::string&)> ChooseSaveFile;
  std::function<bool(std::string&)> ChooseOpenFile;

  // A disk search starts: the fields' text moves to the end of this session's history.
  void SearchStarted();
  void Back();     // Alt+Left
  void Forward();  // Alt+Right
  void Push();     // Alt+Down: this session's history, then the all-sessions file
  void Browse();   // Alt+Up: the "Search criteria list" panel
  void SaveParameters();
  void LoadParameters();
  // Reads a search-parameters file into the fields; false (and a message) when it cannot be read.
  bool LoadParametersFile(const std::string& path);
  // Writes the fields to `path` (no question); false with a message on failure.
  bool WriteParametersFile(const std::string& path);

  const TSessionCriteriaHistory& Session() const { return session_; }
  bool BrowseShown() const;
  TCaptionedPanel* BrowsePanel() const { return panel_; }
  QTableWidget* BrowseList() const { return list_; }
  // The panel's commands (OK / Enter / double click, Cancel / Esc, Del, Ctrl+Up / Ctrl+Down).
  void AcceptBrowsed();
  void CloseBrowse();
  void DeleteBrowsed();
  void MoveBrowsed(int delta);

 private:
  void FillBrowseList();
  void WriteBrowseOrder();
  void Apply(const std::string& text);

  IPrompter& prompter_;
  std::string historyFile_;
  QWidget* window_;
  TSessionCriteriaHistory session_;
  TCaptionedPanel* panel_ = nullptr;
  QTableWidget* list_ = nullptr;
};

}  // namespace lodexa
