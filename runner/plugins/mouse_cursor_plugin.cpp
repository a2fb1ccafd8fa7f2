/*
 * Turns a cursor kind sent over the channel into a Qt cursor shape and sets it on the main window.
 * A call passes three checks in turn, the method, the kind and the window, and the first that
 * fails decides the reply, so an unknown kind is reported even when the window is gone.
 */
#include "mouse_cursor_plugin.h"

#include "plugin_support.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace plugins {

namespace ch = engine::channels;

std::optional<Qt::CursorShape> MouseCursorPlugin::shapeOf(const QString& kind) {
  // Built once, on the first call, and shared by later ones. Keys match exactly, case included:
  // "click" gives the pointing hand, "Click" gives nullopt.
  static const QHash<QString, Qt::CursorShape> shapes{
      {QStringLiteral("basic"), Qt::ArrowCursor},
      {QStringLiteral("click"), Qt::PointingHandCursor},
      {QStringLiteral("text"), Qt::IBeamCursor},
      {QStringLiteral("forbidden"), Qt::ForbiddenCursor},
      {QStringLiteral("grab"), Qt::OpenHandCursor},
      {QStringLiteral("grabbing"), Qt::ClosedHandCursor},
      {QStringLiteral("move"), Qt::SizeAllCursor},
      {QStringLiteral("resizeUpLeftDownRight"), Qt::SizeFDiagCursor},
      {QStringLiteral("resizeUpRightDownLeft"), Qt::SizeBDiagCursor},
      {QStringLiteral("resizeLeftRight"), Qt::SizeHorCursor},
      {QStringLiteral("resizeUpDown"), Qt::SizeVerCursor},
      {QStringLiteral("precise"), Qt::CrossCursor},
      {QStringLiteral("none"), Qt::BlankCursor},
  };
  const auto it = shapes.constFind(kind);
  if (it == shapes.cend()) return std::nullopt;
  return *it;
}

QString MouseCursorPlugin::name() const {
  return QString::fromLatin1(ch::kMouseCursor);
}

void MouseCursorPlugin::registerWith(engine::PluginRegistrar& registrar) {
  // The QPointer turns null when the window is destroyed, so a later call gets the no_window error
  // and does not touch a dead widget.
  registrar.channel(name()).setHandler(
      [window = QPointer<QWidget>(registrar.window())](const engine::MethodCall& call,
                                                       const engine::MethodChannel::Reply& reply) {
        if (call.method != QLatin1String(ch::mouse_cursor::kActivateSystemCursor)) {
          reply(engine::MethodResult::notImplemented());
          return;
        }
        // A missing or non-text kind becomes an empty string, which is not in the table, so it
        // ends in the same unknown_kind error.
        const auto shape = shapeOf(textArgument(call, QStringLiteral("kind")).value_or(QString()));
        if (!shape) {
          reply(engine::MethodResult::error(QStringLiteral("unknown_kind"),
                                            call.argument(QStringLiteral("kind")).toString()));
          return;
        }
        if (!window) {
          reply(engine::MethodResult::error(QStringLiteral("no_window"),
                                            QStringLiteral("the host has no window")));
          return;
        }
        window->setCursor(*shape);
        reply(engine::MethodResult::success());
      });
}

}  // namespace plugins
