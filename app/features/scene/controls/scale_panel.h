#pragma once

#include "core/global_settings/setting_enums.h"
#include "core/widgets/toolset_button.h"

#include <QWidget>

class ControlsCubit;
class GlobalSettings;
class Localization;
class QVBoxLayout;
class ScaleSlider;
class SceneController;
class SliderTip;

// The button that opens and closes the rotation panel: circular arrows turned by the view's
// angle.
class RotationPanelButton : public ToolsetButton {
  Q_OBJECT

 public:
  explicit RotationPanelButton(QWidget* parent = nullptr);
  void setAngle(double degrees);
  double angle() const { return m_angle; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_angle = 0;
};

// The scene's scale controls, top to bottom: fit, zoom in, the scale (a slider when the scene is
// at least 430 pixels high and the range can be divided, else a label), zoom out, and the
// rotation panel's button. Everything is read from the scene's controller on refresh(); the
// buttons do nothing while the controller has no view size.
class ScalePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSliderHeightNeeded = 430;

  ScalePanel(SceneController& controller, ControlsCubit& controls, GlobalSettings& settings,
             const Localization& localization, QWidget* parent = nullptr);

  // The height of the scene the panel floats in.
  void setAvailableHeight(int height);
  // Follows the descriptor, the fit scale and the slider type.
  void refresh();

  ToolsetButton& resetButton() const { return *m_reset; }
  ToolsetButton& zoomInButton() const { return *m_zoomIn; }
  ToolsetButton& zoomOutButton() const { return *m_zoomOut; }
  RotationPanelButton& rotationButton() const { return *m_rotation; }
  // One of the two is set.
  ScaleSlider* slider() const { return m_slider; }
  SliderTip* scaleLabel() const { return m_label; }

 private:
  bool wantsSlider() const;
  void applyTexts();

  SceneController& m_controller;
  ControlsCubit& m_controls;
  GlobalSettings& m_settings;
  const Localization& m_localization;
  QVBoxLayout* m_column;
  ToolsetButton* m_reset;
  ToolsetButton* m_zoomIn;
  ToolsetButton* m_zoomOut;
  RotationPanelButton* m_rotation;
  ScaleSlider* m_slider = nullptr;
  SliderTip* m_label = nullptr;
  int m_availableHeight = 0;
};
