#pragma once

#include "features/annotation/store/annotation_records.h"
#include "features/scene/base/tile_geometry.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <cstdint>
#include <memory>

class AnnoSpacesCubit;
class AnnotationRepository;
class ObservableAnnotations;
class QPainter;
class PresentationBloc;

// The brush strokes of one scene's image, over its tiles. Each visible class of the selected
// space has an offscreen layer where its strokes are painted in order (an eraser stroke clears
// along its path inside that layer only); the layers are composited at their class's opacity into
// one picture that the paint event draws. Strokes stay in full-resolution image pixels and are
// painted through the one transform of the view. The layers reach a quarter of the view beyond
// each edge, so that a pan within that reach only moves the picture; a layer is painted again
// when the view turns, zooms or pans further, when the visibility changes or when one of its
// earlier strokes changes; while its last stroke grows only the new segment is painted.
// Transparent for the pointer. UI thread.
class BrushLayer : public QWidget {
  Q_OBJECT

 public:
  BrushLayer(AnnotationRepository& repository, AnnoSpacesCubit& spaces,
             PresentationBloc& presentation, QWidget* parent = nullptr);
  ~BrushLayer() override;

  // The scene's view; a new image switches the observed strokes.
  void setDescriptor(const SceneDescriptor& descriptor);
  const SceneDescriptor& descriptor() const { return m_descriptor; }

  // How many class layers were painted in full, and how many stroke segments were added to a
  // layer, since the layer was made (for tests and the benchmark).
  int64_t fullRenders() const { return m_fullRenders; }
  int64_t segmentRenders() const { return m_segmentRenders; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // One class's layer and what was painted into it.
  struct ClassLayer {
    QColor color;
    double opacity = 0.5;
    QImage image;
    // The strokes painted, as (id, number of points), in order.
    QList<QPair<int64_t, qsizetype>> painted;
    bool dirty = true;
  };
  struct CachedPath {
    qsizetype points = 0;
    QPainterPath path;
    // The points' bounds in image pixels.
    QRectF bounds;
  };

  void observe(int64_t datasetId, int64_t imageId);
  // Sorts the observed strokes into the visible classes and marks what must be painted.
  void rebuild(bool viewChanged);
  void renderAll(ClassLayer& layer, const QList<std::shared_ptr<BrushAnnotation>>& strokes);
  // Paints what the stroke gained from point `from` on; answers the buffer area it touched.
  QRect renderTail(ClassLayer& layer, const BrushAnnotation& stroke, qsizetype from);
  // Composites the class layers into the picture, in `area` of the buffer (empty: all of it).
  void composite(QRect area = {});
  const QPainterPath& pathOf(const BrushAnnotation& stroke);
  // Whether the buffer drawn for the render view still covers the current view by a shift only.
  bool coveredByShift() const;
  // The current view's offset from the render view, in view pixels.
  QPointF shift() const;
  static void setUpPen(QPainter& painter, const BrushAnnotation& stroke);

  AnnotationRepository& m_repository;
  QPointer<AnnoSpacesCubit> m_spaces;
  QPointer<PresentationBloc> m_presentation;
  QPointer<ObservableAnnotations> m_observed;
  QMetaObject::Connection m_observedConnection;
  SceneDescriptor m_descriptor;
  bool m_hasDescriptor = false;
  // The view the layers were painted for, the margin beyond the view's edges and the transform
  // from image pixels to the buffer.
  SceneDescriptor m_rendered;
  QSize m_renderedSize;
  QPoint m_margin;
  QTransform m_bufferTransform;
  QImage m_picture;
  // Class id → layer, for the visible classes of the selected space, in class order.
  QList<int64_t> m_order;
  QHash<int64_t, ClassLayer> m_layers;
  QHash<int64_t, QList<std::shared_ptr<BrushAnnotation>>> m_strokes;
  QHash<int64_t, CachedPath> m_paths;
  int64_t m_fullRenders = 0;
  int64_t m_segmentRenders = 0;
};
