#include "core/widgets/floating_panel.h"

#include "core/themes/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr double kRadius = 12;
constexpr int kShadow = 1;  // elevation 1: one pixel of soft shadow below
}  // namespace

FloatingPanel::FloatingPanel(QWidget* content, QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(1, 1, 1, 1 + kShadow);
  m_layout->setSpacing(0);
  setAttribute(Qt::WA_TranslucentBackground);
  setContent(content);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

void FloatingPanel::setContent(QWidget* content) {
  if (m_content == content) return;
  if (m_content) m_content->deleteLater();
  m_content = content;
  if (content) m_layout->addWidget(content);
}

void FloatingPanel::setHighlighted(bool highlighted) {
  if (m_highlighted == highlighted) return;
  m_highlighted = highlighted;
  update();
}

void FloatingPanel::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF panel = QRectF(rect()).adjusted(0, 0, 0, -kShadow);
  painter.setPen(Qt::NoPen);
  QPainterPath shape;
  shape.addRoundedRect(panel, kRadius, kRadius);
  // The shadow: the part of the same shape one pixel lower that the panel does not cover (the
  // panel is translucent, so a shadow under it would grey it).
  painter.setBrush(withOpacity(theme.scheme.shadow, 0.18));
  painter.drawPath(shape.translated(0, kShadow).subtracted(shape));
  painter.setBrush(theme.colors.floatingPanelColor(m_highlighted));
  painter.drawPath(shape);
}
