/*
 * Two settings rows that write a choice to the global settings and show what is stored there. Each
 * choice carries its enum's integer as item data or button id, so storing and looking up depend on
 * neither text nor order. User actions run the handlers that store a value;
 * GlobalSettings::changed runs showSetting(), which only moves the selection.
 */
#include "features/scene/controls/settings_rows.h"

#include "core/global_settings/global_settings.h"
#include "core/widgets/elided_label.h"
#include "features/scene/base/tile_processor.h"
#include "translations/text_binding.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int kSide = 6;  // as the other settings rows
}

ScaleSliderTypeSelector::ScaleSliderTypeSelector(GlobalSettings& settings,
                                                 const Localization& localization, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_combo(new QComboBox) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kSide, 0, kSide, 0);
  auto* label = new ExpandedText(QString());
  bindText(label, localization, QStringLiteral("settings.scale_slider_type"));
  layout->addWidget(label, 1);
  layout->addWidget(m_combo);
  for (SliderScaleType type : kSliderScaleTypes) m_combo->addItem(QString(), int(type));
  // Texts are replaced in place, found by item data, so a language change keeps the selection.
  // localization is held by reference and must outlive the combo box.
  onLanguageChanged(m_combo, localization, [this, &localization] {
    for (int i = 0; i < m_combo->count(); ++i) {
      const auto type = SliderScaleType(m_combo->itemData(i).toInt());
      m_combo->setItemText(
          i, localization.tr(QStringLiteral("settings.scale.") + sliderScaleTypeName(type)));
    }
  });
  // activated comes only from the user's choice, not from setCurrentIndex(), so showing a setting
  // never writes it back.
  connect(m_combo, &QComboBox::activated, this, [this](int index) {
    m_settings.scaleSlider().setValue(SliderScaleType(m_combo->itemData(index).toInt()));
  });
  connect(&m_settings, &GlobalSettings::changed, this, &ScaleSliderTypeSelector::showSetting);
  showSetting();
}

void ScaleSliderTypeSelector::showSetting() {
  // A value without an item gives -1, which leaves the box with nothing selected.
  const int index = m_combo->findData(int(m_settings.scaleSlider().value()));
  // Code that listens to the combo box hears no index change when a setting is merely shown.
  const QSignalBlocker quiet(m_combo);
  m_combo->setCurrentIndex(index);
}

ImageQualitySelector::ImageQualitySelector(GlobalSettings& settings,
                                           const Localization& localization,
                                           TileProcessor* processor, QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_processor(processor),
      m_group(new QButtonGroup(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSide, 0, kSide, 0);
  auto* label = new ExpandedText(QString());
  bindText(label, localization, QStringLiteral("settings.image_quality"));
  column->addWidget(label);
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  m_group->setExclusive(true);
  for (ImageQuality quality : kImageQualities) {
    auto* b = new QPushButton(name(quality));
    b->setCheckable(true);
    // Otherwise Enter in a dialog could press one of these and change the quality.
    b->setAutoDefault(false);
    m_group->addButton(b, int(quality));
    segments->addWidget(b, 1);
  }
  column->addLayout(segments);
  // idClicked is not sent by setChecked(), so showSetting() reaches neither the setting nor the
  // processor from here.
  connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
    const auto quality = ImageQuality(id);
    m_settings.imageQuality().setValue(quality);
    if (m_processor) m_processor->setTileQuality(quality);
  });
  connect(&m_settings, &GlobalSettings::changed, this, &ImageQualitySelector::showSetting);
  showSetting();
}

QAbstractButton& ImageQualitySelector::button(ImageQuality quality) const {
  // Needs a quality listed in kImageQualities, as only those have a button to refer to.
  return *m_group->button(int(quality));
}

QString ImageQualitySelector::name(ImageQuality quality) {
  switch (quality) {
    case ImageQuality::vlq:
      return QStringLiteral("VLQ");
    case ImageQuality::lq:
      return QStringLiteral("LQ");
    case ImageQuality::mq:
      return QStringLiteral("MQ");
    case ImageQuality::hq:
      return QStringLiteral("HQ");
    case ImageQuality::uhq:
      return QStringLiteral("UHQ");
  }
  return {};
}

void ImageQualitySelector::showSetting() {
  // The group is exclusive, so checking one button clears the previous one; a stored value without
  // a button leaves the selection as it is.
  if (QAbstractButton* b = m_group->button(int(m_settings.imageQuality().value())))
    b->setChecked(true);
}
