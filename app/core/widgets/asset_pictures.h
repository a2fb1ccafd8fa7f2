#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

// Pictures of the app's own asset bundle (compiled into the library, ":/assets/…"). They are
// decoded on a worker thread and kept in the application's pixmap cache, so a screen that is built
// again shows them at once. A picture that cannot be read is an empty pixmap. UI thread.
class AssetPictures {
 public:
  // The picture if it has been decoded already, else an empty pixmap.
  static QPixmap cached(const QString& path);
  // Runs `done` on the UI thread with the picture (empty when unreadable), at once when cached,
  // otherwise after decoding — unless `context` is gone by then.
  static void load(const QString& path, QObject* context, std::function<void(const QPixmap&)> done);
};
