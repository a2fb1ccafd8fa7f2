/*
 * Maps the controller's descriptor to a thumb along one axis and maps pointer input back to a view
 * position. Descriptor changes and resizes both run through onDescriptor(), which derives m_k and
 * m_pos; thumb geometry, hit testing and painting work from these two and the track length. Taps
 * and drags end in moveTo(), which hands the new position to the controller, whose
 * descriptorChanged signal leads back to onDescriptor().
 */
#include "features/scene/titles/custom_scrollbar.h"

#include "core/themes/theme.h"
#include "features/scene/state/scene_controller.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Rounding noise of the fit must not switch a bar on.
constexpr double kActiveAbove = 1.000001;

}  // namespace

CustomScrollbar::CustomScrollbar(Qt::Orientation axis, SceneController& controller, QWidget* parent)
    : QWidget(parent), m_axis(axis), m_controller(&controller) {
  setAttribute(Qt::WA_Hover);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_track = theme.scheme.surface;
    update();
  });
  connect(&controller, &SceneController::descriptorChanged, this, &CustomScrollbar::onDescriptor);
  onDescriptor(controller.descriptor());
  m_pos = clamped(m_pos);
}

double CustomScrollbar::trackLength() const {
  return m_axis == Qt::Vertical ? height() : width();
}

bool CustomScrollbar::isActive() const {
  return std::isfinite(m_k) && m_k > kActiveAbove && trackLength() > 0;
}

double CustomScrollbar::component(DCoord c) const {
  return m_axis == Qt::Vertical ? c.y : c.x;
}

double CustomScrollbar::clamped(double pos) const {
  // Below k = 1 the range [1/(2k), 1 − 1/(2k)] would be inverted, at k = 0 unbounded: the view
  // already shows the whole image on this axis.
  if (!isActive()) return pos;
  // The thumb's centre must stay half a thumb away from either end. With m_k = 4, half is 0.125,
  // so positions are held between 0.125 and 0.875.
  const double half = 1 / (2 * m_k);
  return std::clamp(pos, half, 1 - half);
}

void CustomScrollbar::onDescriptor(const SceneDescriptor& d) {
  const double length = trackLength();
  // A rotated size of 4000 at scale 0.5 on a track of 500 gives k = 4. A zero track or scale gives
  // 0, which makes the bar inactive. m_k has to be stored before the position below, because
  // clamped() reads it.
  const double k = length > 0 && d.scale > 0 ? component(d.sizeR()) * d.scale / length : 0;
  m_k = std::isfinite(k) ? k : 0;
  // Both sides in the rotated frame: the descriptor's own position is in the image's frame and
  // differs from the thumb's at any angle but 0.
  const double rotated = component(d.posR());
  if (std::isfinite(rotated) && rotated != m_pos) m_pos = clamped(rotated);
  update();
}

double CustomScrollbar::thumbLength() const {
  const double length = trackLength();
  if (!isActive()) return length;
  return length / m_k;
}

double CustomScrollbar::thumbStart() const {
  if (!isActive()) return 0;
  const double length = trackLength();
  // With m_pos = 0.5, a length of 500 and m_k = 4, the thumb starts at 250 − 62.5 = 187.5 and ends
  // at 312.5. The lower bound of 0 absorbs rounding at the near end.
  return std::max(m_pos * length - length / (2 * m_k), 0.0);
}

RelativePosition CustomScrollbar::hitTest(double coordinate) const {
  const double start = thumbStart();
  // Both ends of the thumb count as inside.
  if (coordinate < start) return RelativePosition::before;
  if (coordinate > start + thumbLength()) return RelativePosition::after;
  return RelativePosition::inside;
}

QSize CustomScrollbar::sizeHint() const {
  return m_axis == Qt::Vertical ? QSize(kThickness, 100) : QSize(100, kThickness);
}

double CustomScrollbar::along(const QPointF& point) const {
  return m_axis == Qt::Vertical ? point.y() : point.x();
}

void CustomScrollbar::moveTo(double pos) {
  if (!m_controller || !isActive()) return;
  m_pos = clamped(pos);
  const SceneDescriptor& d = m_controller->descriptor();
  // One axis is replaced in the rotated frame and the pair is then turned back as a whole: at an
  // angle, a move along one bar changes both image coordinates.
  DCoord rotated = d.posR();
  if (m_axis == Qt::Vertical) {
    rotated.y = m_pos;
  } else {
    rotated.x = m_pos;
  }
  const DCoord target = d.derotate(rotated);
  if (std::isfinite(target.x) && std::isfinite(target.y)) m_controller->setPos(target);
  update();
}

void CustomScrollbar::resizeEvent(QResizeEvent*) {
  if (m_controller) onDescriptor(m_controller->descriptor());
}

void CustomScrollbar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isActive()) return;
  const double at = along(event->position());
  switch (hitTest(at)) {
    case RelativePosition::before:
      // moveTo() clamps, so a step near an end stops there: with m_k = 4, a tap at m_pos = 0.2
      // leads to 0.125, not 0.1.
      moveTo(m_pos - kPageStep);
      break;
    case RelativePosition::after:
      moveTo(m_pos + kPageStep);
      break;
    case RelativePosition::inside:
      m_dragging = true;
      m_lastDrag = at;
      update();
      break;
  }
}

void CustomScrollbar::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) return;
  if (!isActive()) return;
  const double at = along(event->position());
  // Pixels become a share of the whole track: 50 of 500 move the view by 0.1. Each move is
  // measured from the previous one, so after overshooting an end the thumb moves as soon as the
  // pointer turns back.
  const double delta = (at - m_lastDrag) / trackLength();
  m_lastDrag = at;
  moveTo(m_pos + delta);
}

void CustomScrollbar::mouseReleaseEvent(QMouseEvent*) {
  if (!m_dragging) return;
  m_dragging = false;
  update();
}

void CustomScrollbar::enterEvent(QEnterEvent*) {
  m_hovered = true;
  update();
}

void CustomScrollbar::leaveEvent(QEvent*) {
  m_hovered = false;
  update();
}

void CustomScrollbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_track);
  const ThemePtr theme = KestrovaTheme::of(this);
  const QColor thumb = theme->colors.scrollbarColor(isActive(), m_dragging, m_hovered);
  const double start = thumbStart();
  // Cut to the rest of the track, so that the rounded end is never painted outside the widget.
  const double length = std::min(thumbLength(), trackLength() - start);
  const QRectF box = m_axis == Qt::Vertical ? QRectF(0, start, width(), length)
                                            : QRectF(start, 0, length, height());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(thumb);
  painter.drawRoundedRect(box, kThickness / 2.0, kThickness / 2.0);
}
