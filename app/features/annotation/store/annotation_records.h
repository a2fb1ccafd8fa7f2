#pragma once

#include "features/annotation/base/tool_type.h"
#include "features/annotation/space/anno_space.h"
#include "features/scene/base/tile_geometry.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The annotations of a session. Positions are normalised image coordinates: fractions of the
// image's width (x) and height (y), independent of zoom and rotation. Records are values that a
// tool grows in place only by appending points (or setting one image's registration point) and
// then adds again to the repository, which tells the observers.

// Paints, or erases earlier paint of the same class layer.
enum class StrokeType { brush, eraser };

struct Annotation {
  Annotation() : createTime(QDateTime::currentDateTime()) {}
  Annotation(const Annotation& other) : id(other.id), createTime(QDateTime::currentDateTime()) {}
  Annotation& operator=(const Annotation&) = delete;
  virtual ~Annotation() = default;

  int64_t id = 0;
  // The time the record was made; a copy carries the time of the copy.
  QDateTime createTime;
};

using AnnotationPtr = std::shared_ptr<Annotation>;

// An annotation drawn on one image of one dataset.
struct ImageAnnotation : Annotation {
  int64_t imageId = 0;
  int64_t datasetId = 0;
};

struct BrushAnnotation : ImageAnnotation {
  // Along the stroke, in drawing order; QPointF(x, y).
  QList<QPointF> points;
  // Stroke width in full-resolution image pixels.
  double width = 0;
  // The class (and through it the space) the stroke was drawn with.
  AnnoClass annoClass;
  StrokeType strokeType = StrokeType::brush;

  // A copy with the same id and fields, made when the stroke ends.
  std::shared_ptr<BrushAnnotation> finish() const {
    return std::make_shared<BrushAnnotation>(*this);
  }
};

struct PolygonAnnotation : ImageAnnotation {
  QList<DCoord> points;
  // Finished: the last vertex repeats the first.
  bool closed = false;
  AnnoClass annoClass;
};

struct RegPoint {
  double x = 0;
  double y = 0;
  bool operator==(const RegPoint&) const = default;
};

// One landmark marked across the images of a dataset: one entry per image the series spans, in
// insertion order, each with its point or none.
struct RegPointSeries : Annotation {
  int64_t datasetId = 0;
  QList<QPair<int64_t, std::optional<RegPoint>>> points;
  QString name;

  bool spans(int64_t imageId) const;
  // A point on every image the series spans.
  bool isFullyAnnotated() const;
  // Sets the point of a spanned image; an image the series does not span is ignored.
  void setPoint(int64_t imageId, std::optional<RegPoint> point);
};

// The tool type whose observers an annotation's exact kind notifies; none for other kinds.
std::optional<ToolType> observedKind(const Annotation& annotation);

// The statistics of the registration panel.
struct GroupStatistics {
  QString groupName;
  // Series that span every image of the group, and how many of them are fully annotated.
  int64_t series = 0;
  int64_t fullyAnnotated = 0;
  bool operator==(const GroupStatistics&) const = default;
};

struct PointsAnnotationStatistics {
  int64_t total = 0;
  int64_t fullyAnnotated = 0;
  // In the dataset structure's group order.
  QList<GroupStatistics> groups;
  bool operator==(const PointsAnnotationStatistics&) const = default;
};
