// The "Open catalog database " dialog: the database files of the known folders, newest first,
// with a filter, a file field, Del to delete a file and Enter or a double click to open one.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QTreeWidget;

namespace lodexa {

class TCatalogCommands;

class TOpenCatalogDialog : public QDialog {
  Q_OBJECT
 public:
  TOpenCatalogDialog(TCatalogCommands& commands, QWidget* parent);
  // The chosen file after the dialog was accepted.
  const std::string& FileName() const { return fileName_; }
  // Lists the files again for the filter field.
  void Relist();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TryAccept();
  void DeleteCurrent();

  TCatalogCommands& commands_;
  QLineEdit* filter_;
  QTreeWidget* list_;
  QLineEdit* file_;
  std::string fileName_;
};

}  // namespace lodexa
