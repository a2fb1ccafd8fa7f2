/*
 * Draws a logo with a line of text under it in a child widget that is pinned to the top-right
 * corner. The child works out its own size from the font and the logo's slot, and placeMark turns
 * that size into a position. Placement is repeated on resizing and on theme changes, since a new
 * font changes the text's width and so the left edge. The logo arrives through a callback and only
 * needs a repaint, as its slot is already counted in the size.
 */
#include "features/scene/watermarks/kestrova_logo_watermark.h"

#include "core/themes/theme.h"
#include "core/utils/constants.h"
#include "core/widgets/asset_pictures.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

// The logo over the address, painted at half opacity; it never takes the mouse.
class KestrovaLogoWatermark::Mark : public QWidget {
 public:
  explicit Mark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AssetPictures::load(kLogoPath, this, [this](const QPixmap& picture) {
      if (picture.isNull()) return;
      const qreal dpr = devicePixelRatioF();
      // Scaled in device pixels to stay sharp: at a ratio of 2 the picture fits 140 × 140 pixels
      // and, once the ratio is set on it, is drawn as 70 × 70. A 2:1 picture becomes 70 × 35 and
      // paintEvent centres it in the slot, 17.5 px down.
      m_logo = picture.scaled(QSize(kLogoSize, kLogoSize) * dpr, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
      m_logo.setDevicePixelRatio(dpr);
      update();
    });
  }

  bool hasLogo() const { return !m_logo.isNull(); }

  void setFont(const QFont& base) {
    m_font = base;
    m_font.setPixelSize(kAddressPixelSize);
    m_font.setItalic(true);
    update();
  }

  // The logo's slot is kept while the picture decodes, so the address does not move.
  QSize preferredSize() const {
    const QFontMetricsF metrics(m_font);
    const double textWidth = metrics.horizontalAdvance(kProductWebsiteName);
    // Rounded up so that the text is not cut: a text 88.4 wide and 11.2 high gives 89 × (70 + 4 +
    // 12) = 89 × 86.
    return QSize(std::max(kLogoSize, static_cast<int>(std::ceil(textWidth))),
                 kLogoSize + kGap + static_cast<int>(std::ceil(metrics.height())));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(0.5);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_logo.isNull()) {
      const QSizeF shown = m_logo.deviceIndependentSize();
      painter.drawPixmap(QPointF((width() - shown.width()) / 2, (kLogoSize - shown.height()) / 2),
                         m_logo);
    }
    painter.setFont(m_font);
    painter.setPen(QColor(0, 0, 0, 222));
    painter.drawText(QRectF(0, kLogoSize + kGap, width(), height() - kLogoSize - kGap),
                     Qt::AlignHCenter | Qt::AlignTop, kProductWebsiteName);
  }

 private:
  QFont m_font;
  QPixmap m_logo;
};

KestrovaLogoWatermark::KestrovaLogoWatermark(QWidget* underlying, QWidget* parent)
    : QWidget(parent), m_underlying(underlying) {
  if (m_underlying) {
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_underlying);
  } else {
    // With nothing underneath, the whole widget lets the mouse through to the view it is stacked
    // over; with an underlying widget it must not, or that widget would get no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  m_mark = new Mark(this);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_mark->setFont(theme.text.bodyMedium.font);
    placeMark();
  });
}

QRect KestrovaLogoWatermark::markRect() const {
  return m_mark->geometry();
}

bool KestrovaLogoWatermark::hasLogo() const {
  return m_mark->hasLogo();
}

void KestrovaLogoWatermark::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeMark();
}

void KestrovaLogoWatermark::placeMark() {
  const QSize size = m_mark->preferredSize();
  // In a view 400 wide, a mark 89 wide starts at 400 - 8 - 89 = 303. In a view narrower than the
  // mark and its inset, x turns negative and the left part is clipped.
  m_mark->setGeometry(width() - kInset - size.width(), kInset, size.width(), size.height());
  m_mark->raise();
}
