// One group of search criteria fields: Filename (with its regular-expression toggle), Directory,
// size bounds with their unit, the date mode and the after/before dates. The disk-search page has
// one (panelDiskSearch, vertical caption "DISK SEARCH", with "search in subdirectories"), the refine
// page another (panel_catalog_search, "DATABASE MODE", every control named with the suffix "_x").
// The group owns its keys: Enter runs, Shift+Backspace in Directory goes to the parent folder,
// B/K/M/G in a size field choose the unit, F2 opens an editor, Alt+Down the directory groups.
#pragma once

#include <QFrame>
#include <string>
#include <vector>

#include "app/search_params.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QSpinBox;
class QToolButton;

namespace lodexa {

class TCriteriaFields : public QFrame {
  Q_OBJECT
 public:
  enum class TKind { DiskSearch, Refine };
  TCriteriaFields(TKind kind, QWidget* parent);

  // The fields as form state (the contents fields are not part of the group).
  TSearchFormState Read() const;
  void Apply(const TSearchFormState& form);
  // The refine fields at the start of a disk search: names empty, sizes 0, dates today, unchecked.
  void Clear();
  // Sizes 0, dates and regular expression unchecked (Ctrl+Shift+Backspace).
  void ClearFilters();
  QString Directory() const;
  void SetDirectory(const QString& text);
  // A directory group's drives: the Directory field and "search in subdirectories" on.
  void SetDirectoryGroup(const QString& drives);
  // The directory-group menu: "Local drives", "All drives", "Local drives (cached)", one item per
  // group name, "-", "Clear", "Customize".
  void SetGroupMenu(const std::vector<std::string>& groupNames);
  // Opens the directory-group menu below its button (Alt+Down in the disk Directory field).
  void ShowGroupMenu();
  // Ctrl+1 / Ctrl+2 / Ctrl+3.
  enum TField { kFilename, kDirectory, kSize };
  void FocusField(TField field);
  // Focus and select the Filename field, when it can take the focus.
  void FocusFilename();
  // "Last N days": after = today - N days (checked), before = today (unchecked).
  void SetLastDays(int days);
  // The fields that narrow a search are marked: a size above 0 and the date of a checked date box
  // in light blue (disk search only), a filename expression that does not compile in light red.
  void MarkFields();
  // A run disables the group's controls; each gets back the state it had.
  void DisableForRun();
  void RestoreAfterRun();

  QLineEdit* FilenameField() const { return filename_; }
  QLineEdit* DirectoryField() const { return directory_; }
  // The control whose menu lists the directory groups.
  QToolButton* GroupsButton() const { return groups_; }

 signals:
  // Enter in a field.
  void RunRequested();
  // A date picker asks for the "Last N days" menu at a position of its own.
  void DateMenuRequested(QWidget* picker, const QPoint& pos);
  // Any key in a field (the preview timer starts again).
  void FieldKeyPressed();
  void CriteriaEditorRequested(QLineEdit* field);
  void PathEditorRequested(QLineEdit* field);
  void SelectVolumesRequested(QLineEdit* field);
  // An entry of the directory-group menu, by its caption.
  void DirectoryGroupChosen(const QString& caption);
  // "Clear" of the directory-group menu.
  void ClearDirectoryChosen();
  // A directory group of the menu, by its name; "Customize".
  void GroupChosen(const QString& name);
  void CustomizeGroupsChosen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OnKey(QObject* watched, class QKeyEvent* k);

  TKind kind_;
  QLineEdit* filename_ = nullptr;
  QCheckBox* filenameRegex_ = nullptr;
  QLineEdit* directory_ = nullptr;
  QCheckBox* recursive_ = nullptr;  // disk search only
  QSpinBox* sizeFrom_ = nullptr;
  QSpinBox* sizeTo_ = nullptr;
  QComboBox* unit_ = nullptr;
  QComboBox* dateMode_ = nullptr;
  QCheckBox* after_ = nullptr;
  QCheckBox* before_ = nullptr;
  QDateEdit* afterDate_ = nullptr;
  QDateEdit* beforeDate_ = nullptr;
  QToolButton* groups_ = nullptr;
  std::vector<bool> enabledBeforeRun_;
};

}  // namespace lodexa
