/*
 * Performs HTTP GETs into memory with a silence limit and a size limit, and repeats them for an
 * update check. Start sends an attempt; its answer goes to check_.AttemptFinished, which decides
 * between another attempt after the retry delay and the Finished signal. Both limits work by
 * setting a shared flag and aborting the reply, so there is one ending, the reply's finished
 * handler. stopped_ keeps the client's callback and the deferred signal quiet after Stop.
 */
#include "gui/help/feed_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace lodexa {

void AbortWhenSilent(QNetworkReply* reply, int timeoutMs, std::function<void()> onTimeout) {
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  timer->setInterval(timeoutMs);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, onTimeout] {
    if (!reply->isRunning()) return;
    // Runs before abort, which makes the reply emit finished at once: the handler there must
    // already find the time-out noted.
    onTimeout();
    reply->abort();
  });
  // Each piece of progress restarts the countdown, so the limit is on silence and not on total
  // time.
  QObject::connect(reply, &QNetworkReply::downloadProgress, timer, [timer] { timer->start(); });
  QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
  timer->start();
}

std::string ReplyErrorText(QNetworkReply* reply, bool timedOut, int timeoutMs) {
  // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2.
  if (timedOut)
    return "the server did not answer within " + std::to_string((timeoutMs + 999) / 1000) + " s";
  return reply->errorString().toStdString();
}

QNetworkReply* GetText(QNetworkAccessManager& net, const std::string& url, int timeoutMs, qint64 limit,
                       QObject* context, std::function<void(bool ok, const std::string& bodyOrError)> done) {
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Lodexa/" LODEXA_VERSION));
  QNetworkReply* reply = net.get(request);
  auto timedOut = std::make_shared<bool>(false);
  auto tooLarge = std::make_shared<bool>(false);
  AbortWhenSilent(reply, timeoutMs, [timedOut] { *timedOut = true; });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, tooLarge](qint64 received, qint64) {
    if (received <= limit || *tooLarge) return;
    *tooLarge = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, timedOut, tooLarge, timeoutMs, limit, done] {
    reply->deleteLater();
    // Tested before error(), since the abort for size also leaves an error on the reply.
    if (*tooLarge)
      done(false, "the answer is longer than " + std::to_string(limit) + " bytes");
    else if (reply->error() != QNetworkReply::NoError)
      done(false, ReplyErrorText(reply, *timedOut, timeoutMs));
    else
      done(true, reply->readAll().toStdString());
  });
  return reply;
}

TFeedClient::TFeedClient(std::string feedUrl, std::string localVersion, TFeedTiming timing, QObject* parent)
    : QObject(parent), check_(std::move(feedUrl), std::move(localVersion), timing.Attempts), timing_(timing) {
  net_ = new QNetworkAccessManager(this);
  retry_ = new QTimer(this);
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, &TFeedClient::SendAttempt);
}

TFeedClient::~TFeedClient() { Stop(); }

void TFeedClient::Start() {
  stopped_ = false;
  if (check_.Outcome() != TUpdateOutcome::Checking) {
    // Deferred to the event loop, so Finished comes after Start has returned, as it does with a
    // real attempt.
    QTimer::singleShot(0, this, [this] {
      if (!stopped_) emit Finished();
    });
    return;
  }
  SendAttempt();
}

void TFeedClient::Stop() {
  // Set before the abort, whose finished handler runs inside that call and checks it.
  stopped_ = true;
  retry_->stop();
  if (reply_) reply_->abort();
}

void TFeedClient::SendAttempt() {
  // The feed's answer is a few lines; anything longer than 1 MiB is not an answer.
  reply_ = GetText(*net_, check_.RequestUrl(), timing_.TimeoutMs, 1 << 20, this,
                   [this](bool ok, const std::string& bodyOrError) {
                     reply_ = nullptr;
                     if (stopped_) return;
                     if (check_.AttemptFinished(ok, bodyOrError))
                       retry_->start(timing_.RetryDelayMs);
                     else
                       emit Finished();
                   });
}

}  // namespace lodexa
