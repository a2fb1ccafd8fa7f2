/*
 * Draws the brush circle or the polygon line at the pointer and sets the cursor shape of the input
 * area. CustomCursorRegion filters the area's events and passes positions to the CursorBloc, whose
 * state change makes CursorLayer::refresh() work out the drawn area and schedule repaints.
 * circle() and rubberBand() each require a different active tool, so at most one of them is drawn.
 * paintEvent() computes both again from the current state.
 */
#include "features/annotation/custom_cursor/cursor_layer.h"

#include "core/global_settings/global_settings.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/scene/state/presentation_bloc.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

bool annotating(GlobalSettings& settings) {
  return settings.appMode() == AppMode::annotation;
}

}  // namespace

CursorLayer::CursorLayer(CursorBloc& cursor, ToolsetBloc& toolset, BrushBloc& brush,
                         PresentationBloc& presentation, GlobalSettings& settings, QWidget* parent)
    : QWidget(parent),
      m_cursor(&cursor),
      m_toolset(&toolset),
      m_brush(&brush),
      m_presentation(&presentation),
      m_settings(settings) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // These are the holders whose state circle() and rubberBand() read; with one left out, the
  // drawing would stay outdated until another of them changed.
  for (StateHolder* holder : std::initializer_list<StateHolder*>{
           &cursor, &toolset, &brush, &toolset.polygonToolBloc(), &presentation})
    connect(holder, &StateHolder::stateChanged, this, &CursorLayer::refresh);
  connect(&settings, &GlobalSettings::changed, this, &CursorLayer::refresh);
}

QRectF CursorLayer::circle() const {
  // The holders sit in QPointers, which turn null when their object is destroyed, so the layer may
  // outlive them. The settings are a plain reference and must stay alive.
  if (!m_cursor || !m_toolset || !m_brush || !m_presentation) return {};
  if (!annotating(m_settings) || m_toolset->activeToolType() != ToolType::brush ||
      !m_presentation->state().toolsActive || m_cursor->state().isOutside())
    return {};
  // The state holds the radius as a natural logarithm: rad 0 gives radius 1, and rad 3 about 20, a
  // circle about 40 across.
  const double r = std::exp(m_brush->state().rad);
  const QPointF at = m_cursor->state().position;
  return QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r);
}

void CursorLayer::setDescriptor(const SceneDescriptor& descriptor) {
  m_descriptor = descriptor;
  refresh();
}

std::optional<QLineF> CursorLayer::rubberBand() const {
  if (!m_cursor || !m_toolset || !m_presentation || !m_descriptor) return std::nullopt;
  if (!annotating(m_settings) || m_toolset->activeToolType() != ToolType::polygon ||
      !m_presentation->state().toolsActive || m_cursor->state().isOutside())
    return std::nullopt;
  const std::shared_ptr<PolygonAnnotation> polygon = m_toolset->polygonToolBloc().openPolygon();
  // The open polygon comes from the toolset, not from this scene, so its dataset and image are
  // compared; otherwise the line could start at a vertex of another image.
  if (!polygon || polygon->points.size() < 2 || polygon->datasetId != m_descriptor->dsId ||
      polygon->imageId != m_descriptor->imgId)
    return std::nullopt;
  const SceneDescriptor& d = *m_descriptor;
  // A view with such a scale or angle cannot place the vertex. The mapped point is checked again
  // below, as it may still come out non-finite.
  if (!std::isfinite(d.scale) || !(d.scale > 0) || !std::isfinite(d.rotAngle)) return std::nullopt;
  // The size is passed height first, then width.
  const QPointF from = imageToView(d, {double(height()), double(width())}, polygon->points.last());
  if (!std::isfinite(from.x()) || !std::isfinite(from.y())) return std::nullopt;
  return QLineF(from, m_cursor->state().position);
}

QRect CursorLayer::drawnArea() const {
  QRectF area = circle();
  if (const std::optional<QLineF> line = rubberBand())
    area |= QRectF(line->p1(), line->p2()).normalized().adjusted(-1, -1, 1, 1);
  return area.isEmpty() ? QRect() : area.toAlignedRect().adjusted(-2, -2, 2, 2);
}

void CursorLayer::refresh() {
  const QRect next = drawnArea();
  if (next == m_drawn) return;
  // Only the places the drawing leaves and takes are repainted.
  update(m_drawn);
  update(next);
  m_drawn = next;
}

void CursorLayer::paintEvent(QPaintEvent*) {
  const QRectF c = circle();
  const std::optional<QLineF> line = rubberBand();
  if ((c.isEmpty() || !m_brush) && !line) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!c.isEmpty() && m_brush) {
    QColor color = m_brush->state().selectedClass.color;
    color.setAlphaF(0.8f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(c);
  }
  if (line) {
    painter.setPen(QPen(QColor(0, 0, 0, 77), 1));
    painter.drawLine(*line);
  }
}

CustomCursorRegion::CustomCursorRegion(QWidget& area, CursorBloc& cursor, ToolsetBloc& toolset,
                                       PresentationBloc& presentation, GlobalSettings& settings)
    : QObject(&area),
      m_area(area),
      m_cursor(&cursor),
      m_toolset(&toolset),
      m_presentation(&presentation),
      m_settings(settings) {
  // Without tracking, move events arrive only while a button is held, and the drawing would not
  // follow a free pointer.
  area.setMouseTracking(true);
  area.installEventFilter(this);
  connect(&toolset, &StateHolder::stateChanged, this, &CustomCursorRegion::updateShape);
  connect(&presentation, &StateHolder::stateChanged, this, &CustomCursorRegion::updateShape);
  connect(&settings, &GlobalSettings::changed, this, &CustomCursorRegion::updateShape);
  // Sets the shape for the present state, before any change is announced.
  updateShape();
}

Qt::CursorShape CustomCursorRegion::shape() const {
  if (!annotating(m_settings) || !m_toolset || !m_presentation ||
      !m_presentation->state().toolsActive)
    return Qt::ArrowCursor;
  switch (m_toolset->activeToolType()) {
    case ToolType::brush:
      // The circle drawn by CursorLayer takes the pointer's place.
      return Qt::BlankCursor;
    case ToolType::polygon:
    case ToolType::points:
      return Qt::CrossCursor;
    case ToolType::panScene:
      return Qt::ArrowCursor;
  }
  return Qt::ArrowCursor;
}

void CustomCursorRegion::updateShape() {
  m_area.setCursor(shape());
}

bool CustomCursorRegion::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &m_area || !m_cursor) return false;
  switch (event->type()) {
    case QEvent::Enter:
      m_cursor->add<CursorEvent>(static_cast<QEnterEvent*>(event)->position());
      break;
    case QEvent::MouseMove:
      m_cursor->add<CursorEvent>(static_cast<QMouseEvent*>(event)->position());
      break;
    case QEvent::Leave:
      // Infinite coordinates make isOutside() true, which removes the circle or line from the
      // layer.
      m_cursor->add<CursorEvent>(QPointF(CursorState::kOutside, CursorState::kOutside));
      break;
    default:
      break;
  }
  // The events are only observed; false lets the area handle them as usual.
  return false;
}
