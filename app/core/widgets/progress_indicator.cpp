/*
 * Draws a three-quarter arc that keeps turning: a looping animation feeds an angle into m_angle,
 * and each change schedules a repaint. The animation is started by the show event and stopped by
 * the hide event, so a hidden indicator asks for no repaints.
 */
#include "core/widgets/progress_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressIndicator::ProgressIndicator(QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)) {
  setFixedSize(sizeHint());
  m_animation->setStartValue(0);
  m_animation->setEndValue(360);
  m_animation->setDuration(1200);
  m_animation->setLoopCount(-1);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    m_angle = v.toInt();
    update();
  });
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(palette().color(QPalette::Highlight), 4.0, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF arc = QRectF(rect()).adjusted(6, 6, -6, -6);
  // drawArc counts in sixteenths of a degree and counter-clockwise, so the minus sign turns the
  // arc clockwise: at angle 90 it starts at -1440.
  painter.drawArc(arc, -m_angle * 16, 270 * 16);
}

void ProgressIndicator::showEvent(QShowEvent*) { m_animation->start(); }

void ProgressIndicator::hideEvent(QHideEvent*) { m_animation->stop(); }
