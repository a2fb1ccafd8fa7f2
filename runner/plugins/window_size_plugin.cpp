/*
 * Answers two channel methods for the host's window: one reads its current size, the other sets
 * its minimum size. The window is taken from the registrar once, at registration, and checked
 * again on each call.
 */
#include "window_size_plugin.h"

#include "plugin_support.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace plugins {

namespace ch = engine::channels;

QString WindowSizePlugin::name() const {
  return QString::fromLatin1(ch::kWindowSize);
}

void WindowSizePlugin::registerWith(engine::PluginRegistrar& registrar) {
  // QPointer turns null when the widget is destroyed, so a call that comes after that gets the
  // "no_window" reply instead of using a dangling pointer.
  registrar.channel(name()).setHandler([window = QPointer<QWidget>(registrar.window())](
                                           const engine::MethodCall& call,
                                           const engine::MethodChannel::Reply& reply) {
    const bool isSet = call.method == QLatin1String(ch::window_size::kSetMinWindowSize);
    if (!isSet && call.method != QLatin1String(ch::window_size::kGetWindowSize)) {
      reply(engine::MethodResult::notImplemented());
      return;
    }
    if (!window) {
      reply(engine::MethodResult::error(QStringLiteral("no_window"),
                                        QStringLiteral("the host has no window")));
      return;
    }
    if (!isSet) {
      reply(engine::MethodResult::success(
          QVariantMap{{QStringLiteral("width"), double(window->width())},
                      {QStringLiteral("height"), double(window->height())}}));
      return;
    }
    const auto width = numberArgument(call, QStringLiteral("width"));
    const auto height = numberArgument(call, QStringLiteral("height"));
    // Zero is allowed and sets no lower bound in that direction.
    if (!width || !height || *width < 0 || *height < 0) {
      reply(badArguments(QStringLiteral("width and height must be non-negative numbers")));
      return;
    }
    // Round up so that the window is never smaller than asked.
    const auto pixels = [](double v) { return int(std::ceil(std::min(v, 1.0 * QWIDGETSIZE_MAX))); };
    // A request of 800.2 gives 801. One of 1e12 is cut to QWIDGETSIZE_MAX before the conversion to
    // int, which it would otherwise overflow.
    window->setMinimumSize(pixels(*width), pixels(*height));
    reply(engine::MethodResult::success());
  });
}

}  // namespace plugins
