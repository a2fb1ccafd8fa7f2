#pragma once

#include "features/annotation/store/annotation_records.h"
#include "features/scene/base/tile_geometry.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>

class AnnotationRepository;
class ObservableAnnotations;
class PointToolBloc;
class QPainter;

// One series' point on the layer's image, in view pixels, with its index in the layer's list.
struct PlacedPoint {
  int64_t index = 0;
  QPointF position;
};

// The series numbers (and, for the hovered series with a name, the number, ". " and the name)
// at their points, over the points. Transparent for the pointer. UI thread.
class PointLabelsLayer : public QWidget {
  Q_OBJECT

 public:
  explicit PointLabelsLayer(QWidget* parent = nullptr);

  // Each label's top-left corner and text, and whether it is dimmed (another series hovered).
  void setLabels(QList<QPair<QPointF, QString>> labels, QList<bool> dimmed);
  // The texts shown, in series order.
  QStringList texts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<QPair<QPointF, QString>> m_labels;
  QList<bool> m_dimmed;
};

// The registration points of one scene's image over its tiles: the points of every series that
// spans the image (the active one larger, the hovered one ringed) and their labels, drawn through
// the scene's transform. Draws nothing while the scenes do not show one group. Transparent for
// the pointer. UI thread.
class PointsLayer : public QWidget {
  Q_OBJECT

 public:
  PointsLayer(PointToolBloc& points, AnnotationRepository& repository, QWidget* parent = nullptr);

  // The scene's view; a new image switches the observed series.
  void setDescriptor(const SceneDescriptor& descriptor);
  const SceneDescriptor& descriptor() const { return m_descriptor; }

  // Whether anything is drawn now.
  bool drawing() const;
  // The points of this image in view pixels, in series order.
  QList<PlacedPoint> placedPoints() const;
  PointLabelsLayer* labels() const { return m_labels; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void observe(int64_t datasetId, int64_t imageId);
  void refresh();

  QPointer<PointToolBloc> m_points;
  AnnotationRepository& m_repository;
  QPointer<ObservableAnnotations> m_observed;
  QMetaObject::Connection m_observedConnection;
  SceneDescriptor m_descriptor;
  bool m_hasDescriptor = false;
  PointLabelsLayer* m_labels;
};

// The hover regions of the points: watches the pointer over the scene's input area (without
// taking any of its input) and reports the series whose 5 × 5 region around its point is under
// the pointer, and -1 when it leaves. UI thread.
class PointHoveringRegions : public QObject {
  Q_OBJECT

 public:
  static constexpr double kSide = 5;

  PointHoveringRegions(QWidget& area, PointsLayer& layer, PointToolBloc& points);

  // The region of a point at `position`: centred on it, its top-left corner clamped to 0.
  static QRectF region(QPointF position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hover(int64_t index);

  QWidget& m_area;
  QPointer<PointsLayer> m_layer;
  QPointer<PointToolBloc> m_points;
  int64_t m_hovered = -1;
};
