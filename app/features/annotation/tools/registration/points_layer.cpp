/*
 * Draws a scene's registration points and their number labels through the scene's transform, and
 * turns pointer moves into hover events. A new descriptor, a state change of the tool, a change in
 * the observed series or a resize leads to a refresh, which hands new labels to the child layer
 * and schedules a repaint. Dots, labels and hover hit-testing share placedPoints(), so they agree
 * on positions and series indices. The hovered index goes to PointToolBloc and comes back through
 * its state, which decides what is dimmed or ringed.
 */
#include "features/annotation/tools/registration/points_layer.h"

#include "core/themes/colors.h"
#include "core/themes/theme.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Rejects a view whose transform would give meaningless positions: a zero, negative, infinite or
// NaN scale, a non-finite angle or offset, or an empty image.
bool usable(const SceneDescriptor& d) {
  return std::isfinite(d.scale) && d.scale > 0 && std::isfinite(d.rotAngle) &&
         std::isfinite(d.pos.x) && std::isfinite(d.pos.y) && d.size.x > 0 && d.size.y > 0;
}

const QColor kRedAccent(0xFF, 0x52, 0x52);

// Scales the alpha the colour already has, so an opaque colour at 0.5 ends up half transparent.
QColor faded(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

}  // namespace

PointLabelsLayer::PointLabelsLayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without a system background the dots and tiles underneath stay visible between the labels.
  setAttribute(Qt::WA_NoSystemBackground);
}

// The two lists run in parallel: dimmed[i] belongs to labels[i].
void PointLabelsLayer::setLabels(QList<QPair<QPointF, QString>> labels, QList<bool> dimmed) {
  m_labels = std::move(labels);
  m_dimmed = std::move(dimmed);
  update();
}

QStringList PointLabelsLayer::texts() const {
  QStringList out;
  for (const auto& label : m_labels) out << label.second;
  return out;
}

void PointLabelsLayer::paintEvent(QPaintEvent*) {
  if (m_labels.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto theme = KestrovaTheme::of(this);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  for (qsizetype i = 0; i < m_labels.size(); ++i) {
    const auto& [corner, text] = m_labels[i];
    // The box is 10 px wider than the text, which is then inset by 5 px on both sides.
    const QRectF box(corner, QSizeF(metrics.horizontalAdvance(text) + 10, metrics.height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(theme->scheme.surface, 0.5));
    painter.drawRoundedRect(box, 4, 4);
    // A label without a matching flag is drawn at full strength.
    const bool dimmed = i < m_dimmed.size() && m_dimmed[i];
    painter.setPen(dimmed ? faded(theme->scheme.onSurface, 0.5) : theme->scheme.onSurface);
    painter.drawText(box.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

PointsLayer::PointsLayer(PointToolBloc& points, AnnotationRepository& repository, QWidget* parent)
    : QWidget(parent),
      m_points(&points),
      m_repository(repository),
      m_labels(new PointLabelsLayer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Hover, active series and the one-group flag all live in the state, so one signal covers them.
  connect(&points, &StateHolder::stateChanged, this, &PointsLayer::refresh);
}

void PointsLayer::setDescriptor(const SceneDescriptor& descriptor) {
  // Compared before m_descriptor is overwritten. The flag makes the first descriptor count as new
  // even if its ids equal the default ones.
  const bool newImage = !m_hasDescriptor || descriptor.dsId != m_descriptor.dsId ||
                        descriptor.imgId != m_descriptor.imgId;
  m_descriptor = descriptor;
  m_hasDescriptor = true;
  if (newImage) observe(descriptor.dsId, descriptor.imgId);
  refresh();
}

// Drops the old image's connection first, so that its later changes no longer refresh this layer.
// With no list to observe, drawing() is false.
void PointsLayer::observe(int64_t datasetId, int64_t imageId) {
  disconnect(m_observedConnection);
  m_observed = m_repository.getListenableAnnotations<RegPointSeries>(datasetId, imageId);
  if (m_observed)
    m_observedConnection =
        connect(m_observed, &ObservableAnnotations::valueChanged, this, &PointsLayer::refresh);
}

void PointsLayer::resizeEvent(QResizeEvent*) {
  // The label layer is in no layout, so it is resized by hand. Positions depend on the viewport
  // size too, hence the refresh.
  m_labels->setGeometry(rect());
  refresh();
}

bool PointsLayer::drawing() const {
  return m_points && m_observed && m_hasDescriptor && usable(m_descriptor) &&
         m_points->state().scenesFromOneGroup && !m_observed->value().isEmpty();
}

// The index counts the observed series, including those without a point here. If only the first
// and third series have one, the indices are 0 and 2 and the labels read 1 and 3.
QList<PlacedPoint> PointsLayer::placedPoints() const {
  QList<PlacedPoint> out;
  if (!drawing()) return out;
  // DCoord takes the vertical value first, both here and for the image point below.
  const DCoord viewport{double(height()), double(width())};
  const QList<std::shared_ptr<RegPointSeries>> series = m_observed->as<RegPointSeries>();
  for (qsizetype i = 0; i < series.size(); ++i) {
    for (const auto& entry : series[i]->points) {
      if (entry.first != m_descriptor.imgId || !entry.second) continue;
      out.append(
          {i, imageToView(m_descriptor, viewport, DCoord{entry.second->y, entry.second->x})});
    }
  }
  return out;
}

// While nothing is to be drawn the lists stay empty, and passing them on clears the labels shown
// before.
void PointsLayer::refresh() {
  QList<QPair<QPointF, QString>> labels;
  QList<bool> dimmed;
  if (drawing()) {
    const PointToolState& s = m_points->state();
    const QList<std::shared_ptr<RegPointSeries>> series = m_observed->as<RegPointSeries>();
    for (const PlacedPoint& p : placedPoints()) {
      const RegPointSeries& one = *series[p.index];
      const bool hovered = s.hoveredAnnotationIdx == p.index;
      // Index 2 gives "3", and "3. Apex" while that series is hovered and named Apex.
      QString text = QString::number(p.index + 1);
      if (hovered && !one.name.isEmpty()) text += QStringLiteral(". ") + one.name;
      labels.append({p.position, text});
      dimmed.append(s.hoveredAnnotationIdx != -1 && !hovered);
    }
  }
  m_labels->setLabels(std::move(labels), std::move(dimmed));
  update();
}

void PointsLayer::paintEvent(QPaintEvent*) {
  const QList<PlacedPoint> placed = placedPoints();
  if (placed.isEmpty()) return;
  const PointToolState& s = m_points->state();
  // Any hover dims the first two passes, the hovered series' own dot included; the last pass
  // paints that one again in full red.
  const bool dimmed = s.hoveredAnnotationIdx != -1;
  const QColor red(Qt::red);
  const QColor black(Qt::black);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // `diameter` is a full width while `ring` is a radius: 5 and 2.5 put the ring on the dot's edge,
  // 5 and 8 leave a gap around it.
  const auto dot = [&](QPointF at, double diameter, QColor fill, double ring, QColor ringColor,
                       double stroke) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(at, diameter / 2, diameter / 2);
    painter.setPen(QPen(ringColor, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, ring, ring);
  };
  // The other series first, then the active one over them, then the hovered one on top.
  for (const PlacedPoint& p : placed) {
    // With no active series this comparison is false for every point, so all are drawn in this
    // pass and none in the next.
    if (s.activeAnnotationIdx == p.index) continue;
    dot(p.position, 5, dimmed ? faded(red, 0.5) : QColor(255, 0, 0, 200), 2.5,
        dimmed ? faded(black, 0.5) : black, 1);
  }
  for (const PlacedPoint& p : placed) {
    if (s.activeAnnotationIdx != p.index) continue;
    // The active dot gives up its larger size while a series is hovered.
    const double diameter = dimmed ? 5 : 10;
    dot(p.position, diameter, dimmed ? faded(red, 0.5) : red, diameter / 2,
        dimmed ? faded(black, 0.5) : black, 1);
  }
  for (const PlacedPoint& p : placed) {
    if (s.hoveredAnnotationIdx != p.index) continue;
    dot(p.position, 5, red, 8, kRedAccent, 2);
  }
}

PointHoveringRegions::PointHoveringRegions(QWidget& area, PointsLayer& layer, PointToolBloc& points)
    : QObject(&area), m_area(area), m_layer(&layer), m_points(&points) {
  // Without tracking, Qt sends moves only while a button is held, and plain hovering would go
  // unnoticed. The area is also this object's parent, so the m_area reference does not outlive it.
  area.setMouseTracking(true);
  area.installEventFilter(this);
}

// A point at (100, 40) gets the square from (97.5, 37.5) to (102.5, 42.5). At x = 1 the left edge
// becomes 0 instead of -1.5 and the width stays 5.
QRectF PointHoveringRegions::region(QPointF position) {
  const double left = std::max(0.0, position.x() - kSide / 2);
  const double top = std::max(0.0, position.y() - kSide / 2);
  return QRectF(left, top, kSide, kSide);
}

void PointHoveringRegions::hover(int64_t index) {
  // Repeats are dropped, so moving within one region, or over empty space, does not send an event
  // per move.
  if (index == m_hovered || !m_points) return;
  m_hovered = index;
  m_points->add<HoveredSeriesChangedEvent>(index);
}

// Returns false on every path, so the area still handles its own input.
bool PointHoveringRegions::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &m_area || !m_layer) return false;
  QPointF at;
  switch (event->type()) {
    case QEvent::Enter:
      at = static_cast<QEnterEvent*>(event)->position();
      break;
    case QEvent::MouseMove:
      at = static_cast<QMouseEvent*>(event)->position();
      break;
    case QEvent::Leave:
      hover(-1);
      return false;
    default:
      return false;
  }
  // The area and the layer cover the same rectangle of the scene.
  const QPointF local = m_layer->mapFromGlobal(m_area.mapToGlobal(at));
  int64_t under = -1;
  // There is no early exit, so where regions overlap the later series wins. Nothing placed leaves
  // -1, which ends an earlier hover.
  for (const PlacedPoint& p : m_layer->placedPoints()) {
    if (region(p.position).contains(local)) under = p.index;
  }
  hover(under);
  return false;
}
