// The "Live Update" window: asks the feed for the latest version (or shows the answer the background
// check found), compares it with the running version, downloads the package into the cache folder
// with progress, checks its SHA-256 before anything uses it, and then offers it to the desktop's
// package installer or shows it in its folder. The program never runs the download itself.
#pragma once

#include <QDialog>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "app/update_check.h"
#include "gui/help/feed_client.h"

class QFile;
class QLabel;
class QNetworkAccessManager;

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace lodexa {

class IDesktopServices;
class IPrompter;

struct TUpdateWindowOptions {
  std::string FeedUrl;       // empty: nothing is contacted
  std::string LocalVersion;  // "x.y.z build:N" of the running program
  TFeedTiming Timing;        // also the download's time-out
  std::string DownloadFolder;
  std::string MarkerPath;
  // The feed of UpdateFeedUrl(), this program's version, the cache's "updates" folder and the
  // marker in the settings folder.
  static TUpdateWindowOptions Defaults();
};

class TUpdateWindow : public QDialog {
  Q_OBJECT
 public:
  TUpdateWindow(IPrompter& prompter, IDesktopServices& desktop, TUpdateWindowOptions options,
                QWidget* parent = nullptr);
  ~TUpdateWindow() override;

  // Help, "Check for Updates...": asks the feed and shows what it says.
  void StartCheck();
  // The answer the background check received.
  void ShowAnswer(const TUpdateInfo& info);
  // "Download": refused without a web address or a SHA-256 from the feed.
  void StartDownload();
  // After a verified download: the desktop's package installer (packages only), or the file
  // shown in its folder. The file is checked again first; a file changed since is deleted.
  void InstallDownload();
  void ShowDownloadInFolder();

  TUpdateOutcome Outcome() const;
  const TUpdateInfo& Info() const { return info_; }
  bool Downloading() const { return download_ != nullptr; }
  // The verified download; empty before (and after a refused one).
  const std::string& DownloadedFile() const { return downloaded_; }
  // Opens a web address in the browser ("If you have problems downloading click here");
  // replaceable for tests.
  std::function<bool(const QUrl&)> OpenUrl;

 signals:
  void CheckFinished();
  void DownloadFinished(bool verified);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ShowOutcome();
  void SetStatus(const std::string& text, const char* color = nullptr);
  // Asks before a running download is given up; true when the window may close.
  bool MayClose();
  void CancelDownload();
  void DownloadEnded();
  bool Verified(const std::string& path);

  IPrompter& prompter_;
  IDesktopServices& desktop_;
  TUpdateWindowOptions options_;
  std::unique_ptr<TFeedClient> client_;
  TUpdateOutcome outcome_ = TUpdateOutcome::Checking;
  TUpdateInfo info_;
  QNetworkAccessManager* net_ = nullptr;
  QPointer<QNetworkReply> download_;
  std::unique_ptr<QFile> file_;
  std::string downloadPath_, downloaded_;
  bool downloadTimedOut_ = false, downloadCancelled_ = false, downloadOverrun_ = false;

  QLabel* localVersion_;
  QLabel* latestVersion_;
  QLabel* url_;
  QLabel* status_;
  QPlainTextEdit* notes_;
  QPushButton* downloadButton_;
  QLabel* problems_;
  QProgressBar* progress_;
  QLabel* progressText_;
  QPushButton* install_;
  QPushButton* showInFolder_;
  QPushButton* close_;
};

}  // namespace lodexa
