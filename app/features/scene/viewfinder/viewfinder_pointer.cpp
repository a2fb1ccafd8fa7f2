/*
 * Places and paints the rectangle of the shown part and turns mouse input on it into events.
 * rectangle() works out the geometry from the bloc's state, the controller's descriptor and the
 * map's area; refresh() puts the widget on the whole pixels around it and keeps the exact
 * rectangle for painting. The mouse handlers only send drag and tap events to the bloc, so the
 * rectangle moves when refresh() is next called.
 */
#include "features/scene/viewfinder/viewfinder_pointer.h"

#include "core/themes/theme.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/viewfinder/draggable_preview.h"
#include "features/scene/viewfinder/viewfinder_bloc.h"

#include <QPainter>

#include <cmath>

ViewfinderPointer::ViewfinderPointer(ViewfinderBloc& bloc, SceneController& controller,
                                     DraggablePreview& map)
    : QWidget(&map), m_bloc(bloc), m_controller(controller), m_map(map) {
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_fill = theme.dark ? theme.scheme.surfaceContainerHighest : theme.scheme.shadow;
    m_fill.setAlphaF(0.5f);
    m_border = theme.scheme.primary;
    m_border.setAlphaF(0.8f);
    update();
  });
  // Stays hidden until refresh() finds a rectangle to show.
  hide();
}

std::optional<QRectF> ViewfinderPointer::rectangle() const {
  const ViewfinderState& s = m_bloc.state();
  const SceneDescriptor& d = m_controller.descriptor();
  const QRect area = m_map.area();
  if (!s.viewfinderSize || !s.previewSize || !(d.scale > 0) || area.isEmpty()) return std::nullopt;
  const double imageHeight = double(d.size.y);
  if (!(imageHeight > 0)) return std::nullopt;
  // Map pixels per image pixel.
  const double k = s.previewSize->y / imageHeight;
  // Dividing by the scale gives the area in image pixels, and k brings that to map pixels: an area
  // 800 high at scale 2 covers 400 image pixels, which at k = 0.03 are 12 on the map.
  const double height = area.height() * k / d.scale;
  const double width = area.width() * k / d.scale;
  const DCoord box = *s.viewfinderSize;
  // Written as negations so that a NaN size also gives none. On a box 60 high and 120 wide the
  // rectangle goes at a height of 54 or a width of 108.
  if (!(height < kHideAbove * box.y) || !(width < kHideAbove * box.x)) return std::nullopt;
  const DCoord at = d.posR();
  const double cy = DraggablePreview::kBorder + at.y * box.y;
  const double cx = DraggablePreview::kBorder + at.x * box.x;
  // In the map widget's coordinates, which sit on whole pixels.
  const QRectF r =
      QRectF(cx - width / 2, cy - height / 2, width, height).translated(-m_map.shift());
  if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
      !std::isfinite(r.height()))
    return std::nullopt;
  return r;
}

void ViewfinderPointer::refresh() {
  const std::optional<QRectF> r = rectangle();
  if (!r) {
    hide();
    return;
  }
  // Rounds outwards, so the widget covers the whole exact rectangle; m_exact keeps the fractions
  // relative to the widget's corner.
  QRect g = r->toAlignedRect();
  g.setWidth(std::max(g.width(), 1));
  g.setHeight(std::max(g.height(), 1));
  setGeometry(g);
  m_exact = r->translated(-g.topLeft());
  show();
  update();
}

void ViewfinderPointer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(m_exact, m_fill);
  painter.setPen(QPen(m_border, 1));
  painter.setBrush(Qt::NoBrush);
  // Half a pixel inwards keeps the 1 px outline inside the rectangle, where the widget's edge does
  // not clip it.
  painter.drawRect(m_exact.adjusted(0.5, 0.5, -0.5, -0.5));
}

void ViewfinderPointer::mousePressEvent(QMouseEvent* event) {
  m_press.press(*event);
  event->accept();
}

void ViewfinderPointer::mouseMoveEvent(QMouseEvent* event) {
  const std::optional<QPointF> delta = m_press.move(*event);
  if (!delta) return;
  const ViewfinderState& s = m_bloc.state();
  if (!s.previewSize || !(s.previewSize->y > 0)) return;
  // In image heights: the scene moves by the share of the image the rectangle moved by.
  const double h = s.previewSize->y;
  // Both axes are divided by the picture's height, not each by its own side: 6 px on a picture 60
  // high is 0.1 either way.
  m_bloc.add<ViewfinderPointerDragEvent>(DCoord{delta->y() / h, delta->x() / h}, &m_controller);
}

void ViewfinderPointer::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_press.release(*event)) return;
  // The point of the press counts, not that of the release, taken from this widget's coordinates
  // to the map's.
  if (const auto q = m_map.rotatedPointAt(mapToParent(m_press.pressedAt())))
    m_bloc.add<ViewfinderTapEvent>(*q, &m_controller);
}
