/*
 * One pop-up serves several feature pages. ShowPage adds and raises a page, while Close and the
 * panel's own Closed signal both end in the constructor's handler, which restores the focus and
 * then emits Closed.
 */
#include "gui/fileops/file_operation_host.h"

#include <QApplication>
#include <QStackedWidget>

#include "captioned_panel.h"
#include "widget_helpers.h"

namespace lodexa {

TFileOperationHost::TFileOperationHost(QWidget* window) : QObject(window) {
  panel_ = Named(new TCaptionedPanel("", window), "panelFileOperation");
  pages_ = Named(new QStackedWidget(panel_), "pcFileOperation");
  panel_->Body()->addWidget(pages_, 1);
  panel_->hide();
  connect(panel_, &TCaptionedPanel::Closed, this, [this] {
    QWidget* back = focusBack_ ? focusBack_.data() : defaultFocus_.data();
    focusBack_ = nullptr;
    if (back) back->setFocus();
    emit Closed();
  });
}

void TFileOperationHost::AddPage(QWidget* page) {
  if (pages_->indexOf(page) < 0) pages_->addWidget(page);
}

void TFileOperationHost::ShowPage(QWidget* page, const QString& caption) {
  AddPage(page);
  pages_->setCurrentWidget(page);
  panel_->SetCaption(caption);
  // The focus is recorded only when the panel opens from hidden. Switching pages while it is up
  // keeps the first control. A SetFocusOnClose made before opening is overwritten here.
  if (!panel_->isVisible()) focusBack_ = QApplication::focusWidget();
  panel_->adjustSize();
  panel_->ShowCentered();
}

void TFileOperationHost::Close() {
  if (!panel_->isVisible()) return;
  panel_->hide();
  emit panel_->Closed();
}

bool TFileOperationHost::IsOpen() const { return panel_->isVisible(); }

QWidget* TFileOperationHost::CurrentPage() const { return pages_->currentWidget(); }

}  // namespace lodexa
