#pragma once

#include <QWidget>

class Localization;
class RotationSlider;
class SceneController;
class SliderTip;
class ToolsetButton;

// The scene's rotation controls: ±5°, ±90°, reset, and the angle as a slider or a label,
// arranged by the width the scene leaves the panel. Read from the controller on refresh().
class RotationPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Arrangement {
    wideRow,       // −5, slider, +5, −90, reset, +90
    sliderColumn,  // the slider over −90, −5, reset, +5, +90
    compactRow,    // −90, −5, label, +5, +90, reset
    twoRows,       // −5, label, +5 over −90, reset, +90
    column,        // −5, label, +5, −90, reset, +90
  };
  static Arrangement arrangementFor(int availableWidth);

  RotationPanel(SceneController& controller, const Localization& localization,
                QWidget* parent = nullptr);

  void setAvailableWidth(int width);
  Arrangement arrangement() const { return m_arrangement; }
  void refresh();

  ToolsetButton& minus5() const { return *m_minus5; }
  ToolsetButton& plus5() const { return *m_plus5; }
  ToolsetButton& minus90() const { return *m_minus90; }
  ToolsetButton& plus90() const { return *m_plus90; }
  ToolsetButton& resetButton() const { return *m_reset; }
  RotationSlider& slider() const { return *m_slider; }
  SliderTip& angleLabel() const { return *m_label; }
  // Whether the arrangement shows the slider (else the label).
  bool showsSlider() const;

 private:
  void arrange();

  SceneController& m_controller;
  ToolsetButton* m_minus5;
  ToolsetButton* m_plus5;
  ToolsetButton* m_minus90;
  ToolsetButton* m_plus90;
  ToolsetButton* m_reset;
  RotationSlider* m_slider;
  SliderTip* m_label;
  QWidget* m_content = nullptr;
  Arrangement m_arrangement = Arrangement::column;
};
