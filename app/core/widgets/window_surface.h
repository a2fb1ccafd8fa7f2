#pragma once

class QColor;
class QPainter;
class QRect;

// The surface of the app's own top-level windows (frameless dialogs, pop-up panels): opaque, with
// square corners, inside a thin outline. Such a window is never made see-through for round
// corners: without a compositor (Xvfb, plain X11) the see-through parts show black.
struct WindowSurface {
  static void paint(QPainter& painter, const QRect& rect, const QColor& fill,
                    const QColor& outline);
};
