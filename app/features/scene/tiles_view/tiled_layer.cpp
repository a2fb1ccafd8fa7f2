#include "features/scene/tiles_view/tiled_layer.h"

#include "core/widgets/progress_indicator.h"
#include "features/scene/base/tile_benchmark_hooks.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/tiles_view/tile_pictures.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace {

// Edges on whole device pixels: neighbours then meet without a sub-pixel seam (they overlap by a
// pixel already).
QRectF snapped(double left, double top, double right, double bottom, double dpr) {
  const auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
  return QRectF(QPointF(snap(left), snap(top)), QPointF(snap(right), snap(bottom)));
}

double overlapArea(const QRectF& a, const QRectF& b) {
  const QRectF r = a.intersected(b);
  return r.isEmpty() ? 0.0 : r.width() * r.height();
}

}  // namespace

TiledLayer::TiledLayer(TileProcessor& processor, TilePictures& pictures, QWidget* parent)
    : QWidget(parent),
      m_processor(processor),
      m_pictures(pictures),
      m_picturesAlive(&pictures),
      m_spinner(new ProgressIndicator(this)) {
  m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_sinceChange.start();
  connect(&m_processor, &TileProcessor::tileArrived, this,
          [this](const TileCode& code, const PendingTileRef& data) {
            // A picture is drawn once decoded (picturesReady); a tile that settled without one
            // changes the frame now.
            if (m_visible.contains(code) && !(data && data->hasPicture())) update();
          });
  connect(&m_processor, &TileProcessor::retryDue, this, qOverload<>(&QWidget::update));
  connect(&m_processor, &TileProcessor::cacheCleared, this, [this] {
    clearShown();
    update();
  });
  connect(&m_processor, &TileProcessor::tileDropped, this, &TiledLayer::forgetShown);
  connect(&m_pictures, &TilePictures::picturesReady, this, &TiledLayer::onPicturesReady);
}

TiledLayer::~TiledLayer() {
  // At shutdown the services may go before the windows.
  if (m_picturesAlive) m_pictures.forgetLayer(this);
}

void TiledLayer::setDescriptor(const SceneDescriptor& descriptor) {
  if (descriptor == m_descriptor && descriptor.size == m_descriptor.size) return;
  m_descriptor = descriptor;
  m_sinceChange.restart();
  if (m_settleTimer) killTimer(m_settleTimer);
  m_settleTimer = startTimer(kSettleMs);
  update();
}

void TiledLayer::setPreview(const QImage& preview) {
  m_preview = preview;
  updateSpinner();
  update();
}

void TiledLayer::updateSpinner() {
  // It stands for the picture still to come: once tiles are drawn they cover it.
  m_spinner->setVisible(m_preview.isNull() && m_lastFrame.sharp == 0);
}

void TiledLayer::setBenchmarkHooks(TileBenchmarkHooks* hooks) {
  m_hooks = hooks;
  m_reported.clear();
}

void TiledLayer::setBenchmarkTick(int tick) {
  if (tick == m_tick) return;
  m_tick = tick;
  m_reported.clear();
}

void TiledLayer::onPicturesReady(const QSet<TileCode>& codes) {
  // One update however many pictures came: the paint draws them all.
  if (m_visible.intersects(codes)) update();
}

void TiledLayer::rememberShown(const QString& key, const PendingTileRef& data) {
  if (m_shown.contains(key)) return;
  m_shown.insert(key, data);
  m_shownOrder.append(key);
  if (m_shownOrder.size() > kShownTiles) m_shown.remove(m_shownOrder.takeFirst());
}

void TiledLayer::forgetShown(const TileCode& code) {
  // Rare (a broken tile): a scan is cheaper than a second index kept on every frame. The long
  // form starts with the short one.
  const QString prefix = code.toShortString() + QStringLiteral("::");
  for (auto it = m_shownOrder.begin(); it != m_shownOrder.end(); ++it) {
    if (!it->startsWith(prefix)) continue;
    m_shown.remove(*it);
    m_shownOrder.erase(it);
    break;
  }
  if (m_visible.contains(code)) update();
}

void TiledLayer::clearShown() {
  m_shown.clear();
  m_shownOrder.clear();
}

void TiledLayer::resizeEvent(QResizeEvent*) {
  m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void TiledLayer::hideEvent(QHideEvent*) {
  if (m_picturesAlive) m_pictures.forgetLayer(this);
  m_visible.clear();
}

void TiledLayer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_settleTimer) return;
  killTimer(m_settleTimer);
  m_settleTimer = 0;
  // A coarse timer may fire a little early: the view counts as moving until the time is up.
  const qint64 left = kSettleMs - m_sinceChange.elapsed();
  if (left > 0) {
    m_settleTimer = startTimer(int(left) + 1, Qt::PreciseTimer);
    return;
  }
  // The view rests: draw it once more, smoothly.
  if (!m_smoothDrawn) update();
}

void TiledLayer::prefetchNeighbours() {
  // Moved on meanwhile: the new view's own frame decides.
  if (!isVisible() || !(m_prefetched == m_descriptor)) return;
  const DCoord viewport{double(height()), double(width())};
  // One view to the right, below, to the left and above (on screen, so along a turned view's own
  // axes); right and down first, the order a slide is read in.
  static constexpr QPoint kSteps[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (const QPoint& step : kSteps) {
    const std::optional<DCoord> centre = viewToImage(
        m_descriptor, viewport, width() * (0.5 + step.x()), height() * (0.5 + step.y()));
    if (!centre || !(centre->x >= 0 && centre->x <= 1 && centre->y >= 0 && centre->y <= 1))
      continue;
    const SceneDescriptor next = m_descriptor.copyWith(centre->x, centre->y);
    // Asking the processor for that view fetches its tiles; those it already has are decoded now,
    // the others as they arrive.
    for (const ImageTile& tile : m_processor.update(next, viewport))
      m_pictures.requestDecode(tile.code, tile.data, TilePictures::Priority::aheadNear);
  }
}

void TiledLayer::drawPreview(QPainter& painter, const QTransform& transform) {
  const double scale = m_descriptor.scale;
  if (m_preview.isNull() || !(scale > 0) || !std::isfinite(scale)) return;
  const double h = double(m_descriptor.size.y) * scale;
  const double w = double(m_descriptor.size.x) * scale;
  if (!(h > 0) || !(w > 0)) return;
  const QRectF target(width() / 2.0 - m_descriptor.pos.x * w,
                      height() / 2.0 - m_descriptor.pos.y * h, w, h);
  // Only the part that can show: scaling the whole preview for a small window of it is waste.
  const QRectF seen = transform.inverted().mapRect(QRectF(rect())).intersected(target);
  if (seen.isEmpty()) return;
  const double sx = m_preview.width() / w;
  const double sy = m_preview.height() / h;
  const QRectF source((seen.left() - target.left()) * sx, (seen.top() - target.top()) * sy,
                      seen.width() * sx, seen.height() * sy);
  painter.drawImage(seen, m_preview, source);
}

void TiledLayer::paintEvent(QPaintEvent*) {
  QElapsedTimer timer;
  timer.start();

  const DCoord viewport{double(height()), double(width())};
  const QList<ImageTile> tiles = m_processor.update(m_descriptor, viewport);

  QSet<TileCode> visible;
  visible.reserve(tiles.size());
  for (const ImageTile& tile : tiles) visible.insert(tile.code);
  // First, so that the pictures drawn below count as used in this frame.
  m_pictures.setVisible(this, visible);
  m_visible = std::move(visible);

  if (m_hooks && !tiles.isEmpty()) {
    QStringList codes;
    codes.reserve(tiles.size());
    for (const ImageTile& tile : tiles) codes.append(tile.code.toShortString());
    m_hooks->tilesRequested(m_tick, codes);
  }

  QPainter painter(this);
  const bool moving = m_sinceChange.elapsed() < kSettleMs;
  const bool steady = m_descriptor.scale == m_paintedScale;
  m_paintedScale = m_descriptor.scale;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !moving);
  m_smoothDrawn = !moving;

  QTransform transform;
  if (m_descriptor.rotAngle != 0) {
    const QPointF centre(width() / 2.0, height() / 2.0);
    transform.translate(centre.x(), centre.y());
    transform.rotate(m_descriptor.rotAngle);
    transform.translate(-centre.x(), -centre.y());
  }
  painter.setTransform(transform);
  drawPreview(painter, transform);

  const double dpr = devicePixelRatioF();
  const QRectF view(rect());
  FrameStats stats;
  stats.frame = m_lastFrame.frame + 1;
  stats.visible = int(tiles.size());
  stats.z = tiles.isEmpty() ? 0 : tiles.first().code.z;
  double sharpArea = 0;
  double tiledArea = 0;

  struct Sharp {
    TileCode code;
    QRectF box;  // exact, not snapped
    QImage image;
  };
  QList<Sharp> sharp;
  sharp.reserve(tiles.size());
  QList<TileCode> broken;
  QStringList shown;

  for (const ImageTile& tile : tiles) {
    const QString key = tile.code.toString();
    const QRectF exact(tile.pos.x, tile.pos.y, tile.size.x - 1, tile.size.y - 1);
    tiledArea += overlapArea(exact, view);
    const QRectF box =
        snapped(tile.pos.x, tile.pos.y, tile.pos.x + tile.size.x, tile.pos.y + tile.size.y, dpr);

    PendingTileRef data = tile.data;
    // Reported on every frame it shows: the processor counts the first report of a fetch only.
    if (data && data->isBroken()) broken.append(tile.code);
    // A tile shown before keeps its picture while the processor fetches it again.
    if (!data || data->isPending() || data->isBroken()) {
      if (const PendingTileRef kept = m_shown.value(key)) data = kept;
    }

    if (data && data->isBroken()) {
      shown.append(tile.code.toShortString());
      continue;
    }
    if (data && data->status() == PendingTile::Status::ready && !data->hasPicture()) {
      // Valid and empty: nothing to draw, the preview beneath is the tile.
      rememberShown(key, data);
      shown.append(tile.code.toShortString());
      ++stats.sharp;
      sharpArea += overlapArea(exact, view);
      continue;
    }
    if (data && data->hasPicture()) {
      if (m_pictures.hasFailed(tile.code, data->serial())) {
        // Not a picture: reported by the decoder, drawn as nothing.
        shown.append(tile.code.toShortString());
        continue;
      }
      QImage image = m_pictures.picture(tile.code, data->serial());
      if (!image.isNull()) {
        rememberShown(key, data);
        shown.append(tile.code.toShortString());
        ++stats.sharp;
        sharpArea += overlapArea(exact, view);
        sharp.append({tile.code, QRectF(tile.pos.x, tile.pos.y, tile.size.x, tile.size.y),
                      std::move(image)});
        continue;
      }
      m_pictures.requestDecode(tile.code, data, TilePictures::Priority::visible);
    }
    // Not here yet: the best coarser picture stands in, else the preview shows.
    if (const auto stand = m_pictures.placeholder(tile.code)) {
      painter.drawImage(box, stand->image, stand->source);
      ++stats.placeholders;
    }
  }

  // Own pictures over the stand-ins: where a stand-in and a sharp neighbour overlap by their
  // shared pixel, the sharp one wins.
  for (const Sharp& s : std::as_const(sharp)) {
    const QSizeF picture = s.image.size();
    // Scaled to fit the box with its aspect ratio kept, centred.
    const double k = std::min(s.box.width() / picture.width(), s.box.height() / picture.height());
    const QSizeF fit = picture * k;
    const QPointF at(s.box.center().x() - fit.width() / 2, s.box.center().y() - fit.height() / 2);
    // The size from the exact fit, not from the snapped edges: the same tile then asks for the
    // same shrunk copy wherever it sits, in every view at this scale.
    const QSize device(qRound(fit.width() * dpr), qRound(fit.height() * dpr));
    const QRectF target(snapped(at.x(), at.y(), at.x(), at.y(), dpr).topLeft(),
                        QSizeF(device) / dpr);
    if (std::abs(device.width() - picture.width()) <= 1 &&
        std::abs(device.height() - picture.height()) <= 1 && dpr == 1.0) {
      // At the level's own size the picture goes unscaled: sharper and far cheaper.
      painter.drawImage(target.topLeft(), s.image);
      continue;
    }
    // At a steady scale the copy shrunk to this size is drawn as it is (made on the pool the
    // first time it is asked for); while zooming, the painter scales.
    const QImage shrunk = steady ? m_pictures.scaledPicture(s.code, device) : QImage();
    if (!shrunk.isNull() && dpr == 1.0)
      painter.drawImage(target.topLeft(), shrunk);
    else
      painter.drawImage(target, shrunk.isNull() ? s.image : shrunk);
  }
  painter.end();

  for (const TileCode& code : std::as_const(broken)) m_processor.reportBrokenTile(code);

  if (m_hooks)
    for (const QString& code : std::as_const(shown))
      if (!m_reported.contains(code)) {
        m_reported.insert(code);
        m_hooks->tileShown(m_tick, code);
      }

  const double viewArea = view.width() * view.height();
  stats.coverage = viewArea > 0 ? std::min(1.0, sharpArea / viewArea) : 0;
  stats.tiled = viewArea > 0 ? std::min(1.0, tiledArea / viewArea) : 0;
  stats.paintNs = timer.nsecsElapsed();
  // Resting and sharp: the views next to this one are fetched and decoded while the reader looks.
  if (!moving && stats.visible > 0 && stats.sharp == stats.visible &&
      !(m_prefetched == m_descriptor)) {
    m_prefetched = m_descriptor;
    QMetaObject::invokeMethod(this, &TiledLayer::prefetchNeighbours, Qt::QueuedConnection);
  }
  const bool spinnerWanted = m_preview.isNull() && stats.sharp == 0;
  m_lastFrame = stats;
  // Not from inside the paint: showing or hiding a child schedules painting of its own.
  if (spinnerWanted != m_spinner->isVisibleTo(this))
    QMetaObject::invokeMethod(this, &TiledLayer::updateSpinner, Qt::QueuedConnection);
  Q_EMIT framePainted(m_lastFrame);
}
