/*
 * Everything here runs on a position from 0 to 1: mouse and key input becomes a position, moveTo()
 * puts it on a step, and the mapping turns it into the value that is kept, shown and handed to the
 * change action. setValue() is the way in from outside and stays silent, so a scene change can be
 * shown without being sent back to the scene. Painting and handle placement both go through
 * pixelOf(), which keeps track, labels and handle aligned. The two sliders at the end tie this to
 * a SceneController: their actions write to it and their refresh() reads from it.
 */
#include "features/scene/controls/kestrova_slider.h"

#include "core/themes/theme.h"
#include "features/scene/controls/slider_tip.h"
#include "features/scene/state/scene_controller.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kEnd = SliderTip::kSize / 2.0;  // the handle's centre never leaves the widget
constexpr int kTrackWidth = 4;
constexpr int kLabelGap = 22;         // between the two texts of a vertical slider's label
constexpr int kLabelBelow = 33;       // where a horizontal slider's label texts start
constexpr double kLabelPoints = 7.5;  // small enough for a 52-pixel-wide slider
}  // namespace

// Divisions are held at 1 or more because moveTo() and keyPressEvent() divide by them.
KestrovaSlider::KestrovaSlider(Qt::Orientation axis, SliderMapping mapping, int divisions,
                               std::unique_ptr<SliderFormatter> formatter,
                               std::function<void(double)> onChange, QWidget* parent)
    : QWidget(parent),
      m_axis(axis),
      m_mapping(mapping),
      m_divisions(std::max(divisions, 1)),
      m_formatter(std::move(formatter)),
      m_onChange(std::move(onChange)),
      m_value(mapping.min),
      m_handle(new SliderTip(false, this)) {
  // A press on the handle must reach the slider itself, which does all the dragging.
  m_handle->setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::ClickFocus);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_track = theme.scheme.secondaryContainer;
    m_labelColor = theme.scheme.onSurfaceVariant;
    update();
  });
  // The starting value was set without setValue(), so the handle has no text or place yet.
  placeHandle();
}

KestrovaSlider::~KestrovaSlider() = default;

int KestrovaSlider::length() const {
  return m_axis == Qt::Vertical ? height() : width();
}

// Vertical pixels run downwards while values grow upwards, so position 0 lies kEnd above the
// bottom edge and 1 lies kEnd below the top. A slider shorter than its handle has a span of 0 and
// puts every position on one pixel.
double KestrovaSlider::pixelOf(double position) const {
  const double span = std::max(length() - 2 * kEnd, 0.0);
  return m_axis == Qt::Vertical ? length() - kEnd - position * span : kEnd + position * span;
}

// The result is not clamped: a pointer beyond the track's end gives less than 0 or more than 1,
// and moveTo() holds it in range.
double KestrovaSlider::positionAt(QPointF point) const {
  const double span = length() - 2 * kEnd;
  if (!(span > 0)) return 0;
  const double along = m_axis == Qt::Vertical ? length() - kEnd - point.y() : point.x() - kEnd;
  return along / span;
}

QList<KestrovaSlider::Label> KestrovaSlider::labels() const {
  QList<Label> out;
  for (double v : sliderLabelValues(length(), m_mapping))
    out.append({m_mapping.toPosition(v), m_formatter->formatLabel(v)});
  return out;
}

// The value is kept as it was, even if the new range excludes it; a caller that changes the range
// sets the value afterwards, as ScaleSlider::refresh() does.
void KestrovaSlider::setMapping(const SliderMapping& mapping) {
  m_mapping = mapping;
  placeHandle();
  update();
}

void KestrovaSlider::setValue(double value) {
  if (std::isnan(value)) return;
  // This result stands only for input outside the range or for a degenerate range. No step is
  // applied, so a value set from outside may rest between two steps.
  m_value = m_mapping.toValue(m_mapping.toPosition(value));
  // Within the range the value itself, not its image through a position.
  if (!m_mapping.degenerate() && value >= m_mapping.min && value <= m_mapping.max) m_value = value;
  placeHandle();
}

// With the rotation slider's 1440 divisions, position 0.5003 becomes 720.432, rounds to 720 and
// gives 0.5, which is 0 degrees. NaN is turned away first because clamping would let it through.
void KestrovaSlider::moveTo(double position) {
  if (std::isnan(position)) return;
  const double stepped = std::round(std::clamp(position, 0.0, 1.0) * m_divisions) / m_divisions;
  const double value = m_mapping.toValue(stepped);
  // Pointer moves within one step end here, so the action runs once per new value and not once per
  // mouse event.
  if (value == m_value) return;
  m_value = value;
  placeHandle();
  if (m_dragging) showDragTooltip();
  // The action comes last: it may read the slider or set it again, and nothing here overwrites
  // that.
  if (m_onChange) m_onChange(value);
}

void KestrovaSlider::placeHandle() {
  m_handle->setText(m_formatter->formatTip(m_value));
  const QSize size = m_handle->size();
  const double at = pixelOf(position());
  if (m_axis == Qt::Vertical) {
    m_handle->move(int(std::lround((width() - size.width()) / 2.0)),
                   int(std::lround(at - size.height() / 2.0)));
  } else {
    m_handle->move(int(std::lround(at - size.width() / 2.0)), 0);
  }
}

void KestrovaSlider::showDragTooltip() {
  const QRect h = m_handle->geometry();
  const QPoint beside =
      m_axis == Qt::Vertical ? QPoint(h.left() - 64, h.top()) : QPoint(h.left(), h.top() - 32);
  QToolTip::showText(mapToGlobal(beside), m_formatter->formatTooltip(m_value), this);
}

void KestrovaSlider::resizeEvent(QResizeEvent*) {
  placeHandle();
}

void KestrovaSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_track);
  const double from = pixelOf(0);
  const double to = pixelOf(1);
  if (m_axis == Qt::Vertical) {
    const double x = width() / 2.0 - kTrackWidth / 2.0;
    painter.drawRoundedRect(QRectF(x, to, kTrackWidth, from - to), 2, 2);
  } else {
    // The track's middle is at kEnd, half a handle below the top, because a horizontal handle sits
    // at y 0.
    painter.drawRoundedRect(QRectF(from, kEnd - kTrackWidth / 2.0, to - from, kTrackWidth), 2, 2);
  }

  QFont font = this->font();
  font.setPointSizeF(kLabelPoints);
  painter.setFont(font);
  painter.setPen(m_labelColor);
  for (const Label& label : labels()) {
    const double at = pixelOf(label.position);
    if (m_axis == Qt::Vertical) {
      const double centre = width() / 2.0;
      // In a 52-pixel-wide slider the two copies are centred on x 15 and 37, either side of the
      // track at 26.
      for (double x : {centre - kLabelGap / 2.0, centre + kLabelGap / 2.0}) {
        painter.drawText(QRectF(x - 20, at - 8, 40, 16), Qt::AlignCenter, label.text);
      }
    } else {
      // The end labels stay whole inside the slider.
      const double left = std::clamp(at - 20, 0.0, std::max(width() - 40.0, 0.0));
      painter.drawText(QRectF(left, kLabelBelow, 40, height() - kLabelBelow),
                       Qt::AlignHCenter | Qt::AlignTop, label.text);
    }
  }
}

void KestrovaSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Set before moveTo(), which moves the tooltip along only during a drag.
  m_dragging = true;
  moveTo(positionAt(event->position()));
  // Needed even after moveTo(), which returns early when the press leaves the value unchanged.
  showDragTooltip();
  event->accept();
}

void KestrovaSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) return QWidget::mouseMoveEvent(event);
  moveTo(positionAt(event->position()));
  event->accept();
}

void KestrovaSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_dragging) return QWidget::mouseReleaseEvent(event);
  m_dragging = false;
  QToolTip::hideText();
  event->accept();
}

// The step is added to the present position and then rounded by moveTo(): with 100 divisions,
// 0.503 goes to 0.513 and lands on 0.51. At either end the key is still accepted but changes
// nothing.
void KestrovaSlider::keyPressEvent(QKeyEvent* event) {
  const double step = 1.0 / m_divisions;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
      moveTo(position() + step);
      break;
    case Qt::Key_Down:
    case Qt::Key_Left:
      moveTo(position() - step);
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  event->accept();
}

// ---------------------------------------------------------------------------------------------

ScaleSlider::ScaleSlider(SceneController& controller, SliderScaleType type, QWidget* parent)
    : KestrovaSlider(
          Qt::Vertical, mappingFor(controller, type), 100, std::make_unique<ScaleSliderFormatter>(),
          [&controller](double value) {
            // The slider's value is the displayed magnification, so it is divided back: value 20
            // at magnification 40 sets scale 0.5. The controller is captured by reference and must
            // outlive the slider.
            const double mag = controller.descriptor().mag;
            const double scale = value / mag;
            // A range that was degenerate a moment ago: leave the view as it is.
            if (std::isfinite(scale) && scale > 0) controller.setScale(scale);
          },
          parent),
      m_controller(controller) {
  setFixedWidth(kWidth);
  refresh();
}

// Static because the constructor needs it before the base class exists. With magnification 40 and
// a fit scale of 0.1 the range is 4 to 40.
SliderMapping ScaleSlider::mappingFor(const SceneController& controller, SliderScaleType type) {
  const double mag = controller.descriptor().mag;
  return {type, controller.minScale() * mag, mag};
}

// The range is updated before the value, since setValue() judges the value by the range. A scale
// below the fit scale shows at the bottom.
void ScaleSlider::refresh() {
  const SliderMapping next = mappingFor(m_controller, type());
  if (next.min != mapping().min || next.max != mapping().max) setMapping(next);
  const SceneDescriptor& d = m_controller.descriptor();
  setValue(std::max(mapping().min, d.scale * d.mag));
}

RotationSlider::RotationSlider(SceneController& controller, QWidget* parent)
    : KestrovaSlider(
          Qt::Horizontal, {SliderScaleType::linear, -180, 180}, 1440,
          std::make_unique<RotationSliderFormatter>(),
          [&controller](double value) { controller.setRotation(value); }, parent),
      m_controller(controller) {
  setFixedSize(kSize);
  refresh();
}

// An angle between quarter degrees, such as 10.1, is shown as it is and not rounded to a step.
void RotationSlider::refresh() {
  setValue(m_controller.descriptor().rotAngle);
}
