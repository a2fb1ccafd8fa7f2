#pragma once

// Calling a plug-in channel from a coroutine. UI thread.

#include <engine/method_channel.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace platform {

// Calls `method` and resumes with the plug-in's answer (NotImplemented when no plug-in listens).
// The call is made before the first suspension, so `channel` need only live until this returns.
QCoro::Task<engine::MethodResult> invokeChannel(engine::MethodChannel& channel, QString method,
                                                QVariant arguments = {});

// The value of a successful answer. Otherwise throws PlatformError with the plug-in's error code,
// or "not_implemented" when no plug-in answered `method` on `channelName`.
QVariant valueOf(const engine::MethodResult& result, const QString& channelName,
                 const QString& method);

// Text, or nullopt for null; a value of another type throws PlatformError("bad_answer").
std::optional<QString> optionalText(const QVariant& value, const QString& channelName,
                                    const QString& method);

}  // namespace platform
