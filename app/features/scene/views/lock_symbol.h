#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The padlock flashed in the middle of a scene when the primary button is used while the
// annotation tools are locked: it shows within 50 ms and fades out over 1.5 s. Never takes the
// mouse. UI thread.
class LockSymbol : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kShownOpacity = 0.9;
  static constexpr int kShowMs = 50;
  static constexpr int kHideMs = 1500;
  static constexpr int kBoxSize = 80;
  static constexpr int kIconSize = 40;

  explicit LockSymbol(QWidget* parent = nullptr);

  // Starts the fade towards shown or hidden from wherever the symbol is now.
  void setShown(bool shown);
  double opacity() const { return m_opacity; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* m_animation;
  double m_opacity = 0;
  QColor m_box;
  QColor m_icon;
};
