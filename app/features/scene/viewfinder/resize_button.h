#pragma once

#include "features/scene/viewfinder/viewfinder_state.h"

#include <QWidget>

class ViewfinderBloc;
namespace platform {
class MouseCursor;
}

// A 15 × 15 handle at one corner of the overview map. Over it the pointer takes the diagonal
// resize shape of its corner (through the cursor plug-in); a drag that begins on it resizes the
// map, every movement one ViewfinderResizeEvent. Hovering alone resizes nothing. UI thread.
class ResizeButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 15;

  ResizeButton(Corner corner, ViewfinderBloc& bloc, platform::MouseCursor* cursor,
               QWidget* parent = nullptr);

  Corner corner() const { return m_corner; }
  bool isDragging() const { return m_pressed; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Corner m_corner;
  ViewfinderBloc& m_bloc;
  platform::MouseCursor* m_cursor;
  bool m_pressed = false;
  QPointF m_last;
  QColor m_fill;
};
