#pragma once

#include "features/scene/viewfinder/press_tracker.h"
#include "features/scene/viewfinder/viewfinder_services.h"
#include "features/scene/viewfinder/viewfinder_state.h"

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>

class ResizeButton;
class SceneController;
class TilePreviewLoader;
class ViewfinderBloc;
class ViewfinderPointer;

// The overview map of a loaded scene: a translucent box of the rotated image's bounding box (plus
// its 1.5-px border on each side) at the holder's centre, holding the image's medium preview
// turned like the scene (a placeholder box while it loads), the rectangle of the shown part and a
// resize handle at each corner. Dragging the box moves the map; a click moves the scene's centre
// to the clicked point. Shown while it is wanted, the data selector lists images (when there is
// one) and the holder knows the map's size. It tells its holder every change of the scene's view
// and area. UI thread.
class DraggablePreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kBorder = 1.5;

  DraggablePreview(ViewfinderBloc& bloc, SceneController& controller,
                   const ViewfinderServices& services, QWidget* parent = nullptr);
  ~DraggablePreview() override;

  // The scene's drawing area in the parent's coordinates: the map lives in it.
  void setArea(const QRect& area);
  QRect area() const { return m_area; }
  // Whether the scene wants the map (setting and layout); the map also waits for the rest.
  void setWanted(bool wanted);
  bool isWanted() const { return m_wanted; }

  ViewfinderBloc& bloc() const { return m_bloc; }
  SceneController& controller() const { return m_controller; }
  ViewfinderPointer& pointer() const { return *m_pointer; }
  ResizeButton& handle(Corner corner) const { return *m_handles[int(corner)]; }
  bool hasPicture() const { return !m_picture.isNull(); }

  // The map box (border included) in the parent's coordinates, from the holder's state.
  std::optional<QRectF> boxInParent() const;
  // A point of this widget as a relative position in the rotated image's box (not clamped).
  std::optional<DCoord> rotatedPointAt(QPointF point) const;
  // The widget sits on whole pixels, the box where the holder says: the widget's origin less the
  // box's. A point of the box is the widget's point plus this.
  QPointF shift() const { return m_shift; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void tellHolder();
  void refresh();
  bool selectorLists() const;

  ViewfinderBloc& m_bloc;
  SceneController& m_controller;
  ViewfinderServices m_services;
  TilePreviewLoader* m_loader;
  ViewfinderPointer* m_pointer;
  std::array<ResizeButton*, 4> m_handles{};
  PressTracker m_press;
  QRect m_area;
  bool m_wanted = false;
  bool m_loadStarted = false;
  QPointF m_shift;
  QPixmap m_picture;
  QColor m_fill;
  QColor m_border;
  QColor m_placeholder;
};
