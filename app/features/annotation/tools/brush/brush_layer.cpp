#include "features/annotation/tools/brush/brush_layer.h"

#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/scene/state/presentation_bloc.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool usable(const SceneDescriptor& d) {
  return std::isfinite(d.scale) && d.scale > 0 && std::isfinite(d.rotAngle) &&
         std::isfinite(d.pos.x) && std::isfinite(d.pos.y) && d.size.x > 0 && d.size.y > 0;
}

}  // namespace

BrushLayer::BrushLayer(AnnotationRepository& repository, AnnoSpacesCubit& spaces,
                       PresentationBloc& presentation, QWidget* parent)
    : QWidget(parent), m_repository(repository), m_spaces(&spaces), m_presentation(&presentation) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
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

BrushLayer::~BrushLayer() = default;

void BrushLayer::setDescriptor(const SceneDescriptor& descriptor) {
  const bool newImage = !m_hasDescriptor || descriptor.dsId != m_descriptor.dsId ||
                        descriptor.imgId != m_descriptor.imgId;
  m_descriptor = descriptor;
  m_hasDescriptor = true;
  if (newImage) {
    m_paths.clear();
    observe(descriptor.dsId, descriptor.imgId);
  }
  // A pan within the margin only moves the picture.
  rebuild(newImage || !coveredByShift());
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
  return imagePixelsToView(m_descriptor, viewport).map(probe) -
         imagePixelsToView(m_rendered, viewport).map(probe);
}

bool BrushLayer::coveredByShift() const {
  if (m_picture.isNull() || m_renderedSize != size() || !usable(m_descriptor)) return false;
  if (m_rendered.dsId != m_descriptor.dsId || m_rendered.imgId != m_descriptor.imgId ||
      m_rendered.scale != m_descriptor.scale || m_rendered.rotAngle != m_descriptor.rotAngle ||
      m_rendered.size != m_descriptor.size)
    return false;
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
  if (viewChanged && drawable) {
    // A new render view: the buffer reaches a quarter of the view beyond each edge.
    m_rendered = m_descriptor;
    m_renderedSize = size();
    m_margin = QPoint(width() / 4, height() / 4);
    m_bufferTransform = imagePixelsToView(m_descriptor, {double(height()), double(width())}) *
                        QTransform::fromTranslate(m_margin.x(), m_margin.y());
  }
  const QSize buffer = size() + QSize(2 * m_margin.x(), 2 * m_margin.y());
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
      if (layer.image.size() != buffer)
        layer.image = QImage(buffer, QImage::Format_ARGB32_Premultiplied);
      renderAll(layer, list);
      recompositeAll = true;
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
  const QRect all(QPoint(0, 0), buffer);
  area = area.isEmpty() ? all : area.intersected(all);
  QPainter painter(&m_picture);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(area, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipRect(area);
  for (int64_t id : std::as_const(m_order)) {
    const ClassLayer& layer = m_layers[id];
    if (layer.image.isNull()) continue;
    painter.setOpacity(layer.opacity);
    painter.drawImage(area.topLeft(), layer.image, area);
  }
}

void BrushLayer::setUpPen(QPainter& painter, const BrushAnnotation& stroke) {
  QPen pen(stroke.annoClass.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.setCompositionMode(stroke.strokeType == StrokeType::eraser
                                 ? QPainter::CompositionMode_Clear
                                 : QPainter::CompositionMode_SourceOver);
}

const QPainterPath& BrushLayer::pathOf(const BrushAnnotation& stroke) {
  CachedPath& cached = m_paths[stroke.id];
  const double w = double(m_descriptor.size.x);
  const double h = double(m_descriptor.size.y);
  if (cached.points > stroke.points.size()) cached = CachedPath{};
  for (qsizetype i = cached.points; i < stroke.points.size(); ++i) {
    const QPointF p(stroke.points[i].x() * w, stroke.points[i].y() * h);
    // A first point alone is a dot of the stroke's width.
    if (i == 0) cached.path.moveTo(p);
    cached.path.lineTo(p);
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
  cached.points = stroke.points.size();
  return cached.path;
}

void BrushLayer::renderAll(ClassLayer& layer,
                           const QList<std::shared_ptr<BrushAnnotation>>& strokes) {
  layer.image.fill(Qt::transparent);
  layer.painted.clear();
  QPainter painter(&layer.image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(m_bufferTransform);
  const QRectF area(QPointF(0, 0), QSizeF(layer.image.size()));
  for (const auto& stroke : strokes) {
    layer.painted.append({stroke->id, stroke->points.size()});
    const QPainterPath& path = pathOf(*stroke);
    // Strokes wholly outside the layer cost nothing.
    const double reach = stroke->width / 2 + 1;
    const QRectF bounds = m_paths[stroke->id].bounds.adjusted(-reach, -reach, reach, reach);
    if (!m_bufferTransform.mapRect(bounds).intersects(area)) continue;
    setUpPen(painter, *stroke);
    painter.drawPath(path);
  }
  layer.dirty = false;
  ++m_fullRenders;
}

QRect BrushLayer::renderTail(ClassLayer& layer, const BrushAnnotation& stroke, qsizetype from) {
  if (layer.image.isNull() || stroke.points.isEmpty()) return {};
  const double w = double(m_descriptor.size.x);
  const double h = double(m_descriptor.size.y);
  const auto at = [&](qsizetype i) {
    return QPointF(stroke.points[i].x() * w, stroke.points[i].y() * h);
  };
  QPainterPath segment;
  // From the last point painted; a stroke's first point is a dot of its width.
  segment.moveTo(at(std::max<qsizetype>(0, from - 1)));
  if (from == 0) segment.lineTo(at(0));
  for (qsizetype i = std::max<qsizetype>(1, from); i < stroke.points.size(); ++i)
    segment.lineTo(at(i));
  QPainter painter(&layer.image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(m_bufferTransform);
  setUpPen(painter, stroke);
  painter.drawPath(segment);
  pathOf(stroke);  // keeps the cached path in step
  ++m_segmentRenders;
  const double reach = stroke.width * m_rendered.scale / 2 + 2;
  return m_bufferTransform.mapRect(segment.boundingRect())
      .adjusted(-reach, -reach, reach, reach)
      .toAlignedRect();
}

void BrushLayer::paintEvent(QPaintEvent* event) {
  if (m_picture.isNull() || !coveredByShift()) return;
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.drawImage(QPointF(-m_margin.x(), -m_margin.y()) + shift(), m_picture);
}
