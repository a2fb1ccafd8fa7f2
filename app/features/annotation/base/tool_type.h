#pragma once

#include <QHashFunctions>
#include <QString>

// The tools of the toolset: pan (no annotation; the primary button moves the scene), brush,
// polygon and registration points.
enum class ToolType { panScene, brush, polygon, points };

// The fixed, untranslated name shown in the selected-tool badge: "Pan", "Brush", "Polyline",
// "RegPoints".
QString toolName(ToolType type);

inline size_t qHash(ToolType type, size_t seed = 0) noexcept {
  return qHash(int(type), seed);
}
