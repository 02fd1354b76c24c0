// The progress pop-up for long operations of the window: a caption, a status line, a bar from 0
// to 100 and "Cancel". With a delay it appears only when a report arrives after the delay.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lodexa {

class TProgressPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TProgressPanel(QWidget* parent);
  void Start(const QString& caption, double delaySeconds);
  void SetCaption(const QString& caption) { caption_->setText(caption); }
  // Status text and item i of n (the bar shows i / n x 100, 0 when n is 0).
  void Report(const QString& status, qint64 i, qint64 n);
  void Finish();
  bool Active() const { return active_; }
  QString Caption() const { return caption_->text(); }
  QString Status() const { return status_->text(); }

 signals:
  // "Cancel" was pressed.
  void CancelRequested();

 private:
  void ShowNow();

  QLabel* caption_;
  QLabel* status_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  QElapsedTimer started_;
  double delay_ = 0;
  bool active_ = false;
};

}  // namespace lodexa
