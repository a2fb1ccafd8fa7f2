#pragma once

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

// A rounded box: corner radius, an optional fill and an optional border.
struct BoxDecoration {
  double radius = 0;
  std::optional<QColor> fill;
  std::optional<QColor> border;
  double borderWidth = 1.0;

  // Paints the box into `rect`; the border lies inside it.
  void paint(QPainter& painter, const QRectF& rect) const;
  bool operator==(const BoxDecoration&) const = default;
};

// The rounded boxes used across the screens, from extra small (radius 4) to extra large (28).
struct Decorations {
  static BoxDecoration rBoxXS(std::optional<QColor> fill = {});
  static BoxDecoration rBoxS(std::optional<QColor> fill = {}, std::optional<QColor> border = {});
  static BoxDecoration rBoxM(std::optional<QColor> fill = {}, std::optional<QColor> border = {});
  static BoxDecoration rBoxL(std::optional<QColor> fill = {});
  static BoxDecoration rBoxXL(std::optional<QColor> fill = {}, std::optional<QColor> border = {});
};
