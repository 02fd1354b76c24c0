// The options: the settings of this process (read from and written to the settings file), the
// captioned panel "Lodexa Options" with its seven pages and their controls (each named like its
// key: "cbSizeInBytes", "edMaxSnapshots", ...), the options lock held while the panel is shown, the
// reload when another process wrote the file, and the directory groups with their dialog.
//
// The controls and the settings agree at all times: a control's change goes into the settings at
// once (Cancel keeps the edits; they are stored at exit), and the options that act at once are
// handed to the window through OptionsChanged. OK writes the file and hands over the rest (Accepted).
#pragma once

#include <QDialog>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "app/app_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace lodexa {

class IPrompter;
class TCaptionedPanel;

// The dialog "Directory groups": a name and the paths, one per line.
class TDirectoryGroupDialog : public QDialog {
  Q_OBJECT
 public:
  TDirectoryGroupDialog(IPrompter& prompter, std::string snapshotsDirectory, QWidget* parent);
  void SetGroup(const std::string& name, const std::string& paths);
  std::string Name() const;
  std::string EditorText() const;
  // "Add directory or snapshot" with the path chosen: appended as a line unless a line equal to it
  // (trimmed, any case) is there ("Directory or snapshot already exists").
  void AddPath(const std::string& path);
  // OK: refused with a message while the name or the list is empty.
  void TryAccept();
  // The volume selection dialog; replaceable for tests. Empty: cancelled.
  std::function<std::string()> ChoosePath;

 private:
  IPrompter& prompter_;
  QLineEdit* edGroupName_ = nullptr;
  QPlainTextEdit* edGroupPaths_ = nullptr;
};

class TOptionsPanel : public QObject {
  Q_OBJECT
 public:
  enum class TPage { DirectoryGroups, SafeExtensions, Listing, Shell, ExternalTools, Advanced, AdvancedHidden };
  static constexpr int kPageCount = 7;
  static const char* PageCaption(TPage page);

  TOptionsPanel(IPrompter& prompter, QWidget* window);
  ~TOptionsPanel() override;

  // Reads the settings file (defaults for what is missing or cannot be read; the problem is shown
  // once) and fills the controls.
  void OpenSettings(const std::string& path);
  // At exit: the file is written when the settings differ from what was read or written last.
  bool SaveSettingsIfChanged();
  const TAppSettings& Settings() const { return settings_; }
  // Changes made by the window itself (the menu's option items, the column widths at exit).
  void Update(const std::function<void(TAppSettings&)>& change);
  const std::string& FilePath() const { return file_.Path(); }

  // Shows the panel on a page; false when another process has the options open.
  bool OpenPage(TPage page, bool showTree = true);
  bool IsOpen() const;
  // OK, Cancel (and the panel's close button).
  void Accept();
  void Cancel();
  // The application came to the front: a file written by another process is read again.
  bool ReloadIfChanged();

  // Directory groups (the page's buttons; the path editor's "Create group from listed paths").
  void AddGroup();
  void EditGroup();
  void DeleteGroup();
  // Empty when stored, else the message.
  std::string CreateGroup(const std::string& name, const std::string& editorText);

  // How a group dialog runs; replaceable for tests (default: exec()).
  std::function<int(TDirectoryGroupDialog&)> RunGroupDialog;
  // The Shell Options status lines (empty: the page shows only its check boxes).
  std::function<std::vector<std::pair<std::string, bool>>()> ShellStatus;
  // "Register" (true) and "Unregister" of the Shell Options page: the file types and file-manager
  // actions; returns the problems (unset: the buttons do nothing).
  std::function<std::vector<std::string>(bool)> ShellRegister;
  TCaptionedPanel* Panel() const { return panel_; }

 signals:
  // A control changed an option that acts at once (and the settings were read or reloaded).
  void OptionsChanged();
  // OK was pressed (the file is written); the options that act on OK are due.
  void Accepted();
  // The directory groups changed: the menus are built again.
  void GroupsChanged();

 private:
  void Build(QWidget* window);
  QWidget* BuildGroupsPage();
  QWidget* BuildSafeExtensionsPage();
  QWidget* BuildListingPage();
  QWidget* BuildShellPage();
  QWidget* BuildToolsPage();
  QWidget* BuildAdvancedPage();
  QWidget* BuildHiddenAdvancedPage();
  void ToControls();
  void FromControls();
  void FillGroupsList();
  void UpdateGroupButtons();
  void RefreshShellStatus();
  void ReleaseLock();

  IPrompter& prompter_;
  QWidget* window_;
  TAppSettings settings_;
  TAppSettingsFile file_{""};
  TSettingsLock lock_;
  bool filling_ = false;

  TCaptionedPanel* panel_ = nullptr;
  QTreeWidget* tvOptions_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QTreeWidget* lvDirectoryGroups_ = nullptr;
  QPushButton* bEditGroup_ = nullptr;
  QPushButton* bDeleteGroup_ = nullptr;
  QPlainTextEdit* edSafeExtensions_ = nullptr;
  QCheckBox* cbSizeInBytes_ = nullptr;
  QCheckBox* cbEnablePreview_ = nullptr;
  QComboBox* edDirectorySorting_ = nullptr;
  QComboBox* edDirectorySorting2_ = nullptr;
  QSpinBox* edThumbHeight_ = nullptr;
  QCheckBox* cbCustomColumnWidths_ = nullptr;
  QCheckBox* cbShowDateCreatedColumn_ = nullptr;
  QCheckBox* cbShowAttributesColumn_ = nullptr;
  QCheckBox* cbExplorerMatchWindowSize_ = nullptr;
  QCheckBox* cbExplorerShowLevel1_ = nullptr;
  QCheckBox* cbExplorerFocusResultsBox_ = nullptr;
  QLabel* shellStatus_ = nullptr;
  QLineEdit* edTwinfixPath_ = nullptr;
  QLineEdit* edWinMergePath_ = nullptr;
  QLineEdit* edTextEditorPath_ = nullptr;
  QCheckBox* cbCompressCatalogs_ = nullptr;
  QCheckBox* cbSearchPdf_ = nullptr;
  QCheckBox* cbSearchDocXls_ = nullptr;
  QCheckBox* cbSearchBinary_ = nullptr;
  QCheckBox* cbDisplayMessages_ = nullptr;
  QCheckBox* cbClearCacheOnExit_ = nullptr;
  QCheckBox* cbRememberResultsFilter_ = nullptr;
  QLineEdit* edSnapshotsDirectory_ = nullptr;
  QSpinBox* edMaxSnapshots_ = nullptr;
  QPlainTextEdit* edAliases_ = nullptr;
  QSpinBox* edDateAfterHour_ = nullptr;
  QLineEdit* edUpdateFeedUrl_ = nullptr;
};

}  // namespace lodexa
