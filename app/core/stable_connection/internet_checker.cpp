/*
 * Decides whether the machine is online from the platform's list of interfaces and, where
 * endpoints are configured, from HEAD requests to them. start(), the timer and interface changes
 * all lead to probe(), and m_probing keeps two probes from overlapping. An interface change during
 * a probe sets m_again, which discards that probe's answer and runs another. Results pass through
 * report(), which signals only a change.
 */
#include "core/stable_connection/internet_checker.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Starts every HEAD request at once; true when any answers with an HTTP status. The manager is
// shared so that it outlives the checker while requests run.
QCoro::Task<bool> anyEndpointAnswers(std::shared_ptr<QNetworkAccessManager> network,
                                     QList<QUrl> endpoints, std::chrono::milliseconds limit) {
  QList<QNetworkReply*> replies;
  for (const QUrl& url : endpoints) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(limit.count()));
    // A redirect is already an answer, so it is not followed and no further host is contacted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    replies << network->head(request);
  }
  bool answered = false;
  // All requests are already running, so the waits overlap: three silent endpoints with a 3000 ms
  // limit take about 3 seconds, not 9. The loop goes on after a success because each reply still
  // has to be deleted.
  for (QNetworkReply* reply : replies) {
    if (!reply->isFinished()) co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A request that never got a response has no status attribute. An error status such as 404 or
    // 503 still proves that the network was crossed.
    if (status.isValid() && status.toInt() >= 100 && status.toInt() <= 599) answered = true;
    reply->deleteLater();
  }
  co_return answered;
}

// An empty list counts as down, just like a list holding only "none".
bool anyInterfaceUp(const QStringList& kinds) {
  for (const QString& kind : kinds) {
    if (kind != QLatin1String("none")) return true;
  }
  return false;
}

}  // namespace

QList<QUrl> InternetCheckerSettings::defaultEndpoints() {
  QList<QUrl> endpoints;
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  const QString text = qEnvironmentVariable("KESTROVA_INTERNET_PROBE_URLS");
  // Entries that do not parse or have another scheme are skipped silently; an unset variable gives
  // an empty list.
  for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
    const QUrl url(part, QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
      endpoints << url;
    }
  }
  return endpoints;
}

InternetChecker::InternetChecker(std::unique_ptr<platform::Connectivity> connectivity,
                                 Settings settings, QObject* parent)
    : QObject(parent),
      m_connectivity(std::move(connectivity)),
      m_settings(std::move(settings)),
      m_network(std::make_shared<QNetworkAccessManager>()) {
  m_timer.setInterval(m_settings.interval);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // A tick during a running probe is dropped, not queued. With the default 2000 ms interval and
    // 3000 ms limit, a slow probe can outlast a tick.
    if (!m_probing) probe();
  });
  if (m_connectivity) {
    connect(m_connectivity.get(), &platform::Connectivity::changed, this,
            [this](const QStringList& kinds) {
              if (!anyInterfaceUp(kinds)) report(false);
              probeSoon();
            });
  }
}

InternetChecker::~InternetChecker() = default;

void InternetChecker::start() {
  if (m_timer.isActive()) return;
  m_timer.start();
  probeSoon();
}

void InternetChecker::probeSoon() {
  if (m_probing) {
    m_again = true;  // the interfaces changed under the running probe: its answer is stale
  } else {
    probe();
  }
}

QCoro::Task<void> InternetChecker::probe() {
  QPointer<InternetChecker> self(this);
  m_probing = true;
  bool connected = co_await interfacesUp();
  if (!self) co_return;
  // With no endpoints the interface answer stands as the result; with no interface up, no request
  // is sent.
  if (connected && !m_settings.endpoints.isEmpty()) {
    connected = co_await anyEndpointAnswers(m_network, m_settings.endpoints, m_settings.probeLimit);
    if (!self) co_return;
  }
  m_probing = false;
  // The flag is cleared as it is read, so one rerun covers however many changes arrived during the
  // probe.
  if (std::exchange(m_again, false)) {
    probe();
    co_return;
  }
  report(connected);
}

QCoro::Task<bool> InternetChecker::interfacesUp() {
  if (!m_connectivity) co_return true;
  try {
    co_return anyInterfaceUp(co_await m_connectivity->check());
  } catch (...) {
    // No answer from the platform: nothing says the network is down.
    co_return true;
  }
}

void InternetChecker::report(bool connected) {
  if (m_reported == connected) return;
  // Stored before the signal, so a slot that reads connected() sees the new value. m_reported
  // starts empty, so the first result is signalled whether true or false.
  m_reported = connected;
  Q_EMIT statusChanged(connected);
}
