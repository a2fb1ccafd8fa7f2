#pragma once

#include "features/scene/base/tile_geometry.h"

#include <QPointer>
#include <QWidget>

class SceneController;

// Where a coordinate along a scrollbar's track lies relative to its thumb.
enum class RelativePosition { before, inside, after };

// One scrollbar of a scene shown alone: it shows and changes where the view lies, along one axis of
// the rotated image (vertical: top to bottom, horizontal: left to right). The track is the
// widget's length on its axis; the thumb is the view's share of the rotated image. A tap beside
// the thumb moves the view by a tenth of the image, a drag that starts on the thumb follows the
// pointer. While the image does not exceed the view on this axis (k ≤ 1, also k = 0 before the
// first fit) the bar has nothing to scroll and ignores input. UI thread.
class CustomScrollbar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThickness = 10;
  // A tap beside the thumb moves the view by this share of the rotated image.
  static constexpr double kPageStep = 0.1;

  CustomScrollbar(Qt::Orientation axis, SceneController& controller, QWidget* parent = nullptr);

  Qt::Orientation axis() const { return m_axis; }
  // The track length L in pixels.
  double trackLength() const;
  // How many view lengths the rotated image spans on this axis (0 when that is not known).
  double k() const { return m_k; }
  // The view centre on this axis, as a fraction of the rotated image.
  double pos() const { return m_pos; }
  // Whether there is anything to scroll (k above 1).
  bool isActive() const;
  bool isDragging() const { return m_dragging; }
  // The thumb along the track: its start and length in pixels.
  double thumbStart() const;
  double thumbLength() const;
  RelativePosition hitTest(double coordinate) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void onDescriptor(const SceneDescriptor& descriptor);
  double along(const QPointF& point) const;
  // The component of a (y, x) pair on this bar's axis.
  double component(DCoord c) const;
  double clamped(double pos) const;
  // Makes `pos` the view's centre on this axis; the other axis stays where it is.
  void moveTo(double pos);

  Qt::Orientation m_axis;
  QPointer<SceneController> m_controller;
  double m_k = 0;
  double m_pos = 0.5;
  bool m_hovered = false;
  bool m_dragging = false;
  double m_lastDrag = 0;
  QColor m_track;
};
