// A captioned pop-up panel: a frame with a caption bar and a close button, shown centred over the
// window (the Messages panel and the other overlay panels).
#pragma once

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace lodexa {

class TCaptionedPanel : public QFrame {
  Q_OBJECT
 public:
  TCaptionedPanel(const QString& caption, QWidget* parent);
  QString Caption() const { return caption_->text(); }
  void SetCaption(const QString& caption) { caption_->setText(caption); }
  QVBoxLayout* Body() const { return body_; }
  // Shows the panel in front, centred in its parent.
  void ShowCentered();

 signals:
  void Closed();

 private:
  QLabel* caption_;
  QVBoxLayout* body_;
};

}  // namespace lodexa
