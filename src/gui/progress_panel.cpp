/*
 * Keeps a small box hidden over its parent until an operation has lasted long enough to show it.
 * Start resets the texts and the clock, each Report refreshes them and may reveal the box, and
 * Finish disarms it, so a late Report changes nothing.
 */
#include "progress_panel.h"

#include <QVBoxLayout>

namespace lodexa {

TProgressPanel::TProgressPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("ProgressPanel");
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  auto* l = new QVBoxLayout(this);
  caption_ = new QLabel(this);
  QFont f = caption_->font();
  f.setBold(true);
  caption_->setFont(f);
  status_ = new QLabel(this);
  status_->setMinimumWidth(320);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("bCancelAction");
  l->addWidget(caption_);
  l->addWidget(status_);
  l->addWidget(bar_);
  l->addWidget(cancel_, 0, Qt::AlignRight);
  connect(cancel_, &QPushButton::clicked, this, &TProgressPanel::CancelRequested);
  hide();
}

void TProgressPanel::Start(const QString& caption, double delaySeconds) {
  caption_->setText(caption);
  status_->clear();
  bar_->setValue(0);
  delay_ = delaySeconds;
  active_ = true;
  started_.start();
  if (delaySeconds <= 0) ShowNow();
}

void TProgressPanel::ShowNow() {
  adjustSize();
  // Centring uses the panel's own size, so adjustSize has to run first.
  if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
  show();
  raise();
}

void TProgressPanel::Report(const QString& status, qint64 i, qint64 n) {
  if (!active_) return;
  status_->setText(status);
  // The double division keeps the fraction until the end: item 3 of 8 gives 37.5, cut to 37.
  bar_->setValue(n > 0 ? int(double(i) / double(n) * 100.0) : 0);
  // No timer reveals the panel: with a delay of 0.5 it waits for the first report at 500 ms or
  // later.
  if (isHidden() && started_.elapsed() >= qint64(delay_ * 1000)) ShowNow();
  update();
}

void TProgressPanel::Finish() {
  active_ = false;
  hide();
}

}  // namespace lodexa
