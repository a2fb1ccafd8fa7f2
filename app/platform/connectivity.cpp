/*
 * Asks the connectivity channel for the current list on request, and relays the changes it
 * announces as a Qt signal.
 */
#include "platform/connectivity.h"

#include "platform/invoke_channel.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

namespace platform {

namespace ch = engine::channels;

Connectivity::Connectivity(engine::Engine& engine, QObject* parent)
    : QObject(parent), m_channel(engine.channel(QString::fromLatin1(ch::kConnectivity))) {
  // Passing `this` as the context ends the connection with this object, so the lambda is not
  // called after its destruction.
  connect(&m_channel, &engine::MethodChannel::notification, this,
          [this](const QString& method, const QVariant& arguments) {
            if (method == QLatin1String(ch::connectivity::kChanged)) {
              Q_EMIT changed(arguments.toStringList());
            }
          });
}

QCoro::Task<QStringList> Connectivity::check() {
  // Copied before the await, so an error message can be built without reading this object again.
  const QString channel = m_channel.name();
  const QString method = QString::fromLatin1(ch::connectivity::kCheck);
  co_return valueOf(co_await invokeChannel(m_channel, method), channel, method).toStringList();
}

}  // namespace platform
