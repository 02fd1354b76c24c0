#include "gui/help/update_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

#include "app/desktop_services.h"
#include "app/prompter.h"
#include "byte_text.h"
#include "catalog/database_file.h"
#include "platform/folders.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {
QString Shown(const std::string& text) { return BytesToQString(text).replace("\r\n", "\n"); }
}  // namespace

TUpdateWindowOptions TUpdateWindowOptions::Defaults() {
  TUpdateWindowOptions o;
  o.FeedUrl = UpdateFeedUrl();
  o.LocalVersion = LodexaVersionText();
  o.DownloadFolder = CacheFolder() + "/updates";
  o.MarkerPath = UpdateMarkerPath();
  return o;
}

TUpdateWindow::TUpdateWindow(IPrompter& prompter, IDesktopServices& desktop, TUpdateWindowOptions options,
                             QWidget* parent)
    : QDialog(parent), prompter_(prompter), desktop_(desktop), options_(std::move(options)) {
  setObjectName("LiveUpdate");
  setWindowTitle(kUpdateWindowTitle);
  setAccessibleName(kUpdateWindowCaption);
  OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  net_ = new QNetworkAccessManager(this);

  auto* v = new QVBoxLayout(this);
  auto* caption = new QLabel(QString("<b>%1</b>").arg(kUpdateWindowCaption), this);
  v->addWidget(caption);
  auto* grid = new QGridLayout;
  localVersion_ = Named(new QLabel(Shown(options_.LocalVersion), this), "lblLocalVersion");
  latestVersion_ = Named(new QLabel(this), "lblLatestVersion");
  url_ = Named(new QLabel(this), "lblUrl");
  url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(FieldLabel("your version:", localVersion_, this), 0, 0);
  grid->addWidget(localVersion_, 0, 1);
  grid->addWidget(FieldLabel("latest version:", latestVersion_, this), 1, 0);
  grid->addWidget(latestVersion_, 1, 1);
  grid->addWidget(FieldLabel("url:", url_, this), 2, 0);
  grid->addWidget(url_, 2, 1);
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);

  status_ = Named(new QLabel(this), "lblStatus");
  status_->setWordWrap(true);
  v->addWidget(status_);
  notes_ = Named(new QPlainTextEdit(this), "memoReleaseNotes");
  notes_->setReadOnly(true);
  notes_->setVisible(false);
  v->addWidget(notes_);

  auto* downloadRow = new QHBoxLayout;
  downloadButton_ = Named(new QPushButton("Download", this), "bDownload");
  downloadButton_->setVisible(false);
  problems_ = LinkLabel(kUpdateProblemsLink, "lnkDownloadProblems", this);
  problems_->setVisible(false);
  downloadRow->addWidget(downloadButton_);
  downloadRow->addWidget(problems_, 1);
  v->addLayout(downloadRow);

  progress_ = Named(new QProgressBar(this), "pbDownload");
  progress_->setRange(0, 100);
  progress_->setVisible(false);
  progressText_ = Named(new QLabel(this), "lblDownloadProgress");
  progressText_->setVisible(false);
  v->addWidget(progress_);
  v->addWidget(progressText_);

  auto* buttons = new QHBoxLayout;
  install_ = Named(new QPushButton("Install", this), "bInstall");
  install_->setVisible(false);
  showInFolder_ = Named(new QPushButton("Show in folder", this), "bShowInFolder");
  showInFolder_->setVisible(false);
  close_ = Named(new QPushButton("Close", this), "bClose");
  buttons->addStretch(1);
  buttons->addWidget(install_);
  buttons->addWidget(showInFolder_);
  buttons->addWidget(close_);
  v->addLayout(buttons);

  connect(downloadButton_, &QPushButton::clicked, this, &TUpdateWindow::StartDownload);
  connect(problems_, &QLabel::linkActivated, this, [this] {
    if (IsWebUrl(info_.Url)) OpenUrl(QUrl(QString::fromStdString(info_.Url)));
  });
  connect(install_, &QPushButton::clicked, this, &TUpdateWindow::InstallDownload);
  connect(showInFolder_, &QPushButton::clicked, this, &TUpdateWindow::ShowDownloadInFolder);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  resize(480, 260);
}

TUpdateWindow::~TUpdateWindow() {
  if (client_) client_->Stop();
  if (download_) {
    downloadCancelled_ = true;
    download_->abort();
  }
}

TUpdateOutcome TUpdateWindow::Outcome() const { return outcome_; }

void TUpdateWindow::SetStatus(const std::string& text, const char* color) {
  status_->setText(Shown(text));
  status_->setStyleSheet(color ? QString("color: %1").arg(color) : QString());
}

void TUpdateWindow::StartCheck() {
  if (client_) client_->Stop();
  outcome_ = TUpdateOutcome::Checking;
  SetStatus(kUpdateChecking);
  client_ = std::make_unique<TFeedClient>(options_.FeedUrl, options_.LocalVersion, options_.Timing);
  connect(client_.get(), &TFeedClient::Finished, this, [this] {
    outcome_ = client_->Check().Outcome();
    info_ = client_->Check().Info();
    if (outcome_ == TUpdateOutcome::Failed) {
      // No answer that reads: the message, and the window goes.
      prompter_.ShowMessage(client_->Check().StatusText());
      SetStatus(client_->Check().StatusText(), "red");
      emit CheckFinished();
      close();
      return;
    }
    if (outcome_ == TUpdateOutcome::NotConfigured)
      SetStatus(client_->Check().StatusText(), "red");
    else
      ShowOutcome();
    emit CheckFinished();
  });
  client_->Start();
}

void TUpdateWindow::ShowAnswer(const TUpdateInfo& info) {
  TUpdateCheck check(options_.FeedUrl, options_.LocalVersion);
  check.TakeAnswer(info);
  outcome_ = check.Outcome();
  info_ = info;
  ShowOutcome();
}

void TUpdateWindow::ShowOutcome() {
  latestVersion_->setText(Shown(UpdateVersionLine(info_)));
  url_->setText(Shown(info_.Url));
  notes_->setPlainText(Shown(info_.ReleaseNotes));
  notes_->setVisible(!info_.ReleaseNotes.empty());
  if (!info_.ReleaseNotes.empty()) {
    // The box grows with the notes, 17 pixels a line, up to 120 pixels.
    const int lines = static_cast<int>(std::count(info_.ReleaseNotes.begin(), info_.ReleaseNotes.end(), '\n')) + 1;
    notes_->setFixedHeight(std::min(120, 17 * lines + 2 * notes_->frameWidth() + 8));
  }
  const bool newer = outcome_ == TUpdateOutcome::Newer;
  switch (outcome_) {
    case TUpdateOutcome::PreRelease:
      SetStatus(kUpdatePreRelease, "blue");
      break;
    case TUpdateOutcome::Latest:
      SetStatus(kUpdateLatest, "green");
      break;
    case TUpdateOutcome::Newer:
      SetStatus(kUpdateNewer, "red");
      break;
    default:
      break;
  }
  downloadButton_->setVisible(newer);
  downloadButton_->setEnabled(newer);
  problems_->setVisible(newer && IsWebUrl(info_.Url));
}

void TUpdateWindow::StartDownload() {
  if (Downloading() || outcome_ != TUpdateOutcome::Newer) return;
  const std::string name = UpdateFileNameOf(info_.Url);
  if (!IsWebUrl(info_.Url) || name.empty()) {
    prompter_.ShowMessage(kUpdateNoDownloadUrl);
    return;
  }
  if (info_.Sha256.empty()) {
    prompter_.ShowMessage(kUpdateNoChecksum);
    return;
  }
  ForceDirectories(options_.DownloadFolder, 0700);
  downloadPath_ = options_.DownloadFolder + "/" + name;
  downloaded_.clear();
  install_->setVisible(false);
  showInFolder_->setVisible(false);
  // The marker first: whatever becomes of the download, the next start removes it.
  WriteUpdateMarker(options_.MarkerPath, downloadPath_);
  file_ = std::make_unique<QFile>(BytesToQString(downloadPath_));
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    prompter_.ShowMessage("Could not create file: " + downloadPath_);
    file_.reset();
    return;
  }
  file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  downloadTimedOut_ = downloadCancelled_ = downloadOverrun_ = false;

  QNetworkRequest request(QUrl(QString::fromStdString(info_.Url)));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Lodexa/" LODEXA_VERSION));
  download_ = net_->get(request);
  QNetworkReply* reply = download_;
  AbortWhenSilent(reply, options_.Timing.TimeoutMs, [this] { downloadTimedOut_ = true; });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    file_->write(reply->readAll());
    // More than the feed announced: not the file it describes.
    if (info_.Size > 0 && file_->size() > info_.Size && !downloadOverrun_) {
      downloadOverrun_ = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    const int64_t expected = info_.Size > 0 ? info_.Size : total;
    progressText_->setText(QString::fromStdString(DownloadProgressText(received, expected)));
    progress_->setValue(DownloadPercent(received, expected));
  });
  connect(reply, &QNetworkReply::finished, this, &TUpdateWindow::DownloadEnded);
  downloadButton_->setEnabled(false);
  progress_->setValue(0);
  progress_->setVisible(true);
  progressText_->setText(QString::fromStdString(DownloadProgressText(0, info_.Size)));
  progressText_->setVisible(true);
}

void TUpdateWindow::DownloadEnded() {
  QNetworkReply* reply = download_;
  download_ = nullptr;
  if (!reply) return;
  reply->deleteLater();
  bool ok = reply->error() == QNetworkReply::NoError && !downloadOverrun_;
  if (ok) file_->write(reply->readAll());
  ok = ok && file_->error() == QFileDevice::NoError;
  const std::string writeError = file_->errorString().toStdString();
  file_->close();
  file_.reset();
  if (downloadCancelled_) {
    ::unlink(downloadPath_.c_str());
    emit DownloadFinished(false);
    return;
  }
  downloadButton_->setEnabled(true);
  if (!ok) {
    ::unlink(downloadPath_.c_str());
    std::string error;
    if (downloadOverrun_)
      error = "the download is larger than the size the update server gives";
    else if (reply->error() != QNetworkReply::NoError)
      error = ReplyErrorText(reply, downloadTimedOut_, options_.Timing.TimeoutMs);
    else
      error = writeError;
    SetStatus("error: " + error, "red");
    emit DownloadFinished(false);
    return;
  }
  if (VerifyUpdateDownload(downloadPath_, info_.Sha256) != TVerifyResult::Ok) {
    prompter_.ShowMessage(kUpdateChecksumMismatch);
    SetStatus(kUpdateChecksumMismatch, "red");
    emit DownloadFinished(false);
    return;
  }
  downloaded_ = downloadPath_;
  progress_->setValue(100);
  SetStatus(kUpdateDownloaded);
  downloadButton_->setVisible(false);
  install_->setVisible(IsPackageFileName(downloaded_));
  showInFolder_->setVisible(true);
  emit DownloadFinished(true);
}

bool TUpdateWindow::Verified(const std::string& path) {
  if (!path.empty() && VerifyUpdateDownload(path, info_.Sha256) == TVerifyResult::Ok) return true;
  downloaded_.clear();
  install_->setVisible(false);
  showInFolder_->setVisible(false);
  downloadButton_->setVisible(outcome_ == TUpdateOutcome::Newer);
  prompter_.ShowMessage(kUpdateChecksumMismatch);
  SetStatus(kUpdateChecksumMismatch, "red");
  return false;
}

void TUpdateWindow::InstallDownload() {
  if (downloaded_.empty() || !IsPackageFileName(downloaded_) || !Verified(downloaded_)) return;
  // The desktop's handler of the package type (its package installer) takes it from here.
  desktop_.OpenWithAssociatedProgram(downloaded_);
  close();
}

void TUpdateWindow::ShowDownloadInFolder() {
  if (downloaded_.empty() || !Verified(downloaded_)) return;
  desktop_.ShowItems({downloaded_});
}

bool TUpdateWindow::MayClose() {
  if (!Downloading()) return true;
  if (prompter_.Ask(kUpdateCancelDownload, TPromptButtons::YesNo) != TPromptAnswer::Yes) return false;
  CancelDownload();
  return true;
}

void TUpdateWindow::CancelDownload() {
  if (!download_) return;
  downloadCancelled_ = true;
  download_->abort();
}

void TUpdateWindow::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  if (client_) client_->Stop();
  event->accept();
}

void TUpdateWindow::reject() {
  if (!MayClose()) return;
  if (client_) client_->Stop();
  QDialog::reject();
}

}  // namespace lodexa
