/*
 * A single opacity value drives the symbol: setShown animates it, the animation's steps store it
 * and ask for a repaint, and paintEvent draws the box and the icon with it.
 */
#include "features/scene/views/lock_symbol.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

LockSymbol::LockSymbol(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The cubic start holds a fade back: halfway through the 1500 ms from 0.9, progress is 0.5³ =
  // 0.125 and the opacity is still about 0.79.
  m_animation->setEasingCurve(QEasingCurve::InCubic);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_opacity = value.toDouble();
    update();
  });
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_box = theme.scheme.onPrimary;
    m_icon = theme.scheme.primary;
    update();
  });
}

void LockSymbol::setShown(bool shown) {
  m_animation->stop();
  // Starting from the current opacity avoids a jump when a fade is interrupted; the duration stays
  // the full one, however little is left to cover.
  m_animation->setStartValue(m_opacity);
  m_animation->setEndValue(shown ? kShownOpacity : 0.0);
  m_animation->setDuration(shown ? kShowMs : kHideMs);
  m_animation->start();
}

void LockSymbol::paintEvent(QPaintEvent*) {
  if (m_opacity <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(m_opacity);
  const QRectF box(width() / 2.0 - kBoxSize / 2.0, height() / 2.0 - kBoxSize / 2.0, kBoxSize,
                   kBoxSize);
  QPainterPath path;
  path.addRoundedRect(box, 20, 20);
  painter.fillPath(path, m_box);
  Icons::paint(painter, box, QStringLiteral("lock"), kIconSize, m_icon);
}
