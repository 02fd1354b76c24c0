/*
 * Tells the user that a run has ended, by a tray message or by a frame inside the window. The
 * constructor picks the means once: tray_ stays null where the desktop can't show messages, and
 * RunEnded and Hide go by that. RunEnded puts the notice up and starts the clock shownAt_; a
 * click, or a later activation of the application, takes it down through Hide.
 */
#include "gui/status/finished_notice.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>

namespace lodexa {

TFinishedNotice::TFinishedNotice(QMainWindow* window) : QObject(window), window_(window) {
  frame_ = new QFrame(window);
  frame_->setObjectName("FinishedNotice");
  frame_->setFrameShape(QFrame::StyledPanel);
  frame_->setAutoFillBackground(true);
  frame_->setCursor(Qt::PointingHandCursor);
  auto* h = new QHBoxLayout(frame_);
  auto* icon = new QLabel(frame_);
  icon->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  h->addWidget(icon);
  h->addWidget(new QLabel("<b>Lodexa search</b><br>Your search has finished", frame_));
  frame_->installEventFilter(this);
  frame_->hide();

  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    const QIcon icon = window->windowIcon().isNull() ? QIcon::fromTheme("system-search") : window->windowIcon();
    tray_ = new QSystemTrayIcon(icon, this);
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
      Hide();
      BringWindowToFront();
    });
  }
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
    // The notice goes when the application is activated a little after it was shown.
    if (st == Qt::ApplicationActive && shown_ && shownAt_.isValid() && shownAt_.elapsed() > 500) Hide();
  });
}

// shown_ is set afresh for each run and Hide leaves it alone, so Shown() still answers true after
// the notice was dismissed.
void TFinishedNotice::RunEnded(bool applicationInFront) {
  shown_ = false;
  if (applicationInFront) return;
  shown_ = true;
  shownAt_.start();
  if (tray_) {
    // The icon has to be visible first, since Qt drops a message sent through a hidden tray icon.
    tray_->show();
    tray_->showMessage("Lodexa search", "Your search has finished", QSystemTrayIcon::Information,
                       24 * 3600 * 1000);
    return;
  }
  // show() comes before Place, which does nothing for a frame that isn't visible.
  frame_->show();
  Place();
  frame_->raise();
}

void TFinishedNotice::Hide() {
  frame_->hide();
  if (tray_) tray_->hide();
}

void TFinishedNotice::Place() {
  if (!frame_->isVisible()) return;
  frame_->adjustSize();
  const int bar = window_->statusBar() ? window_->statusBar()->height() : 0;
  // With an 800 x 600 window, a 240 x 50 frame and a 22 pixel status bar: x = 800 - 240 - 12 =
  // 548, y = 600 - 50 - 22 - 12 = 516.
  frame_->move(window_->width() - frame_->width() - 12, window_->height() - frame_->height() - bar - 12);
}

void TFinishedNotice::BringWindowToFront() {
  window_->raise();
  window_->activateWindow();
}

bool TFinishedNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frame_ && event->type() == QEvent::MouseButtonPress) {
    Hide();
    BringWindowToFront();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace lodexa
