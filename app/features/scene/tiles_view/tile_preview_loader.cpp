/*
 * Runs a load as two chained stages, each held by its own watcher: the bytes come first, then
 * their decoding on the global thread pool. The first stage's handler starts the second, so at
 * most one watcher pointer is set at a time. A new load or the destructor tears down whichever is
 * set.
 */
#include "features/scene/tiles_view/tile_preview_loader.h"

#include "core/data_repo/data_repository.h"
#include "core/data_repo/preview_cache.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The largest preview accepted, in MiB of decoded picture.
constexpr int kPreviewAllocationLimitMb = 256;

}  // namespace

TilePreviewLoader::TilePreviewLoader(QObject* parent) : QObject(parent) {}

TilePreviewLoader::~TilePreviewLoader() {
  cancel();
}

void TilePreviewLoader::cancel() {
  if (m_fetching) {
    // Disconnected but not cancelled: the future is shared, and cancelling it here would cancel it
    // for its other holders.
    m_fetching->disconnect(this);
    m_fetching->deleteLater();
    m_fetching = nullptr;
  }
  if (m_decoding) {
    m_decoding->disconnect(this);
    // This future is the loader's own: a decoding still queued is skipped, a running one finishes
    // unheard.
    m_decoding->cancel();
    m_decoding->deleteLater();
    m_decoding = nullptr;
  }
}

QImage TilePreviewLoader::decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // At 4 bytes a pixel, 8192 x 8192 just fits; a larger picture fails to read and gives null.
  reader.setAllocationLimit(kPreviewAllocationLimitMb);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  // The layer draws RGB32 fastest.
  if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
  return image;
}

void TilePreviewLoader::load(DataRepository& repository, int64_t dsId, int64_t imgId) {
  load(repository, dsId, imgId, records::PreviewSizeLabel::l);
}

void TilePreviewLoader::load(DataRepository& repository, int64_t dsId, int64_t imgId,
                             records::PreviewSizeLabel size) {
  Q_UNUSED(dsId);  // the preview cache knows images by their own id
  cancel();
  // A watcher, not a continuation: the preview future is shared, and a future keeps only one
  // continuation.
  m_fetching = new QFutureWatcher<QByteArray>(this);
  auto* fetching = m_fetching;
  connect(fetching, &QFutureWatcherBase::finished, this, [this, fetching, imgId] {
    const QFuture<QByteArray> done = fetching->future();
    fetching->deleteLater();
    // Cleared before the signal, since a slot may call load() at once and set a new watcher here.
    m_fetching = nullptr;
    if (done.isCanceled() || done.resultCount() == 0) {
      Q_EMIT loaded(imgId, {});
      return;
    }
    m_decoding = new QFutureWatcher<QImage>(this);
    auto* decoding = m_decoding;
    connect(decoding, &QFutureWatcherBase::finished, this, [this, decoding, imgId] {
      const QFuture<QImage> image = decoding->future();
      decoding->deleteLater();
      m_decoding = nullptr;
      Q_EMIT loaded(imgId, image.resultCount() > 0 ? image.result() : QImage());
    });
    decoding->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &TilePreviewLoader::decode,
                                          done.result()));
  });
  // Set after connecting, so that an already finished future still reaches the handler.
  fetching->setFuture(repository.previewCache().getImagePreview(int(imgId), size));
}
