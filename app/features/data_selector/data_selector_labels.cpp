/*
 * Draws small rounded labels for scene numbers, image counts and pixel sizes. RoundedTag does the
 * measuring and painting, and asks fill, ink, trailingSpace and paintTrailing for what differs
 * between its subclasses. A new text or theme updates both the geometry and the picture, because
 * the fixed size follows from the font and the text.
 */
#include "features/data_selector/data_selector_labels.h"

#include "core/data_repo/records.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "translations/localization.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;

}  // namespace

// Scene indices count from 0 but are shown from 1, so index 2 reads "3".
QString sceneIdToStr(int index) {
  return QString::number(index + 1);
}

QString sceneIdToStr(int index, bool full, const Localization& localization) {
  if (!full) return sceneIdToStr(index);
  return localization.tr(QStringLiteral("scenes.scene")) + QLatin1Char(' ') +
         QString::number(index + 1);
}

RoundedTag::RoundedTag(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    setFont(theme.text.labelMedium.font);
    updateGeometry();
    update();
  });
}

void RoundedTag::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  updateGeometry();
  update();
}

// Fractions are rounded up so the text is not cut: a text 20.3 wide and 15.2 high, with no
// trailing space, gives 21 + 12 = 33 by 16 + 4 = 20.
QSize RoundedTag::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text)));
  const int height = static_cast<int>(std::ceil(metrics.height())) + 2 * kPadY;
  return {textWidth + 2 * kPadX + trailingSpace(), height};
}

QColor RoundedTag::fill() const {
  return KestrovaTheme::of(this)->scheme.secondaryContainer;
}

QColor RoundedTag::ink() const {
  return KestrovaTheme::of(this)->scheme.onSecondaryContainer;
}

void RoundedTag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill());
  // A radius above half the height is cut to it, which gives fully round ends.
  const double r = std::min<double>(m_radius, box.height() / 2.0);
  painter.drawRoundedRect(box, r, r);
  painter.setPen(ink());
  painter.setFont(font());
  // In a box 50 wide with a trailing space of 16, the text gets 6 to 28 and the trailing part 28
  // to 44, which leaves the right padding of 6.
  const QRectF textBox = box.adjusted(kPadX, 0, -kPadX - trailingSpace(), 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, m_text);
  if (trailingSpace() > 0) {
    paintTrailing(painter, QRectF(textBox.right(), box.top(), trailingSpace(), box.height()));
  }
}

SceneChip::SceneChip(QWidget* parent) : RoundedTag(parent) {}

void SceneChip::setScenes(QList<int> sceneIndices) {
  // Sorted as numbers before they become text, so 9, 0, 1 reads "1, 2, 10"; the list is a copy, so
  // the caller's order stays.
  std::sort(sceneIndices.begin(), sceneIndices.end());
  QStringList numbers;
  for (int index : sceneIndices) numbers << sceneIdToStr(index);
  setText(numbers.join(QStringLiteral(", ")));
}

NImages::NImages(int count, QWidget* parent) : RoundedTag(parent) {
  setRadius(4);
  setText(QString::number(count));
}

QColor NImages::fill() const {
  return KestrovaTheme::of(this)->scheme.tertiaryContainer;
}

QColor NImages::ink() const {
  return KestrovaTheme::of(this)->scheme.onTertiaryContainer;
}

int NImages::trailingSpace() const {
  // A square icon as high as the text.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
}

void NImages::paintTrailing(QPainter& painter, const QRectF& box) const {
  // The smaller side, rounded down, keeps the square icon inside its box.
  const int size = static_cast<int>(std::min(box.width(), box.height()));
  Icons::paint(painter, box, QStringLiteral("image"), size, ink());
}

PixelsSize::PixelsSize(double gigapixels, QWidget* parent) : RoundedTag(parent) {
  setRadius(4);
  setText(records::pixelsSizeText(gigapixels));
}
