// Fetches the update feed over the network for one TUpdateCheck: the attempts the check asks for,
// `RetryDelayMs` apart, each given up when the server sends nothing for `TimeoutMs`.
#pragma once

#include <QObject>
#include <QNetworkReply>
#include <QPointer>
#include <functional>

#include "app/update_check.h"

class QNetworkAccessManager;

class QTimer;

namespace lodexa {

struct TFeedTiming {
  int Attempts = 4;
  int RetryDelayMs = 1000;
  int TimeoutMs = 15000;
};

// A GET of `url` whose body is kept in memory (at most `limit` bytes); `done` gets the body, or
// ok false and the error message. A reply silent for `timeoutMs` is aborted. The returned reply
// may be aborted by the caller (done is then told "Operation canceled").
QNetworkReply* GetText(QNetworkAccessManager& net, const std::string& url, int timeoutMs, qint64 limit,
                       QObject* context, std::function<void(bool ok, const std::string& bodyOrError)> done);

// Aborts `reply` when neither data nor progress arrives for `timeoutMs`; `onTimeout` runs first.
void AbortWhenSilent(QNetworkReply* reply, int timeoutMs, std::function<void()> onTimeout);

// The text of a reply's failure: Qt's message, or the time-out.
std::string ReplyErrorText(QNetworkReply* reply, bool timedOut, int timeoutMs);

class TFeedClient : public QObject {
  Q_OBJECT
 public:
  TFeedClient(std::string feedUrl, std::string localVersion, TFeedTiming timing, QObject* parent = nullptr);
  ~TFeedClient() override;
  // Starts the attempts; Finished follows (at once when nothing is configured).
  void Start();
  // Stops without Finished.
  void Stop();
  const TUpdateCheck& Check() const { return check_; }

 signals:
  void Finished();

 private:
  void SendAttempt();

  TUpdateCheck check_;
  TFeedTiming timing_;
  QNetworkAccessManager* net_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QTimer* retry_ = nullptr;
  bool stopped_ = false;
};

}  // namespace lodexa
