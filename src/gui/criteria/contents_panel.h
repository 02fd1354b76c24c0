// The contents criteria (panelSearchReplace): "File contents:" with its toggles (regular
// expression, case sensitive, whole words), the "Replace with..." bar with its template panel
// (Ctrl+Shift+D), and the rows that other panels lend it: the results filter and the preview
// toggles. Replace runs here, over the selected files (or the whole view).
#pragma once

#include <QObject>
#include <string>

#include "gui/state_store.h"

class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace lodexa {

struct TWindowContext;

struct TContentsCriteria {
  std::string Text;
  bool Regex = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
};

class TContentsPanel : public QObject {
  Q_OBJECT
 public:
  TContentsPanel(TWindowContext& ctx, QWidget* window);

  QFrame* Widget() const { return panelSearchReplace; }
  // Rows owned by other panels, placed below the contents fields.
  void AddRow(QWidget* row);

  TContentsCriteria Criteria() const;
  QString Text() const;
  // The contents text and its regular-expression toggle (a catalog's stored criteria).
  void SetTextAndRegex(const QString& text, bool regex);
  // Ctrl+Shift+Backspace: the regular expression and case toggles off; the text emptied unless the
  // field has the focus.
  void ClearFilters();
  // Ctrl+4.
  void FocusContents();

  bool ReplaceRunning() const { return replaceRunning_; }
  // The replace link and the bar's count of files ("<in N files>").
  void UpdateReplaceBar();
  void ReplaceInSelectedFiles();
  void ToggleReplaceTemplatePanel();

  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);

 signals:
  // Enter in the contents field.
  void RunRequested();
  // The text or a toggle changed (the preview is built again).
  void CriteriaChanged();
  // A replacement ended: marks and texts of the results may have changed.
  void ReplaceFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildReplaceBar(QVBoxLayout* v);
  void ApplyReplaceTemplateFields();

  TWindowContext& ctx_;
  bool replaceRunning_ = false;
  QFrame* panelSearchReplace = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLineEdit* edFileContents = nullptr;
  QCheckBox* cbFileContents_regexpr = nullptr;
  QCheckBox* cbCaseSensitive = nullptr;
  QCheckBox* cbWholeWords = nullptr;
  QLabel* HTLabelx_ReplaceWith = nullptr;
  QFrame* panelReplace = nullptr;
  QLineEdit* edReplaceWith = nullptr;
  QLabel* labelReplaceCount = nullptr;
  QPushButton* bReplace = nullptr;
  QPushButton* bCloseReplace = nullptr;
  QFrame* panelReplaceTemplate = nullptr;
  QLineEdit* edTemplateFind = nullptr;
  QLineEdit* edTemplateReplace = nullptr;
  QLineEdit* edTemplateValue = nullptr;
  QLineEdit* edTemplateSubValue = nullptr;
};

}  // namespace lodexa
