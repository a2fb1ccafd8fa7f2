#pragma once

#include <QAbstractButton>

// An on/off switch: a pill 40 × 24 with a round knob, in the primary colour when on.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The fixed slot, 60 wide, in which each settings row shows its control, centred.
class OptionsButtonWrapper : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 60;
  explicit OptionsButtonWrapper(QWidget* control, QWidget* parent = nullptr);

  QWidget* control() const { return m_control; }

 private:
  QWidget* m_control;
};
