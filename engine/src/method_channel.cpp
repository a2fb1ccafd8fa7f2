/*
 * Carries method calls to the one handler installed on a channel and brings the answer back as a
 * QFuture. The handler gets a reply callback that it may keep and call later. Notifications go the
 * other way, as a Qt signal without an answer.
 */
#include <engine/method_channel.h>

#include <QPromise>

#include <atomic>
#include <memory>

namespace engine {

// Arguments that are not a map convert to an empty one, so a wrong shape and a missing key both
// yield an invalid QVariant.
QVariant MethodCall::argument(const QString& key) const { return arguments.toMap().value(key); }

MethodResult MethodResult::success(QVariant value) {
  MethodResult r;
  r.value = std::move(value);
  return r;
}

MethodResult MethodResult::error(QString code, QString message) {
  MethodResult r;
  r.kind = Kind::Error;
  r.errorCode = std::move(code);
  r.errorMessage = std::move(message);
  return r;
}

MethodResult MethodResult::notImplemented() {
  MethodResult r;
  r.kind = Kind::NotImplemented;
  return r;
}

MethodChannel::MethodChannel(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {}

void MethodChannel::setHandler(Handler handler) { m_handler = std::move(handler); }

void MethodChannel::notify(const QString& method, const QVariant& arguments) {
  Q_EMIT notification(method, arguments);
}

namespace {

// Shared between the future and the reply, so a reply that comes late (or never) is safe and a
// second reply is ignored.
struct PendingReply {
  QPromise<MethodResult> promise;
  std::atomic_bool answered = false;

  void answer(MethodResult result) {
    // exchange() lets exactly one caller through, even when replies race from different threads.
    if (answered.exchange(true)) return;
    promise.addResult(std::move(result));
    promise.finish();
  }
};

}  // namespace

QFuture<MethodResult> MethodChannel::invoke(const QString& method, const QVariant& arguments) {
  auto pending = std::make_shared<PendingReply>();
  pending->promise.start();
  auto future = pending->promise.future();
  if (!m_handler) {
    pending->answer(MethodResult::notImplemented());
    return future;
  }
  const MethodCall call{method, arguments};
  try {
    m_handler(call, [pending](MethodResult result) { pending->answer(std::move(result)); });
  } catch (const std::exception& e) {
    // If the handler replied before it threw, that first answer stands and this one is dropped.
    pending->answer(MethodResult::error(QStringLiteral("exception"), QString::fromUtf8(e.what())));
  }
  return future;
}

}  // namespace engine
