/*
 * Serves pictures from the pixmap cache, or decodes them on a worker thread and caches the result.
 * On a cache hit `done` runs before load() returns, otherwise later from the event loop.
 */
#include "core/widgets/asset_pictures.h"

#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QtConcurrent/QtConcurrentRun>

namespace {
QString cacheKey(const QString& path) {
  return QStringLiteral("kestrova-asset:") + path;
}
}  // namespace

QPixmap AssetPictures::cached(const QString& path) {
  QPixmap pixmap;
  QPixmapCache::find(cacheKey(path), &pixmap);
  return pixmap;
}

void AssetPictures::load(const QString& path, QObject* context,
                         std::function<void(const QPixmap&)> done) {
  if (const QPixmap pixmap = cached(path); !pixmap.isNull()) {
    done(pixmap);
    return;
  }
  // Owned by `context`, which also scopes the connection: if it is destroyed first, `done` is
  // never called.
  auto* watcher = new QFutureWatcher<QImage>(context);
  QObject::connect(watcher, &QFutureWatcher<QImage>::finished, context,
                   [watcher, path, done = std::move(done)] {
                     const QImage image = watcher->result();
                     watcher->deleteLater();
                     QPixmap pixmap;
                     // An unreadable picture reaches `done` as a null pixmap and is not cached, so
                     // the next load tries again.
                     if (!image.isNull()) {
                       pixmap = QPixmap::fromImage(image);
                       QPixmapCache::insert(cacheKey(path), pixmap);
                     }
                     done(pixmap);
                   });
  // Decoding happens off the UI thread; only the finished picture comes back.
  watcher->setFuture(QtConcurrent::run([path] {
    QImageReader reader(path);
    QImage image = reader.read();
    return image;
  }));
}
