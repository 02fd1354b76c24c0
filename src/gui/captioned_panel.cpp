/*
 * Builds a hidden frame with a bold caption and a close button above an empty body layout for the
 * caller to fill, and sizes and centres it when it is shown.
 */
#include "captioned_panel.h"

#include <QHBoxLayout>

namespace lodexa {

TCaptionedPanel::TCaptionedPanel(const QString& caption, QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 4, 6, 6);
  auto* bar = new QHBoxLayout;
  caption_ = new QLabel(caption, this);
  QFont f = caption_->font();
  f.setBold(true);
  caption_->setFont(f);
  auto* close = new QToolButton(this);
  close->setObjectName("bClosePanel");
  close->setText(QString::fromUtf8("\xC3\x97"));
  close->setAutoRaise(true);
  close->setAccessibleName("Close");
  close->setToolTip("Close");
  bar->addWidget(caption_, 1);
  bar->addWidget(close);
  outer->addLayout(bar);
  body_ = new QVBoxLayout;
  outer->addLayout(body_, 1);
  // The panel is hidden before Closed is emitted, so a receiver can refuse the closing by showing
  // it again.
  connect(close, &QToolButton::clicked, this, [this] {
    hide();
    emit Closed();
  });
  hide();
}

void TCaptionedPanel::ShowCentered() {
  adjustSize();
  // The size must be settled first, since the position is computed from it.
  if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
  show();
  raise();
}

}  // namespace lodexa
