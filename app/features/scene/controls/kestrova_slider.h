#pragma once

#include "features/scene/controls/slider_formatters.h"
#include "features/scene/controls/slider_mapping.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

class SceneController;
class SliderTip;

// A slider over a value range: the handle (a coloured tip showing the value) moves over positions
// 0 to 1 in `divisions` steps, a vertical one with its maximum at the top. Dragging calls the
// change action with each new position's value and shows the value beside the handle; labels
// (one per 50 pixels, see sliderLabelValues) mark the track, on both sides of a vertical one and
// below a horizontal one. The value shown is set from outside (setValue) and never calls the
// action. UI thread.
class KestrovaSlider : public QWidget {
  Q_OBJECT

 public:
  struct Label {
    double position = 0;
    QString text;
  };

  KestrovaSlider(Qt::Orientation axis, SliderMapping mapping, int divisions,
                 std::unique_ptr<SliderFormatter> formatter, std::function<void(double)> onChange,
                 QWidget* parent = nullptr);
  ~KestrovaSlider() override;

  Qt::Orientation axis() const { return m_axis; }
  const SliderMapping& mapping() const { return m_mapping; }
  int divisions() const { return m_divisions; }
  const SliderFormatter& formatter() const { return *m_formatter; }
  double value() const { return m_value; }
  double position() const { return m_mapping.toPosition(m_value); }
  SliderTip& handle() const { return *m_handle; }
  bool isDragging() const { return m_dragging; }
  // The labels for the slider's present length, from min to max.
  QList<Label> labels() const;

  void setMapping(const SliderMapping& mapping);
  void setValue(double value);
  // As a drag to `position` (held in [0, 1], on a step): calls the action when it moves the value.
  void moveTo(double position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int length() const;
  // Pixel coordinate along the axis of a position, and back.
  double pixelOf(double position) const;
  double positionAt(QPointF point) const;
  void placeHandle();
  void showDragTooltip();

  Qt::Orientation m_axis;
  SliderMapping m_mapping;
  int m_divisions;
  std::unique_ptr<SliderFormatter> m_formatter;
  std::function<void(double)> m_onChange;
  double m_value = 0;
  bool m_dragging = false;
  SliderTip* m_handle;
  QColor m_track;
  QColor m_labelColor;
};

// The scene's displayed magnification (scale × the image's magnification), from the fit scale
// at the bottom to scale 1 at the top; dragging sets the scene's scale. Only for ranges that are
// not degenerate: the panel shows a label otherwise.
class ScaleSlider : public KestrovaSlider {
  Q_OBJECT

 public:
  static constexpr int kWidth = 52;

  ScaleSlider(SceneController& controller, SliderScaleType type, QWidget* parent = nullptr);

  static SliderMapping mappingFor(const SceneController& controller, SliderScaleType type);
  SliderScaleType type() const { return mapping().type; }
  // Follows the scene's descriptor and fit scale.
  void refresh();

 private:
  SceneController& m_controller;
};

// The scene's angle, −180 to 180 in quarter degrees; dragging sets the scene's rotation.
class RotationSlider : public KestrovaSlider {
  Q_OBJECT

 public:
  static constexpr QSize kSize{300, 50};

  explicit RotationSlider(SceneController& controller, QWidget* parent = nullptr);

  void refresh();

 private:
  SceneController& m_controller;
};
