// The criteria and path editors of the Filename and Directory fields: pages of the file-operation
// panel that show a field's items one per line ("Define search criteria", "Define search paths");
// OK or Ctrl+Enter joins the lines back into the field that opened the editor, Esc closes without
// change. Also the dialog "Select volumes / directories" for a Directory field and for the path
// editor's "Add directory or snapshot".
#pragma once

#include <QObject>
#include <QPointer>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace lodexa {

class TFileOperationHost;
struct TWindowContext;

class TFieldEditors : public QObject {
  Q_OBJECT
 public:
  // `window` parents the dialogs.
  TFieldEditors(TWindowContext& ctx, TFileOperationHost& host, QWidget* window, QObject* parent);

  void OpenCriteriaEditor(QLineEdit* field);
  void OpenPathEditor(QLineEdit* field);
  // OK (or Ctrl+Enter) of the editor shown.
  void Accept();
  // "Add directory or snapshot" of the path editor.
  void AddPathToEditor();
  // "Create group from listed paths": asks for a name and stores the editor's lines as a group.
  void CreateGroupFromEditor();
  // "Select volumes": the dialog's choice replaces the text of `field`.
  void SelectVolumesInto(QLineEdit* field);
  // The joining rule: the trimmed non-empty lines joined with "| "; with no ";" in the result every
  // "|" becomes ";"; trimmed.
  static std::string JoinEditorLines(const std::string& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Open(QLineEdit* field, QWidget* page, QPlainTextEdit* editor, const QString& caption);
  // The dialog; false when it was cancelled or left the path empty.
  bool RunSelectVolumesDialog(std::string& path);

  TWindowContext& ctx_;
  TFileOperationHost& host_;
  QWidget* window_;
  QPointer<QLineEdit> field_;  // the field the open editor writes back to
  QWidget* criteriaPage_ = nullptr;
  QWidget* pathsPage_ = nullptr;
  QPlainTextEdit* criteriaEditor_ = nullptr;
  QPlainTextEdit* pathsEditor_ = nullptr;
};

}  // namespace lodexa
