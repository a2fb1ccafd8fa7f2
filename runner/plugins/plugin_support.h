#pragma once

// Small helpers shared by the native plug-ins.

#include <engine/method_channel.h>

#include <QString>
#include <QVariant>

#include <optional>

namespace plugins {

inline engine::MethodResult badArguments(const QString& message) {
  return engine::MethodResult::error(QStringLiteral("bad_args"), message);
}

// The text argument under `key`; nullopt when it is missing or not text.
inline std::optional<QString> textArgument(const engine::MethodCall& call, const QString& key) {
  const QVariant value = call.argument(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// The numeric argument under `key`; nullopt when it is missing or not a finite number.
inline std::optional<double> numberArgument(const engine::MethodCall& call, const QString& key) {
  const QVariant value = call.argument(key);
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
      const double number = value.toDouble();
      if (!qIsFinite(number)) return std::nullopt;
      return number;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace plugins
