// The "Your search has finished" notice of a run that ended while the application was not in
// front: a tray message where the desktop has a tray, else a small frame at the bottom right of
// the window. A click on it (or activating the application a little later) hides it and brings
// the window to the front.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class QFrame;
class QMainWindow;
class QSystemTrayIcon;

namespace lodexa {

class TFinishedNotice : public QObject {
  Q_OBJECT
 public:
  explicit TFinishedNotice(QMainWindow* window);

  // A run ended: the notice is shown unless the application is in front.
  void RunEnded(bool applicationInFront);
  void Hide();
  // The notice was shown for the last run.
  bool Shown() const { return shown_; }
  // Keeps the in-window notice in its corner when the window is resized.
  void Place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BringWindowToFront();

  QMainWindow* window_;
  QFrame* frame_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QElapsedTimer shownAt_;
  bool shown_ = false;
};

}  // namespace lodexa
