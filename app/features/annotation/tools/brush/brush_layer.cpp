#include "features/annotation/tools/brush/brush_layer.h"

#include "core/async/background_pool.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/scene/state/presentation_bloc.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool usable(const SceneDescriptor& d) {
  return std::isfinite(d.scale) && d.scale > 0 && std::isfinite(d.rotAngle) &&
         std::isfinite(d.pos.x) && std::isfinite(d.pos.y) && d.size.x > 0 && d.size.y > 0;
}

// The workers that paint layers ahead for pans, shared by every scene's layer.
QThreadPool& renderPool() {
  static QThreadPool* pool = newBackgroundPool();
  return *pool;
}

}  // namespace

BrushLayer::BrushLayer(AnnotationRepository& repository, AnnoSpacesCubit& spaces,
                       PresentationBloc& presentation, QWidget* parent)
    : QWidget(parent), m_repository(repository), m_spaces(&spaces), m_presentation(&presentation) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Spare buffers are for a pan that goes on; a still view gives their memory back.
  m_spareExpiry.setSingleShot(true);
  m_spareExpiry.setInterval(2000);
  connect(&m_spareExpiry, &QTimer::timeout, this, [this] { m_spare.clear(); });
  // The presentation is rebuilt for every new space selection, so it covers that too.
  connect(&presentation, &StateHolder::stateChanged, this, [this] {
    rebuild(true);
    update();
  });
  connect(&spaces, &StateHolder::stateChanged, this, [this] {
    rebuild(true);
    update();
  });
}

BrushLayer::~BrushLayer() {
  // A painting under way stops at its next stroke; nothing of it outlives the layer.
  m_cancel->store(true);
  m_job.waitForFinished();
}

void BrushLayer::setDescriptor(const SceneDescriptor& descriptor) {
  const bool newImage = !m_hasDescriptor || descriptor.dsId != m_descriptor.dsId ||
                        descriptor.imgId != m_descriptor.imgId;
  m_descriptor = descriptor;
  m_hasDescriptor = true;
  if (newImage) {
    m_paths.clear();
    observe(descriptor.dsId, descriptor.imgId);
  }
  if (!newImage && samePlacement()) {
    // A pan moves the picture; past half the layers' reach they are painted again ahead.
    const QPointF d = shift();
    if (std::abs(d.x()) > m_margin.x() / 2.0 || std::abs(d.y()) > m_margin.y() / 2.0) renderAhead();
  } else {
    rebuild(true);
  }
  update();
}

void BrushLayer::observe(int64_t datasetId, int64_t imageId) {
  disconnect(m_observedConnection);
  m_observed = m_repository.getListenableAnnotations<BrushAnnotation>(datasetId, imageId);
  if (m_observed) {
    m_observedConnection = connect(m_observed, &ObservableAnnotations::valueChanged, this, [this] {
      rebuild(false);
      update();
    });
  }
}

void BrushLayer::resizeEvent(QResizeEvent*) {
  rebuild(true);
}

QPointF BrushLayer::shift() const {
  // Both transforms differ by a translation when only the position changed.
  const DCoord viewport{double(height()), double(width())};
  const QPointF probe(double(m_descriptor.size.x) / 2, double(m_descriptor.size.y) / 2);
  return imagePixelsToView(m_descriptor, viewport).map(probe) - m_renderedView.map(probe);
}

bool BrushLayer::samePlacement() const {
  if (m_picture.isNull() || m_renderedSize != size() || !usable(m_descriptor)) return false;
  return m_rendered.dsId == m_descriptor.dsId && m_rendered.imgId == m_descriptor.imgId &&
         m_rendered.scale == m_descriptor.scale && m_rendered.rotAngle == m_descriptor.rotAngle &&
         m_rendered.size == m_descriptor.size;
}

bool BrushLayer::coveredByShift() const {
  if (!samePlacement()) return false;
  const QPointF d = shift();
  return std::abs(d.x()) <= m_margin.x() && std::abs(d.y()) <= m_margin.y();
}

void BrushLayer::rebuild(bool viewChanged) {
  // The visible classes of the selected space, in class order, with their colour and opacity.
  QList<int64_t> order;
  QHash<int64_t, QPair<QColor, double>> visible;
  const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
  if (space && m_presentation) {
    const auto& params = m_presentation->state().visParams;
    for (const AnnoClass& c : space->classes) {
      const auto it = params.constFind({int(c.id), ToolType::brush});
      if (it == params.cend() || !it->visible) continue;
      order.append(c.id);
      visible.insert(c.id, {c.color, std::clamp(it->opacity / 100.0, 0.0, 1.0)});
    }
  }
  // The strokes of the selected space, by class.
  QHash<int64_t, QList<std::shared_ptr<BrushAnnotation>>> strokes;
  if (space && m_observed) {
    for (const AnnotationPtr& a : m_observed->value()) {
      auto stroke = std::static_pointer_cast<BrushAnnotation>(a);
      if (stroke->annoClass.spaceId != space->id || !visible.contains(stroke->annoClass.id))
        continue;
      strokes[stroke->annoClass.id].append(std::move(stroke));
    }
  }

  const bool drawable = width() > 0 && height() > 0 && m_hasDescriptor && usable(m_descriptor);
  // Nothing painted yet for this size: the current view becomes the render view.
  if (drawable && (m_picture.isNull() || m_renderedSize != size())) viewChanged = true;
  if (viewChanged) ++m_generation;
  if (viewChanged && drawable) {
    // A new render view: the buffer reaches a quarter of the view beyond each edge.
    if (m_renderedSize != size()) m_spare.clear();
    m_rendered = m_descriptor;
    m_renderedSize = size();
    m_margin = QPoint(width() / 4, height() / 4);
    m_renderedView = imagePixelsToView(m_descriptor, {double(height()), double(width())});
    m_bufferTransform = m_renderedView * QTransform::fromTranslate(m_margin.x(), m_margin.y());
  }
  QHash<int64_t, ClassLayer> layers;
  bool recompositeAll = viewChanged || order != m_order;
  QRect touched;
  for (int64_t id : order) {
    ClassLayer layer = m_layers.take(id);
    if (layer.opacity != visible.value(id).second) recompositeAll = true;
    layer.opacity = visible.value(id).second;
    layer.color = visible.value(id).first;
    const auto& list = strokes.value(id);
    if (list.isEmpty()) {
      if (!layer.image.isNull()) recompositeAll = true;
      layer.image = QImage();
      layer.painted.clear();
      layer.dirty = false;
    } else if (viewChanged || layer.image.isNull()) {
      layer.dirty = true;
    } else if (!layer.dirty) {
      // Earlier strokes unchanged: paint only what the last painted stroke gained and the strokes
      // that came after it.
      const qsizetype n = layer.painted.size();
      bool grows = list.size() >= n;
      for (qsizetype i = 0; grows && i + 1 < n; ++i)
        grows = layer.painted[i] == qMakePair(list[i]->id, list[i]->points.size());
      if (grows && n > 0)
        grows = layer.painted[n - 1].first == list[n - 1]->id &&
                layer.painted[n - 1].second <= list[n - 1]->points.size();
      if (grows && drawable) {
        for (qsizetype i = std::max<qsizetype>(0, n - 1); i < list.size(); ++i) {
          const qsizetype from = i < n ? layer.painted[i].second : 0;
          if (from < list[i]->points.size()) touched |= renderTail(layer, *list[i], from);
          const QPair<int64_t, qsizetype> entry{list[i]->id, list[i]->points.size()};
          if (i < n)
            layer.painted[i] = entry;
          else
            layer.painted.append(entry);
        }
      } else {
        layer.dirty = true;
      }
    }
    if (layer.dirty && drawable) {
      renderAll(layer, list);
      recompositeAll = true;
      ++m_generation;
    }
    layers.insert(id, std::move(layer));
  }
  if (m_layers.size() > 0) recompositeAll = true;  // classes that are no longer shown
  m_order = std::move(order);
  m_layers = std::move(layers);
  m_strokes = std::move(strokes);
  if (!drawable) return;
  if (recompositeAll) {
    composite();
  } else if (!touched.isEmpty()) {
    composite(touched);
  }
}

void BrushLayer::composite(QRect area) {
  const QSize buffer = size() + QSize(2 * m_margin.x(), 2 * m_margin.y());
  if (m_picture.size() != buffer) {
    m_picture = QImage(buffer, QImage::Format_ARGB32_Premultiplied);
    area = {};
  }
  QList<QPair<const QImage*, double>> layers;
  for (int64_t id : std::as_const(m_order)) {
    const ClassLayer& layer = m_layers[id];
    layers.append({&layer.image, layer.opacity});
  }
  composite(m_picture, layers, area);
}

void BrushLayer::composite(QImage& picture, const QList<QPair<const QImage*, double>>& layers,
                           QRect area) {
  const QRect all(QPoint(0, 0), picture.size());
  area = area.isEmpty() ? all : area.intersected(all);
  QPainter painter(&picture);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(area, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipRect(area);
  for (const auto& [image, opacity] : layers) {
    if (image->isNull()) continue;
    painter.setOpacity(opacity);
    painter.drawImage(area.topLeft(), *image, area);
  }
}

const QPolygonF& BrushLayer::pointsOf(const BrushAnnotation& stroke) {
  CachedPath& cached = m_paths[stroke.id];
  const double w = double(m_descriptor.size.x);
  const double h = double(m_descriptor.size.y);
  if (cached.points.size() > stroke.points.size()) cached = CachedPath{};
  cached.points.reserve(stroke.points.size());
  for (qsizetype i = cached.points.size(); i < stroke.points.size(); ++i) {
    const QPointF p(stroke.points[i].x() * w, stroke.points[i].y() * h);
    cached.points.append(p);
    // By hand: QRectF's union ignores rectangles without area.
    if (i == 0) {
      cached.bounds = QRectF(p, QSizeF(0, 0));
    } else {
      cached.bounds.setLeft(std::min(cached.bounds.left(), p.x()));
      cached.bounds.setRight(std::max(cached.bounds.right(), p.x()));
      cached.bounds.setTop(std::min(cached.bounds.top(), p.y()));
      cached.bounds.setBottom(std::max(cached.bounds.bottom(), p.y()));
    }
  }
  return cached.points;
}

QList<BrushLayer::StrokeCopy> BrushLayer::copyOf(
    const QList<std::shared_ptr<BrushAnnotation>>& strokes) {
  QList<StrokeCopy> copies;
  copies.reserve(strokes.size());
  for (const auto& stroke : strokes) {
    const QPolygonF& points = pointsOf(*stroke);
    copies.append({stroke->id, stroke->points.size(), points, m_paths[stroke->id].bounds,
                   stroke->width, stroke->annoClass.color,
                   stroke->strokeType == StrokeType::eraser});
  }
  return copies;
}

void BrushLayer::paintStrokes(QImage& image, const QList<StrokeCopy>& strokes,
                              const QTransform& transform, QRect area,
                              const std::atomic_bool* cancel) {
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(area, Qt::transparent);
  painter.setClipRect(area);
  painter.setRenderHint(QPainter::Antialiasing);
  const double zoom = std::sqrt(std::abs(transform.determinant()));
  const QRectF reachable(area);
  for (const StrokeCopy& stroke : strokes) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return;
    // Strokes wholly outside the area cost nothing.
    const double reach = stroke.width / 2 + 1;
    if (!transform.mapRect(stroke.bounds.adjusted(-reach, -reach, reach, reach))
             .intersects(reachable))
      continue;
    drawStroke(painter, transform.map(stroke.points), 0, stroke.width * zoom, stroke.color,
               stroke.eraser, reachable);
  }
}

void BrushLayer::drawStroke(QPainter& painter, const QPolygonF& points, qsizetype from,
                            double width, const QColor& color, bool eraser, const QRectF& area) {
  // A round-capped, round-joined line is the union of its flat segments and a disc at every
  // point; painted so it fills far faster than one outline that crosses itself, and the parts
  // away from the area are left out.
  const double r = width / 2;
  const QRectF near = area.adjusted(-r - 1, -r - 1, r + 1, r + 1);
  QVarLengthArray<QLineF, 256> lines;
  QVarLengthArray<QPointF, 256> discs;
  for (qsizetype i = std::max<qsizetype>(0, from); i < points.size(); ++i) {
    const QPointF& p = points[i];
    if (near.contains(p)) discs.append(p);
    if (i == 0) continue;
    const QPointF& q = points[i - 1];
    if (std::max(p.x(), q.x()) >= near.left() && std::min(p.x(), q.x()) <= near.right() &&
        std::max(p.y(), q.y()) >= near.top() && std::min(p.y(), q.y()) <= near.bottom())
      lines.append(QLineF(q, p));
  }
  painter.setCompositionMode(eraser ? QPainter::CompositionMode_Clear
                                    : QPainter::CompositionMode_SourceOver);
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  if (!lines.isEmpty()) painter.drawLines(lines.data(), int(lines.size()));
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (const QPointF& p : discs) painter.drawEllipse(p, r, r);
}

QList<QPair<int64_t, qsizetype>> BrushLayer::listOf(const QList<StrokeCopy>& strokes) {
  QList<QPair<int64_t, qsizetype>> painted;
  painted.reserve(strokes.size());
  for (const StrokeCopy& stroke : strokes) painted.append({stroke.id, stroke.count});
  return painted;
}

void BrushLayer::renderAll(ClassLayer& layer,
                           const QList<std::shared_ptr<BrushAnnotation>>& strokes) {
  const QSize buffer = size() + QSize(2 * m_margin.x(), 2 * m_margin.y());
  const QList<StrokeCopy> copies = copyOf(strokes);
  layer.painted = listOf(copies);
  layer.image = QImage();
  if (!copies.isEmpty()) {
    layer.image = QImage(buffer, QImage::Format_ARGB32_Premultiplied);
    paintStrokes(layer.image, copies, m_bufferTransform, QRect(QPoint(0, 0), buffer));
  }
  layer.dirty = false;
  ++m_fullRenders;
}

BrushLayer::Painted BrushLayer::paintMoved(QList<ClassCopy>& classes, const QImage& picture,
                                           QImage pictureTarget, QPoint offset, QSize buffer,
                                           const QTransform& transform,
                                           const std::atomic_bool& cancel) {
  QElapsedTimer timer;
  timer.start();
  // What the old buffer shows, moved by the offset, stays; only the strips it leaves bare are
  // painted, with the strokes that reach into them.
  const QRect all(QPoint(0, 0), buffer);
  const QRegion bare = QRegion(all) - QRegion(all.translated(offset));
  // Into a spare buffer where there is one: fresh memory costs more than the painting here.
  const auto moved = [&](const QImage& old, QImage& target) {
    QImage image = target.size() == buffer ? std::move(target)
                                           : QImage(buffer, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offset, old);
    return image;
  };
  Painted result;
  for (ClassCopy& copy : classes) {
    result.painted.append(listOf(copy.strokes));
    if (copy.strokes.isEmpty()) {
      result.images.append(QImage());
      continue;
    }
    if (copy.old.isNull()) {
      QImage image(buffer, QImage::Format_ARGB32_Premultiplied);
      paintStrokes(image, copy.strokes, transform, all, &cancel);
      result.images.append(image);
      continue;
    }
    QImage image = moved(copy.old, copy.target);
    for (const QRect& strip : bare) paintStrokes(image, copy.strokes, transform, strip, &cancel);
    result.images.append(image);
  }
  QList<QPair<const QImage*, double>> layers;
  for (qsizetype i = 0; i < classes.size(); ++i)
    layers.append({&result.images[i], classes[i].opacity});
  result.picture = moved(picture, pictureTarget);
  for (const QRect& strip : bare) composite(result.picture, layers, strip);
  result.ms = double(timer.nsecsElapsed()) / 1e6;
  return result;
}

void BrushLayer::renderAhead() {
  if (m_ahead || m_picture.isNull() || !samePlacement()) return;
  m_ahead = true;
  ++m_aheadRenders;
  m_spareExpiry.start();
  // The new buffer is the old one moved by whole pixels, so that what it shows can be kept.
  const QPointF d = shift();
  const QPoint offset(qRound(d.x()), qRound(d.y()));
  const QTransform move = QTransform::fromTranslate(offset.x(), offset.y());
  const QTransform view = m_renderedView * move;
  const QTransform transform = m_bufferTransform * move;
  const QSize buffer = m_picture.size();
  QList<ClassCopy> classes;
  for (int64_t id : std::as_const(m_order)) {
    const ClassLayer& layer = m_layers[id];
    ClassCopy copy{layer.opacity, copyOf(m_strokes.value(id)), layer.image, {}};
    // A layer that is not exactly what the copies list is painted whole.
    if (layer.painted != listOf(copy.strokes)) copy.old = QImage();
    if (!copy.old.isNull() && !m_spare.isEmpty()) copy.target = m_spare.takeLast();
    classes.append(std::move(copy));
  }
  QImage pictureTarget = m_spare.isEmpty() ? QImage() : m_spare.takeLast();
  const int generation = m_generation;
  // The spare buffers go over unshared, so the worker paints into them without a copy.
  m_job = QtConcurrent::run(&renderPool(), [classes = std::move(classes), picture = m_picture,
                                            pictureTarget = std::move(pictureTarget), offset,
                                            buffer, transform, cancel = m_cancel]() mutable {
    return paintMoved(classes, picture, std::move(pictureTarget), offset, buffer, transform,
                      *cancel);
  });
  // The result comes back on this thread, and not at all once the layer is gone; always from the
  // event loop, even when the worker was done before the continuation was attached.
  m_job.then(this, [this, generation, view, transform, order = m_order](const Painted& painted) {
    QMetaObject::invokeMethod(
        this, [=, this] { takeAhead(generation, view, transform, order, painted); },
        Qt::QueuedConnection);
  });
}

void BrushLayer::takeAhead(int generation, const QTransform& view, const QTransform& transform,
                           const QList<int64_t>& order, const Painted& painted) {
  m_ahead = false;
  m_aheadMs += painted.ms;
  // Only a picture for the placement the layers were last painted for, made since then.
  if (generation == m_generation && samePlacement() && order == m_order) {
    m_renderedView = view;
    m_bufferTransform = transform;
    // The buffers replaced become spares for the next pan, once nothing else holds them.
    const auto spare = [this](QImage old) {
      if (!old.isNull() && old.size() == m_picture.size() && old.isDetached() &&
          m_spare.size() <= m_order.size())
        m_spare.append(std::move(old));
    };
    for (qsizetype i = 0; i < order.size(); ++i) {
      ClassLayer& layer = m_layers[order[i]];
      spare(std::exchange(layer.image, painted.images[i]));
      layer.painted = painted.painted[i];
      layer.dirty = false;
    }
    spare(std::exchange(m_picture, painted.picture));
    // Strokes that grew or came meanwhile are painted on top; an earlier one changed, all again.
    rebuild(false);
    update();
  }
  // The pan may have gone on past half the new reach meanwhile.
  if (samePlacement()) {
    const QPointF d = shift();
    if (std::abs(d.x()) > m_margin.x() / 2.0 || std::abs(d.y()) > m_margin.y() / 2.0) renderAhead();
  }
}

QRect BrushLayer::renderTail(ClassLayer& layer, const BrushAnnotation& stroke, qsizetype from) {
  if (layer.image.isNull() || stroke.points.isEmpty()) return {};
  // From the last point painted on.
  const qsizetype start = std::max<qsizetype>(0, from - 1);
  const QPolygonF tail = m_bufferTransform.map(pointsOf(stroke).mid(start));
  const double width = stroke.width * std::sqrt(std::abs(m_bufferTransform.determinant()));
  QPainter painter(&layer.image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawStroke(painter, tail, from - start, width, stroke.annoClass.color,
             stroke.strokeType == StrokeType::eraser, QRectF(layer.image.rect()));
  ++m_segmentRenders;
  const double reach = width / 2 + 2;
  return tail.boundingRect().adjusted(-reach, -reach, reach, reach).toAlignedRect();
}

void BrushLayer::paintEvent(QPaintEvent* event) {
  if (!samePlacement()) return;
  // Past the layers' reach while they are painted ahead: the picture's edge shows for a moment.
  if (!coveredByShift()) ++m_uncoveredPaints;
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.drawImage(QPointF(-m_margin.x(), -m_margin.y()) + shift(), m_picture);
}
