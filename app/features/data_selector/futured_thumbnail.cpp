#include "features/data_selector/futured_thumbnail.h"

#include "core/async/background_pool.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The decoding threads: the UI thread must keep painting while hundreds of pictures decode.
QThreadPool& decodePool() {
  static QThreadPool* pool = newBackgroundPool();
  return *pool;
}

}  // namespace

FuturedThumbnail::FuturedThumbnail(QFuture<QByteArray> picture, const QString& waitingIcon,
                                   QWidget* parent)
    : QWidget(parent), m_waitingIcon(waitingIcon) {
  setFixedSize(kWidth, kHeight);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
  // A watcher, not a continuation: the picture is shared by every screen that shows it, and a
  // future keeps only one continuation (a second one would cancel the first).
  auto* watcher = new QFutureWatcher<QByteArray>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    const QFuture<QByteArray> done = watcher->future();
    watcher->deleteLater();
    // A failure finishes the future as cancelled, with no result.
    if (done.isCanceled() || done.resultCount() == 0) {
      settle({});
      return;
    }
    decodeLater(done.result());
  });
  watcher->setFuture(std::move(picture));
}

FuturedThumbnail::~FuturedThumbnail() {
  if (m_decoding) m_decoding->cancel();
}

QImage FuturedThumbnail::decode(const QByteArray& bytes, QSize box) {
  if (bytes.isEmpty() || box.isEmpty()) return {};
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty()) {
    // Let the decoder shrink while it reads: far cheaper than decoding in full and scaling.
    const QSize cover = full.scaled(box, Qt::KeepAspectRatioByExpanding);
    if (cover.width() < full.width()) reader.setScaledSize(cover);
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.size() != box) {
    image = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - box.width()) / 2, (image.height() - box.height()) / 2,
                       box.width(), box.height());
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void FuturedThumbnail::decodeLater(const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    settle({});
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const QSize box = QSize(kWidth, kHeight) * ratio;
  // A watcher this widget owns brings the result to the UI thread, and not at all once the widget
  // is gone (a continuation with this widget as its context would run on the decoding thread and
  // meet a dead context there).
  m_decoding = new QFutureWatcher<QImage>(this);
  connect(m_decoding, &QFutureWatcherBase::finished, this, [this, ratio] {
    const QFuture<QImage> done = m_decoding->future();
    m_decoding->deleteLater();
    m_decoding = nullptr;
    QImage image = done.resultCount() > 0 ? done.result() : QImage();
    image.setDevicePixelRatio(ratio);
    settle(std::move(image));
  });
  m_decoding->setFuture(QtConcurrent::run(&decodePool(), &FuturedThumbnail::decode, bytes, box));
}

void FuturedThumbnail::settle(QImage image) {
  if (m_status != Status::waiting) return;
  m_image = std::move(image);
  m_status = m_image.isNull() ? Status::failed : Status::picture;
  update();
  Q_EMIT settled(m_status == Status::picture);
}

void FuturedThumbnail::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  if (m_status == Status::picture) {
    painter.setClipPath(box);
    painter.drawImage(QRectF(rect()), m_image);
    return;
  }
  painter.fillPath(box, theme.scheme.surfaceContainerHighest);
  Icons::paint(painter, QRectF(rect()),
               m_status == Status::waiting ? m_waitingIcon : QStringLiteral("image"), kIconSize,
               theme.scheme.onSurfaceVariant);
}
