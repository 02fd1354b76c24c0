// The Help menu: "Check for Updates..." (the Live Update window, whatever the feed answers),
// "About", and the quiet check a few seconds after start that opens the Live Update window only
// when the feed names a newer version.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "gui/help/update_window.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace lodexa {

class IDesktopServices;
class IPrompter;
class TAboutDialog;
class TFeedClient;

class THelpMenu : public QObject {
  Q_OBJECT
 public:
  THelpMenu(IPrompter& prompter, IDesktopServices& desktop, QWidget* window);
  ~THelpMenu() override;
  // "&Help" at the end of the menu bar.
  QMenu* AddTo(QMenuBar* bar);

  void CheckForUpdates();
  void ShowAbout();
  // After `delayMs` (5 s at start) one check with two attempts 2 s apart; nothing happens when no
  // feed is configured, when the check fails or when the running version is the latest. Stops
  // with the window.
  void StartBackgroundCheck(int delayMs = 5000);

  // What the windows it opens use; their feed is FeedUrl's answer at the time of each check.
  TUpdateWindowOptions Options;
  std::function<std::string()> FeedUrl;
  // The background check's attempts and their timing.
  TFeedTiming BackgroundTiming{2, 2000, 15000};
  // The open Live Update window or about box, if any.
  TUpdateWindow* UpdateWindow() const { return update_; }
  TAboutDialog* About() const;

 signals:
  // The background check has ended (whatever it found).
  void BackgroundCheckFinished();

 private:
  TUpdateWindow* OpenUpdateWindow();

  IPrompter& prompter_;
  IDesktopServices& desktop_;
  QWidget* window_;
  QPointer<TUpdateWindow> update_;
  QPointer<TAboutDialog> about_;
  std::unique_ptr<TFeedClient> background_;
};

}  // namespace lodexa
