/*
 * Paints a translated notice that names the dataset across the whole widget. Language changes
 * recompose the text and theme changes replace the font; both then ask for a repaint, and
 * paintEvent hands the current rectangle to the text painter.
 */
#include "features/scene/watermarks/restricted_access_watermark.h"

#include "core/themes/theme.h"
#include "core/utils/constants.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QPainter>

#include <utility>

RestrictedAccessWatermark::RestrictedAccessWatermark(DatasetWatermark watermark,
                                                     const Localization& localization,
                                                     QWidget* parent)
    : QWidget(parent), m_watermark(std::move(watermark)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The callback keeps a reference to `localization`, so that object has to outlive the
  // connection.
  onLanguageChanged(this, localization, [this, &localization] {
    m_painter.setText(
        composeText(localization.tr(QStringLiteral("datasets_storage.restriction_watermark_text")),
                    m_watermark.name));
    update();
  });
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_painter.setFont(theme.text.bodyMedium.font);
    update();
  });
}

QString RestrictedAccessWatermark::composeText(const QString& notice, const QString& datasetName) {
  QString text = notice;
  // Only the notice is searched: a "#" in the name stays as it is.
  if (const qsizetype at = text.indexOf(QLatin1Char('#')); at >= 0) {
    // Only the first "#" is replaced: "Access to # (#)" with the name "A#1" gives "Access to A#1
    // (#)". A notice without "#" is kept whole and the name does not appear.
    text.replace(at, 1, datasetName);
  }
  return text + QLatin1Char('\n') + kProductWebsiteName;
}

void RestrictedAccessWatermark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_painter.paint(painter, QRectF(rect()));
}
