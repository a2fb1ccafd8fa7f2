/*
 * Sets the host window's minimum size without waiting, and reads its current size as an awaited
 * map of width and height.
 */
#include "platform/window_control.h"

#include "platform/invoke_channel.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QVariantMap>

namespace platform {

namespace ch = engine::channels;

WindowControl::WindowControl(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kWindowSize))) {}

void WindowControl::setMinWindowSize(double width, double height) {
  m_channel.invoke(
      QString::fromLatin1(ch::window_size::kSetMinWindowSize),
      QVariantMap{{QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
}

QCoro::Task<QSizeF> WindowControl::windowSize() {
  const QString channel = m_channel.name();
  const QString method = QString::fromLatin1(ch::window_size::kGetWindowSize);
  // Failed calls throw in valueOf(), but the map's content is not checked: a missing side reads as
  // 0, so a map with only a width of 800 gives 800 by 0.
  const QVariantMap size =
      valueOf(co_await invokeChannel(m_channel, method), channel, method).toMap();
  co_return QSizeF(size.value(QStringLiteral("width")).toDouble(),
                   size.value(QStringLiteral("height")).toDouble());
}

}  // namespace platform
