#pragma once

#include <QString>

#include <array>

// Kinds of the scale slider.
enum class SliderScaleType { linear = 0, log2 = 1 };
inline constexpr std::array kSliderScaleTypes{SliderScaleType::linear, SliderScaleType::log2};

// Layout of the tag filter dialog.
enum class TagDialogView { column = 0, chips = 1 };
inline constexpr std::array kTagDialogViews{TagDialogView::column, TagDialogView::chips};

// Grouping of the annotation layers dialog; stored and reset with the other settings.
enum class LayerDialogView { classMajor = 0, toolTypeMajor = 1 };
inline constexpr std::array kLayerDialogViews{LayerDialogView::classMajor,
                                              LayerDialogView::toolTypeMajor};

// The member's name as the screens compose it into translation keys ("settings.scale.log2").
inline QString sliderScaleTypeName(SliderScaleType type) {
  return type == SliderScaleType::linear ? QStringLiteral("linear") : QStringLiteral("log2");
}
