/*
 * Fills the Help menu and opens the windows behind it, reusing one that is still open. The menu
 * command and the delayed background check share OpenUpdateWindow; the first lets the window run
 * its own check, the second passes in the answer it already has. The feed address is read through
 * FeedUrl each time an update window or a background check is made.
 */
#include "gui/help/help_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "app/update_check.h"
#include "gui/help/about_dialog.h"
#include "gui/help/feed_client.h"
#include "widget_helpers.h"

namespace lodexa {

THelpMenu::THelpMenu(IPrompter& prompter, IDesktopServices& desktop, QWidget* window)
    : QObject(window), prompter_(prompter), desktop_(desktop), window_(window) {
  setObjectName("HelpMenu");
  Options = TUpdateWindowOptions::Defaults();
  FeedUrl = [] { return UpdateFeedUrl(); };
}

THelpMenu::~THelpMenu() {
  // background_ is null until the delay of StartBackgroundCheck has run out.
  if (background_) background_->Stop();
}

TAboutDialog* THelpMenu::About() const { return about_; }

QMenu* THelpMenu::AddTo(QMenuBar* bar) {
  QMenu* help = Named(bar->addMenu("&Help"), "menuHelp");
  Named(help->addAction("Check for Updates...", this, &THelpMenu::CheckForUpdates), "ActionCheckForUpdates");
  help->addSeparator();
  Named(help->addAction("About", this, &THelpMenu::ShowAbout), "ActionAbout");
  return help;
}

TUpdateWindow* THelpMenu::OpenUpdateWindow() {
  if (!update_) {
    // Works on a copy, so the address is put in without changing Options.
    TUpdateWindowOptions options = Options;
    options.FeedUrl = FeedUrl ? FeedUrl() : "";
    update_ = new TUpdateWindow(prompter_, desktop_, options, window_);
    update_->setAttribute(Qt::WA_DeleteOnClose);
  }
  update_->show();
  update_->raise();
  update_->activateWindow();
  return update_;
}

void THelpMenu::CheckForUpdates() {
  TUpdateWindow* w = OpenUpdateWindow();
  // A download in progress or a verified one stays as it is.
  if (!w->Downloading() && w->DownloadedFile().empty()) w->StartCheck();
}

void THelpMenu::ShowAbout() {
  if (!about_) {
    about_ = new TAboutDialog(window_);
    about_->setAttribute(Qt::WA_DeleteOnClose);
  }
  about_->show();
  about_->raise();
}

void THelpMenu::StartBackgroundCheck(int delayMs) {
  // With `this` as context the call is dropped if the menu object goes away during the delay.
  QTimer::singleShot(delayMs, this, [this] {
    background_ = std::make_unique<TFeedClient>(FeedUrl ? FeedUrl() : "", Options.LocalVersion, BackgroundTiming);
    connect(background_.get(), &TFeedClient::Finished, this, [this] {
      const TUpdateCheck& check = background_->Check();
      // Shown only for a newer version, and never over a Live Update window already open.
      if (check.Outcome() == TUpdateOutcome::Newer && !update_) OpenUpdateWindow()->ShowAnswer(check.Info());
      emit BackgroundCheckFinished();
    });
    // Started only after the connection above is made, so Finished cannot be missed.
    background_->Start();
  });
}

}  // namespace lodexa
