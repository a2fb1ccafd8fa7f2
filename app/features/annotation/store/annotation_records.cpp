/*
 * Answers questions about a landmark series by walking its image entries, and maps a record's
 * dynamic type to the tool type it is observed under.
 */
#include "features/annotation/store/annotation_records.h"

#include <algorithm>
#include <typeinfo>

bool RegPointSeries::spans(int64_t imageId) const {
  return std::any_of(points.cbegin(), points.cend(),
                     [imageId](const auto& entry) { return entry.first == imageId; });
}

// A series without entries counts as fully annotated, since all_of() is true for an empty list.
bool RegPointSeries::isFullyAnnotated() const {
  return std::all_of(points.cbegin(), points.cend(),
                     [](const auto& entry) { return entry.second.has_value(); });
}

void RegPointSeries::setPoint(int64_t imageId, std::optional<RegPoint> point) {
  for (auto& entry : points) {
    if (entry.first == imageId) {
      entry.second = point;
      return;
    }
  }
}

// typeid compares the exact type, so a class derived from one of these three gives none.
std::optional<ToolType> observedKind(const Annotation& annotation) {
  if (typeid(annotation) == typeid(BrushAnnotation)) return ToolType::brush;
  if (typeid(annotation) == typeid(PolygonAnnotation)) return ToolType::polygon;
  if (typeid(annotation) == typeid(RegPointSeries)) return ToolType::points;
  return std::nullopt;
}
