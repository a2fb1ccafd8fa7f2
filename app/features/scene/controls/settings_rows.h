#pragma once

#include "core/global_settings/image_quality.h"

#include <QWidget>

class GlobalSettings;
class Localization;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class TileProcessor;

// The settings row for the scale slider's kind: its label and a drop-down of the kinds. A choice
// is stored at once; the scale panels follow the setting.
class ScaleSliderTypeSelector : public QWidget {
  Q_OBJECT

 public:
  ScaleSliderTypeSelector(GlobalSettings& settings, const Localization& localization,
                          QWidget* parent = nullptr);
  QComboBox& comboBox() const { return *m_combo; }

 private:
  void showSetting();

  GlobalSettings& m_settings;
  QComboBox* m_combo;
};

// The settings row for the tile quality: its label over one button per quality (VLQ … UHQ), the
// stored one selected. Choosing one stores it and hands it to the tile processor, so tiles come
// at the new quality at once. The row follows the setting (a reset shows here).
class ImageQualitySelector : public QWidget {
  Q_OBJECT

 public:
  // `processor` may be null (nothing to tell).
  ImageQualitySelector(GlobalSettings& settings, const Localization& localization,
                       TileProcessor* processor, QWidget* parent = nullptr);
  QAbstractButton& button(ImageQuality quality) const;

  static QString name(ImageQuality quality);

 private:
  void showSetting();

  GlobalSettings& m_settings;
  TileProcessor* m_processor;
  QButtonGroup* m_group;
};
