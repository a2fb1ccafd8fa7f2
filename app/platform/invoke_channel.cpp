/*
 * Bridges the future of a channel call to coroutines and sorts out the answers. Callers await
 * invokeChannel(), then either inspect the result themselves or pass it to valueOf(), which turns
 * failures into PlatformError. optionalText() can follow for answers that are text or null.
 */
#include "platform/invoke_channel.h"

#include "core/async/errors.h"

#include <QCoro/QCoroFuture>

namespace platform {

QCoro::Task<engine::MethodResult> invokeChannel(engine::MethodChannel& channel, QString method,
                                                QVariant arguments) {
  // Copied now because the channel may be gone once the coroutine resumes.
  const QString channelName = channel.name();
  const QFuture<engine::MethodResult> answer = channel.invoke(method, arguments);
  // Awaited as QFuture<void>: a plug-in that drops its reply cancels the future, which then has
  // no result to take.
  co_await QFuture<void>(answer);
  // result() needs a stored result, so a cancelled or empty future becomes an ordinary error
  // answer here, with the code "no_answer".
  if (answer.isCanceled() || answer.resultCount() == 0) {
    co_return engine::MethodResult::error(
        QStringLiteral("no_answer"),
        QStringLiteral("%1 %2: dropped without an answer").arg(channelName, method));
  }
  co_return answer.result();
}

QVariant valueOf(const engine::MethodResult& result, const QString& channelName,
                 const QString& method) {
  switch (result.kind) {
    case engine::MethodResult::Kind::Success:
      return result.value;
    case engine::MethodResult::Kind::Error:
      throw PlatformError(
          result.errorCode,
          QStringLiteral("%1 %2: %3").arg(channelName, method, result.errorMessage));
    case engine::MethodResult::Kind::NotImplemented:
      break;
  }
  throw PlatformError(QStringLiteral("not_implemented"),
                      QStringLiteral("%1 %2: no plug-in answers").arg(channelName, method));
}

std::optional<QString> optionalText(const QVariant& value, const QString& channelName,
                                    const QString& method) {
  // Must come before the type test: an invalid value is not a QString either and would throw
  // instead of giving nullopt. An empty, non-null string still passes as text.
  if (!value.isValid() || value.isNull()) return std::nullopt;
  if (value.typeId() != QMetaType::QString) {
    throw PlatformError(QStringLiteral("bad_answer"),
                        QStringLiteral("%1 %2: expected text").arg(channelName, method));
  }
  return value.toString();
}

}  // namespace platform
