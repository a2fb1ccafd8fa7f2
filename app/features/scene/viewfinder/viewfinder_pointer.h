#pragma once

#include "features/scene/base/tile_geometry.h"
#include "features/scene/viewfinder/press_tracker.h"

#include <QWidget>

class DraggablePreview;
class SceneController;
class ViewfinderBloc;

// The rectangle on the overview map that marks the part of the image the scene shows: the scene
// area on the map's scale, centred on the view's position in the rotated image. Hidden while it
// covers 90 % of the map's height or width. Dragging it moves the scene by the same share of the
// image; a click moves the scene's centre to the clicked point. UI thread.
class ViewfinderPointer : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kHideAbove = 0.9;

  ViewfinderPointer(ViewfinderBloc& bloc, SceneController& controller, DraggablePreview& map);

  // The rectangle in the map's coordinates for the current view and map, or none when it is not
  // to be shown.
  std::optional<QRectF> rectangle() const;
  // Places it from the current view, map and area.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ViewfinderBloc& m_bloc;
  SceneController& m_controller;
  DraggablePreview& m_map;
  PressTracker m_press;
  QRectF m_exact;  // the rectangle in this widget's coordinates
  QColor m_fill;
  QColor m_border;
};
