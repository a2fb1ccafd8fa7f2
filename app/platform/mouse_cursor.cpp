/*
 * Sends the wanted cursor over the mouse cursor channel. activate() translates the enum into the
 * name sent under "kind" and drops the returned future, so callers learn nothing of the outcome.
 */
#include "platform/mouse_cursor.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QVariantMap>

namespace platform {

namespace ch = engine::channels;

namespace {

// These strings are what the channel receives, so renaming an enumerator must leave its string
// unchanged. The switch has no default, which lets a compiler warn when a new enumerator has no
// case.
QString kindName(SystemCursor kind) {
  switch (kind) {
    case SystemCursor::Basic:
      return QStringLiteral("basic");
    case SystemCursor::Click:
      return QStringLiteral("click");
    case SystemCursor::Text:
      return QStringLiteral("text");
    case SystemCursor::Forbidden:
      return QStringLiteral("forbidden");
    case SystemCursor::Grab:
      return QStringLiteral("grab");
    case SystemCursor::Grabbing:
      return QStringLiteral("grabbing");
    case SystemCursor::Move:
      return QStringLiteral("move");
    case SystemCursor::ResizeUpLeftDownRight:
      return QStringLiteral("resizeUpLeftDownRight");
    case SystemCursor::ResizeUpRightDownLeft:
      return QStringLiteral("resizeUpRightDownLeft");
    case SystemCursor::ResizeLeftRight:
      return QStringLiteral("resizeLeftRight");
    case SystemCursor::ResizeUpDown:
      return QStringLiteral("resizeUpDown");
    case SystemCursor::Precise:
      return QStringLiteral("precise");
    case SystemCursor::None:
      return QStringLiteral("none");
  }
  // Reached only for a value outside the enumerators, such as one made by a cast; it falls back to
  // the basic cursor.
  return QStringLiteral("basic");
}

}  // namespace

MouseCursor::MouseCursor(engine::Engine& engine)
    : m_channel(engine.channel(QString::fromLatin1(ch::kMouseCursor))) {}

void MouseCursor::activate(SystemCursor kind) {
  m_channel.invoke(QString::fromLatin1(ch::mouse_cursor::kActivateSystemCursor),
                   QVariantMap{{QStringLiteral("kind"), kindName(kind)}});
}

}  // namespace platform
