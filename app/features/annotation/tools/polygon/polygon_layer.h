#pragma once

#include "features/annotation/store/annotation_records.h"
#include "features/scene/base/tile_geometry.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPolygonF>
#include <QTransform>
#include <QWidget>

#include <cstdint>
#include <optional>

class AnnoSpacesCubit;
class AnnotationRepository;
class ObservableAnnotations;
class PresentationBloc;
class QPainter;

// The polygons of one scene's image, over its tiles: those of the selected space's classes that
// the presentation shows, in list order, each an outline of 1.5 pixels at the class's opacity,
// filled (non-zero winding) at half of it once closed, with a dot on every vertex. The polygons
// stay in full-resolution image pixels and are painted through the one transform of the view
// into a picture that reaches a quarter of the view beyond each edge, so a pan within that reach
// only moves the picture. The picture is painted again in full, on the next paint, only when the
// view zooms, turns or pans further, the widget is resized, the shown classes or their opacity
// change, or a polygon other than the last changes. All but the last polygon are kept in a base
// picture, so the polygon being drawn (always the last: each change moves it to the list's end)
// costs only its own painting, and one that follows it is added onto the base. Transparent for
// the pointer. UI thread.
class PolygonLayer : public QWidget {
  Q_OBJECT

 public:
  // Outline width, and the diameters of a vertex's black rim and of its coloured dot, in screen
  // pixels.
  static constexpr double kOutlineWidth = 1.5;
  static constexpr double kRimDiameter = 6;
  static constexpr double kDotDiameter = 5;

  PolygonLayer(AnnotationRepository& repository, AnnoSpacesCubit& spaces,
               PresentationBloc& presentation, QWidget* parent = nullptr);
  ~PolygonLayer() override;

  // The scene's view; a new image switches the observed polygons.
  void setDescriptor(const SceneDescriptor& descriptor);
  const SceneDescriptor& descriptor() const { return m_descriptor; }

  // How many times the picture was painted in full, and how many times only the polygons at the
  // list's end were, since the layer was made (for tests and the benchmark).
  int64_t fullRenders() const { return m_fullRenders; }
  int64_t partialRenders() const { return m_partialRenders; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // How one shown class is drawn.
  struct ClassStyle {
    int64_t id = 0;
    QColor color;
    double opacity = 0.5;
    bool operator==(const ClassStyle&) const = default;
  };
  // What the base picture shows of one polygon.
  struct Painted {
    int64_t id = 0;
    qsizetype points = 0;
    bool closed = false;
    bool operator==(const Painted&) const = default;
  };
  struct CachedPath {
    // The vertices in image pixels.
    QPolygonF path;
    // Their bounds.
    QRectF bounds;
  };

  void observe(int64_t datasetId, int64_t imageId);
  // The shown classes of the selected space, in class order.
  QList<ClassStyle> styles() const;
  void restyle();
  void invalidate();
  // The polygons drawn, in order: the selected space's, of a shown class, with a vertex.
  QList<const PolygonAnnotation*> drawnPolygons() const;
  void renderPicture();
  // Paints only what changed at the list's end; false when more changed.
  bool renderChanges();
  void paintPolygon(QPainter& painter, const PolygonAnnotation& polygon);
  void paintOntoBase(const QList<const PolygonAnnotation*>& polygons, qsizetype from, qsizetype to);
  // The picture: the base with the last polygon over it.
  void composeTop(const QList<const PolygonAnnotation*>& polygons);
  const CachedPath& pathOf(const PolygonAnnotation& polygon);
  bool drawable() const;
  // Whether the picture painted for the render view still covers the current view by a shift.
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
  std::optional<int64_t> m_space;
  QList<ClassStyle> m_styles;
  // The view the picture was painted for, its margin beyond the view's edges and the transform
  // from image pixels to the picture.
  SceneDescriptor m_rendered;
  QSize m_renderedSize;
  QPoint m_margin;
  QTransform m_pictureTransform;
  QImage m_picture;
  QImage m_base;
  QList<Painted> m_baseContent;
  // The shown classes and their vertex marks, as of the last full painting.
  QHash<int64_t, ClassStyle> m_shown;
  QHash<int64_t, QImage> m_marks;
  bool m_dirty = true;
  bool m_listDirty = false;
  QHash<int64_t, CachedPath> m_paths;
  int64_t m_fullRenders = 0;
  int64_t m_partialRenders = 0;
};
