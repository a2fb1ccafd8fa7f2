#pragma once

#include "features/annotation/store/annotation_records.h"
#include "features/scene/base/tile_geometry.h"

#include <QColor>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QPolygonF>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <atomic>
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
// when the view turns or zooms, when the visibility changes or when one of its earlier strokes
// changes; while its last stroke grows only the new segment is painted.
//
// A pan that goes on past half the reach has the layers painted again for the new position on a
// worker thread, from copies of the strokes' paths; the picture moves meanwhile, and the new one
// replaces it when it is ready and still fits the view (strokes added meanwhile are then painted
// on top). A faster pan shows the picture's edge until then, rather than hold up the frames.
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
  // How many renders for a pan were handed to a worker, and how many paints showed the picture's
  // edge inside the view because the worker was not done yet.
  int64_t aheadRenders() const { return m_aheadRenders; }
  int64_t uncoveredPaints() const { return m_uncoveredPaints; }
  // Whether a render for a pan is on a worker (for tests).
  bool rendersAhead() const { return m_ahead; }
  // The workers' time for the renders taken so far, in milliseconds.
  double aheadMs() const { return m_aheadMs; }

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
    // The points in image pixels, and their bounds.
    QPolygonF points;
    QRectF bounds;
  };
  // What a worker needs to paint one class layer: copies of its strokes' points, in order.
  struct StrokeCopy {
    int64_t id = 0;
    qsizetype count = 0;
    QPolygonF points;
    QRectF bounds;
    double width = 0;
    QColor color;
    bool eraser = false;
  };
  struct ClassCopy {
    double opacity = 0.5;
    QList<StrokeCopy> strokes;
    // The layer as painted so far (none: paint it whole), and a spare buffer to paint into.
    QImage old;
    QImage target;
  };
  struct Painted {
    QList<QImage> images;
    QList<QList<QPair<int64_t, qsizetype>>> painted;
    QImage picture;
    // How long the worker took.
    double ms = 0;
  };

  void observe(int64_t datasetId, int64_t imageId);
  // Sorts the observed strokes into the visible classes and marks what must be painted.
  void rebuild(bool viewChanged);
  void renderAll(ClassLayer& layer, const QList<std::shared_ptr<BrushAnnotation>>& strokes);
  QList<StrokeCopy> copyOf(const QList<std::shared_ptr<BrushAnnotation>>& strokes);
  static QList<QPair<int64_t, qsizetype>> listOf(const QList<StrokeCopy>& strokes);
  // Clears `area` of a class layer and paints the strokes that reach into it there, through
  // `transform`; any thread.
  static void paintStrokes(QImage& image, const QList<StrokeCopy>& strokes,
                           const QTransform& transform, QRect area,
                           const std::atomic_bool* cancel = nullptr);
  // The class layers and their composite for a buffer moved by `offset` pixels; any thread.
  static Painted paintMoved(QList<ClassCopy>& classes, const QImage& picture, QImage pictureTarget,
                            QPoint offset, QSize buffer, const QTransform& transform,
                            const std::atomic_bool& cancel);
  static void composite(QImage& picture, const QList<QPair<const QImage*, double>>& layers,
                        QRect area);
  // Hands the painting for the current position to a worker, unless one is under way.
  void renderAhead();
  void takeAhead(int generation, const QTransform& view, const QTransform& transform,
                 const QList<int64_t>& order, const Painted& painted);
  // Whether the picture was painted for this image, size, scale and angle (it then differs from
  // the view by a shift only).
  bool samePlacement() const;
  // Paints what the stroke gained from point `from` on; answers the buffer area it touched.
  QRect renderTail(ClassLayer& layer, const BrushAnnotation& stroke, qsizetype from);
  // Composites the class layers into the picture, in `area` of the buffer (empty: all of it).
  void composite(QRect area = {});
  // The stroke's points in image pixels, kept in step with it.
  const QPolygonF& pointsOf(const BrushAnnotation& stroke);
  // Paints `points` (device pixels) from `from` on, with the segment that leads to them, as a
  // round-capped and round-joined line `width` wide, leaving out what does not reach `area`.
  static void drawStroke(QPainter& painter, const QPolygonF& points, qsizetype from, double width,
                         const QColor& color, bool eraser, const QRectF& area);
  // Whether the buffer drawn for the render view still covers the current view by a shift only.
  bool coveredByShift() const;
  // The current view's offset from the render view, in view pixels.
  QPointF shift() const;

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
  // Image pixels to the view the buffer was painted for, and to the buffer.
  QTransform m_renderedView;
  QTransform m_bufferTransform;
  QImage m_picture;
  // Class id → layer, for the visible classes of the selected space, in class order.
  QList<int64_t> m_order;
  QHash<int64_t, ClassLayer> m_layers;
  QHash<int64_t, QList<std::shared_ptr<BrushAnnotation>>> m_strokes;
  QHash<int64_t, CachedPath> m_paths;
  int64_t m_fullRenders = 0;
  int64_t m_segmentRenders = 0;
  int64_t m_aheadRenders = 0;
  int64_t m_uncoveredPaints = 0;
  // Every painting of the layers on this thread or a change of render view makes a painting under
  // way on a worker stale.
  int m_generation = 0;
  bool m_ahead = false;
  double m_aheadMs = 0;
  QFuture<Painted> m_job;
  // Buffers of the current size that pans may paint into again.
  QList<QImage> m_spare;
  QTimer m_spareExpiry;
  std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
};
