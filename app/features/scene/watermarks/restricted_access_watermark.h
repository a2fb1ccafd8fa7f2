#pragma once

#include "features/scene/watermarks/dataset_watermark.h"
#include "features/scene/watermarks/watermark_painter.h"

#include <QString>
#include <QWidget>

class Localization;

// The restricted-access text repeated over a whole slide view: the dataset's name in the
// restriction notice, and the product's address below it. Stack it over the view at the view's
// size; it takes no mouse input and follows the language and the theme. UI thread.
class RestrictedAccessWatermark : public QWidget {
  Q_OBJECT

 public:
  RestrictedAccessWatermark(DatasetWatermark watermark, const Localization& localization,
                            QWidget* parent = nullptr);

  const DatasetWatermark& watermark() const { return m_watermark; }
  // The text as it is painted now.
  const QString& text() const { return m_painter.text(); }

  // `notice` with its first "#" replaced by `datasetName`, then a line break and the product's web
  // address.
  static QString composeText(const QString& notice, const QString& datasetName);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DatasetWatermark m_watermark;
  WatermarkPainter m_painter;
};
