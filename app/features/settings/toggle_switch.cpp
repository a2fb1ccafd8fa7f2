/*
 * Draws an on/off switch by hand on top of QAbstractButton, which supplies the checked state and
 * the click handling, and provides the fixed-width slot that keeps the controls of the settings
 * rows in line.
 */
#include "features/settings/toggle_switch.h"

#include "core/themes/theme.h"

#include <QHBoxLayout>
#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  // A QAbstractButton is not checkable by default; without this a click would not change the
  // state.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const auto theme = KestrovaTheme::of(this);
  const ColorScheme& scheme = theme->scheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by 1 on each side so the outline is not cut off: 40 × 24 leaves a track of 38 × 22 with
  // end radius 11.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double radius = track.height() / 2;
  QColor trackColor = isChecked() ? scheme.primary : scheme.surfaceContainerHighest;
  QColor knobColor = isChecked() ? scheme.onPrimary : scheme.outline;
  if (!isEnabled()) {
    trackColor = withOpacity(trackColor, 0.38);
    knobColor = withOpacity(knobColor, 0.38);
  }
  painter.setPen(isChecked() ? Qt::NoPen : QPen(scheme.outline, 1.5));
  painter.setBrush(trackColor);
  painter.drawRoundedRect(track, radius, radius);
  // The knob grows when on. On: 22 - 6 = 16 wide, starting at 39 - 3 - 16 = 20. Off: 22 - 10 = 12
  // wide, starting at 1 + 5 = 6.
  const double knob = isChecked() ? track.height() - 6 : track.height() - 10;
  const double x = isChecked() ? track.right() - 3 - knob : track.left() + 5;
  painter.setPen(Qt::NoPen);
  painter.setBrush(knobColor);
  painter.drawEllipse(QRectF(x, track.center().y() - knob / 2, knob, knob));
}

OptionsButtonWrapper::OptionsButtonWrapper(QWidget* control, QWidget* parent)
    : QWidget(parent), m_control(control) {
  setFixedWidth(kWidth);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(control, 0, Qt::AlignCenter);
}
