#pragma once

#include <QWidget>

class QVariantAnimation;

// An indeterminate circular progress indicator drawn in the palette's highlight colour.
class ProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* m_animation;
  int m_angle = 0;
};
