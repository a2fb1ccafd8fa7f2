#pragma once

#include <QPointer>
#include <QWidget>

class BrushBloc;
class CursorBloc;
class GlobalSettings;
class PresentationBloc;
class ToolsetBloc;

// The pointer drawing of one scene, above its annotation layers: in the annotation mode, with the
// brush open and the scene's tools unlocked, a filled circle of radius e^rad in the brush's class
// colour at 80 % opacity around the pointer. Only the circle's old and new places are repainted.
// Transparent for the pointer. UI thread.
class CursorLayer : public QWidget {
  Q_OBJECT

 public:
  CursorLayer(CursorBloc& cursor, ToolsetBloc& toolset, BrushBloc& brush,
              PresentationBloc& presentation, GlobalSettings& settings, QWidget* parent = nullptr);

  // The circle's place on the layer, or an empty rectangle when none is drawn.
  QRectF circle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  QPointer<CursorBloc> m_cursor;
  QPointer<ToolsetBloc> m_toolset;
  QPointer<BrushBloc> m_brush;
  QPointer<PresentationBloc> m_presentation;
  GlobalSettings& m_settings;
  QRectF m_drawn;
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
