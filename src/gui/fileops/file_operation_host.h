// The file-operation panel (panelFileOperation): one captioned pop-up of the window whose pages
// (pcFileOperation) belong to the features that add them — the criteria and path editors, the
// catalog's orphan list, later the file operations. One page is shown at a time, centred in
// front; closing the panel gives the focus back to the control that had it (or to a control the
// page names), else to the results list.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QStackedWidget;
class QWidget;

namespace lodexa {

class TCaptionedPanel;

class TFileOperationHost : public QObject {
  Q_OBJECT
 public:
  explicit TFileOperationHost(QWidget* window);

  // Adds a page (it becomes a child of the panel).
  void AddPage(QWidget* page);
  // Shows `page` with `caption`, centred in front.
  void ShowPage(QWidget* page, const QString& caption);
  void Close();
  bool IsOpen() const;
  QWidget* CurrentPage() const;
  // The control that gets the focus when the panel closes (by default the one that had it when
  // the panel opened).
  void SetFocusOnClose(QWidget* w) { focusBack_ = w; }
  // Where the focus goes when nothing else is named (the results list).
  void SetDefaultFocus(QWidget* w) { defaultFocus_ = w; }
  TCaptionedPanel* Panel() const { return panel_; }

 signals:
  void Closed();

 private:
  TCaptionedPanel* panel_;
  QStackedWidget* pages_;
  QPointer<QWidget> focusBack_;
  QPointer<QWidget> defaultFocus_;
};

}  // namespace lodexa
