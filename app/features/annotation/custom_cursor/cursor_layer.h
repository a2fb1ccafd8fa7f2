#pragma once

#include "features/scene/base/tile_geometry.h"

#include <QLineF>
#include <QPointer>
#include <QWidget>

#include <optional>

class BrushBloc;
class CursorBloc;
class GlobalSettings;
class PresentationBloc;
class ToolsetBloc;

// The pointer drawing of one scene, above its annotation layers, in the annotation mode with the
// scene's tools unlocked: with the brush open, a filled circle of radius e^rad in the brush's class
// colour at 80 % opacity around the pointer; with the polygon tool open, while the polygon being
// drawn is on this scene's image and has two vertices or more, a thin line (black, 30 %) from its
// last vertex, mapped as the layers map it, to the pointer. Only the old and new places of the
// drawing are repainted. Transparent for the pointer. UI thread.
class CursorLayer : public QWidget {
  Q_OBJECT

 public:
  CursorLayer(CursorBloc& cursor, ToolsetBloc& toolset, BrushBloc& brush,
              PresentationBloc& presentation, GlobalSettings& settings, QWidget* parent = nullptr);

  // The scene's view, which places the polygon's last vertex.
  void setDescriptor(const SceneDescriptor& descriptor);

  // The circle's place on the layer, or an empty rectangle when none is drawn.
  QRectF circle() const;
  // The polygon line, from the last vertex to the pointer, or none when none is drawn.
  std::optional<QLineF> rubberBand() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  // Where the drawing is, with room for antialiasing.
  QRect drawnArea() const;

  QPointer<CursorBloc> m_cursor;
  QPointer<ToolsetBloc> m_toolset;
  QPointer<BrushBloc> m_brush;
  QPointer<PresentationBloc> m_presentation;
  GlobalSettings& m_settings;
  std::optional<SceneDescriptor> m_descriptor;
  QRect m_drawn;
};

// The pointer region of one scene's input area: reports the pointer's place to the scene's
// cursor holder on entering and on every move (outside: infinite) and shows the pointer kind of
// the mode, the tool and the tools lock: hidden for the brush, a crosshair for the polygon and the
// points, the arrow otherwise. Installed on the input widget as an event filter. UI thread.
class CustomCursorRegion : public QObject {
  Q_OBJECT

 public:
  CustomCursorRegion(QWidget& area, CursorBloc& cursor, ToolsetBloc& toolset,
                     PresentationBloc& presentation, GlobalSettings& settings);

  // The pointer kind for the current mode, tool and lock.
  Qt::CursorShape shape() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateShape();

  QWidget& m_area;
  QPointer<CursorBloc> m_cursor;
  QPointer<ToolsetBloc> m_toolset;
  QPointer<PresentationBloc> m_presentation;
  GlobalSettings& m_settings;
};
