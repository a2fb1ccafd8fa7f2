/*
 * Draws polygon annotations into an offscreen picture and copies that picture to the widget.
 * Changes of view, size, classes or polygon list paint nothing themselves: they store the new
 * state or set a flag, and the next paint event picks the cheapest way to catch up. It shifts the
 * existing picture, paints the list's end again, or paints the whole. A full painting also fixes
 * the view, margin, styles and marks that the later shifts and partial paintings rely on until the
 * next one.
 */
#include "features/annotation/tools/polygon/polygon_layer.h"

#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/scene/state/presentation_bloc.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// Guards the transforms: a scale of zero, a NaN or an image without area gives no usable mapping
// from image pixels to the view.
bool usable(const SceneDescriptor& d) {
  return std::isfinite(d.scale) && d.scale > 0 && std::isfinite(d.rotAngle) &&
         std::isfinite(d.pos.x) && std::isfinite(d.pos.y) && d.size.x > 0 && d.size.y > 0;
}

// Multiplies the colour's own alpha instead of replacing it: alpha 0.8 at opacity 0.5 gives 0.4.
QColor faded(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

// A vertex's mark: the black rim with the coloured dot over it, centred in a square of `side`.
// Painted once per class and copied onto every vertex, far cheaper than two round points each.
QImage vertexMark(const QColor& color, double opacity, int side) {
  QImage mark(side, side, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QPointF centre(side / 2.0, side / 2.0);
  painter.setBrush(faded(Qt::black, opacity));
  // drawEllipse takes radii, so the diameters are halved: a rim of radius 3 under a dot of radius
  // 2.5 leaves a ring half a pixel wide.
  painter.drawEllipse(centre, PolygonLayer::kRimDiameter / 2, PolygonLayer::kRimDiameter / 2);
  painter.setBrush(faded(color, opacity));
  painter.drawEllipse(centre, PolygonLayer::kDotDiameter / 2, PolygonLayer::kDotDiameter / 2);
  return mark;
}

}  // namespace

PolygonLayer::PolygonLayer(AnnotationRepository& repository, AnnoSpacesCubit& spaces,
                           PresentationBloc& presentation, QWidget* parent)
    : QWidget(parent), m_repository(repository), m_spaces(&spaces), m_presentation(&presentation) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // The presentation also changes for the tools' lock and its flash: only a change of the shown
  // classes counts.
  connect(&presentation, &StateHolder::stateChanged, this, &PolygonLayer::restyle);
  connect(&spaces, &StateHolder::stateChanged, this, &PolygonLayer::restyle);
  // Taken at the start so that the first signal is compared with what is really shown; m_dirty is
  // already true, so the first paint needs no further request.
  m_space = spaces.selectedSpaceId();
  m_styles = styles();
}

PolygonLayer::~PolygonLayer() = default;

void PolygonLayer::setDescriptor(const SceneDescriptor& descriptor) {
  const bool newImage = !m_hasDescriptor || descriptor.dsId != m_descriptor.dsId ||
                        descriptor.imgId != m_descriptor.imgId;
  m_descriptor = descriptor;
  m_hasDescriptor = true;
  // A mere move, zoom or turn sets no flag here, as the paint event compares the view with the one
  // last painted. Another image also drops the paths, which were scaled to the old image.
  if (newImage) {
    m_paths.clear();
    observe(descriptor.dsId, descriptor.imgId);
    m_dirty = true;
  }
  update();
}

void PolygonLayer::observe(int64_t datasetId, int64_t imageId) {
  // Without this the previous image's list would go on marking this layer as changed.
  disconnect(m_observedConnection);
  m_observed = m_repository.getListenableAnnotations<PolygonAnnotation>(datasetId, imageId);
  if (m_observed) {
    m_observedConnection = connect(m_observed, &ObservableAnnotations::valueChanged, this, [this] {
      m_listDirty = true;
      update();
    });
  }
}

QList<PolygonLayer::ClassStyle> PolygonLayer::styles() const {
  QList<ClassStyle> out;
  const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
  if (!space || !m_presentation) return out;
  const auto& params = m_presentation->state().visParams;
  for (const AnnoClass& c : space->classes) {
    const auto it = params.constFind({int(c.id), ToolType::polygon});
    if (it == params.cend() || !it->visible) continue;
    // The stored opacity is a percentage: 40 becomes 0.4, and 120 is held at 1.
    out.append({c.id, c.color, std::clamp(it->opacity / 100.0, 0.0, 1.0)});
  }
  return out;
}

void PolygonLayer::restyle() {
  const std::optional<int64_t> space = m_spaces ? m_spaces->selectedSpaceId() : std::nullopt;
  QList<ClassStyle> next = styles();
  if (space == m_space && next == m_styles) return;
  m_space = space;
  m_styles = std::move(next);
  invalidate();
}

void PolygonLayer::invalidate() {
  m_dirty = true;
  update();
}

void PolygonLayer::resizeEvent(QResizeEvent*) {
  m_dirty = true;
}

bool PolygonLayer::drawable() const {
  return width() > 0 && height() > 0 && m_hasDescriptor && usable(m_descriptor);
}

QPointF PolygonLayer::shift() const {
  // Both transforms differ by a translation when only the position changed.
  const DCoord viewport{double(height()), double(width())};
  const QPointF probe(double(m_descriptor.size.x) / 2, double(m_descriptor.size.y) / 2);
  // With scale, angle and sizes equal, every image point moves alike, so one probe is enough. If
  // the image's centre mapped to (400, 300) when painted and maps to (410, 300) now, the shift is
  // (10, 0).
  return imagePixelsToView(m_descriptor, viewport).map(probe) -
         imagePixelsToView(m_rendered, viewport).map(probe);
}

bool PolygonLayer::coveredByShift() const {
  if (m_picture.isNull() || m_renderedSize != size() || !usable(m_descriptor)) return false;
  // These must match before shift() means anything, since it measures a single point and would
  // miss a zoom or a turn.
  if (m_rendered.dsId != m_descriptor.dsId || m_rendered.imgId != m_descriptor.imgId ||
      m_rendered.scale != m_descriptor.scale || m_rendered.rotAngle != m_descriptor.rotAngle ||
      m_rendered.size != m_descriptor.size)
    return false;
  const QPointF d = shift();
  // A view 800 wide has a margin of 200, so a shift of 200 is still covered and one of 201 is not.
  return std::abs(d.x()) <= m_margin.x() && std::abs(d.y()) <= m_margin.y();
}

const PolygonLayer::CachedPath& PolygonLayer::pathOf(const PolygonAnnotation& polygon) {
  CachedPath& cached = m_paths[polygon.id];
  const double w = double(m_descriptor.size.x);
  const double h = double(m_descriptor.size.y);
  // Vertices are only ever appended; anything else makes the path anew.
  if (cached.path.size() > polygon.points.size()) cached = CachedPath{};
  // Starts at the first vertex not yet cached: with 5 cached and 6 in the polygon, only index 5 is
  // converted. Points are fractions of the image's size, so x = 0.25 in an image 4000 wide becomes
  // 1000.
  for (qsizetype i = cached.path.size(); i < polygon.points.size(); ++i) {
    const QPointF p(polygon.points[i].x * w, polygon.points[i].y * h);
    cached.path.append(p);
    if (i == 0) {
      cached.bounds = QRectF(p, QSizeF(0, 0));
    } else {
      // By hand: QRectF's union ignores rectangles without area.
      cached.bounds.setLeft(std::min(cached.bounds.left(), p.x()));
      cached.bounds.setRight(std::max(cached.bounds.right(), p.x()));
      cached.bounds.setTop(std::min(cached.bounds.top(), p.y()));
      cached.bounds.setBottom(std::max(cached.bounds.bottom(), p.y()));
    }
  }
  return cached;
}

// Filters by m_shown, so a full painting must fill that first. The pointers are borrowed from the
// observed list and serve within one paint only.
QList<const PolygonAnnotation*> PolygonLayer::drawnPolygons() const {
  QList<const PolygonAnnotation*> out;
  if (!m_observed || !m_space) return out;
  for (const AnnotationPtr& a : m_observed->value()) {
    const auto* polygon = static_cast<const PolygonAnnotation*>(a.get());
    if (polygon->points.isEmpty() || polygon->annoClass.spaceId != *m_space ||
        !m_shown.contains(polygon->annoClass.id))
      continue;
    out.append(polygon);
  }
  return out;
}

void PolygonLayer::paintPolygon(QPainter& painter, const PolygonAnnotation& polygon) {
  const CachedPath& cached = pathOf(polygon);
  const QRectF area(QPointF(0, 0), QSizeF(m_base.size()));
  // Wider than the outline or a mark extends past the bounds; it also gives a single vertex, whose
  // bounds have no area, a rectangle that can intersect.
  const double reach = kRimDiameter;
  // Polygons wholly outside the picture cost nothing.
  if (!m_pictureTransform.mapRect(cached.bounds)
           .adjusted(-reach, -reach, reach, reach)
           .intersects(area))
    return;
  const ClassStyle& style = m_shown[polygon.annoClass.id];
  const double o = style.opacity;
  // Mapped here and drawn untransformed: the outline and the marks keep their screen sizes, and
  // the raster engine strokes a transformed path many times slower.
  const QPolygonF vertices = m_pictureTransform.map(cached.path);
  if (polygon.closed) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(style.color, o / 2));
    painter.drawPolygon(vertices, Qt::WindingFill);
  }
  painter.setPen(
      QPen(faded(style.color, o), kOutlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(vertices);
  // A closed polygon's repeated first vertex is marked once.
  const qsizetype n = vertices.size() - (polygon.closed && vertices.size() > 1);
  const QImage& mark = m_marks[polygon.annoClass.id];
  const double half = mark.width() / 2.0;
  const QRectF markArea = area.adjusted(-2 * half, -2 * half, 2 * half, 2 * half);
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF& v = vertices[i];
    if (!markArea.contains(v)) continue;
    // Rounded to whole pixels, so the mark is copied without resampling: with half = 4, a vertex
    // at x = 100.3 puts it at 96.
    painter.drawImage(QPoint(int(std::lround(v.x() - half)), int(std::lround(v.y() - half))), mark);
  }
}

// Paints the polygons from `from` up to but not including `to`, and records each in step, so that
// m_baseContent[i] describes polygons[i]. An empty list reaches here with `to` at -1 and returns
// at once.
void PolygonLayer::paintOntoBase(const QList<const PolygonAnnotation*>& polygons, qsizetype from,
                                 qsizetype to) {
  if (from >= to) return;
  QPainter painter(&m_base);
  painter.setRenderHint(QPainter::Antialiasing);
  for (qsizetype i = from; i < to; ++i) {
    paintPolygon(painter, *polygons[i]);
    m_baseContent.append(Painted{polygons[i]->id, polygons[i]->points.size(), polygons[i]->closed});
  }
}

void PolygonLayer::composeTop(const QList<const PolygonAnnotation*>& polygons) {
  // Shares the pixels until the painter below writes; the picture then gets its own copy and the
  // base stays without the last polygon.
  m_picture = m_base;
  if (polygons.isEmpty()) return;
  QPainter painter(&m_picture);
  painter.setRenderHint(QPainter::Antialiasing);
  paintPolygon(painter, *polygons.last());
}

void PolygonLayer::renderPicture() {
  m_rendered = m_descriptor;
  m_renderedSize = size();
  m_margin = QPoint(width() / 4, height() / 4);
  // The view's transform applies first, then the margin. A view of 800 by 600 has margins of 200
  // and 150 and a buffer of 1200 by 900, with the view's corner at (200, 150).
  m_pictureTransform = imagePixelsToView(m_descriptor, {double(height()), double(width())}) *
                       QTransform::fromTranslate(m_margin.x(), m_margin.y());
  const QSize buffer = size() + QSize(2 * m_margin.x(), 2 * m_margin.y());
  m_shown.clear();
  m_marks.clear();
  // Leaves a pixel on each side of the rim for its smoothed edge: 6 becomes 8.
  const int side = int(std::ceil(kRimDiameter)) + 2;
  for (const ClassStyle& style : std::as_const(m_styles)) {
    m_shown.insert(style.id, style);
    m_marks.insert(style.id, vertexMark(style.color, style.opacity, side));
  }
  if (m_base.size() != buffer) m_base = QImage(buffer, QImage::Format_ARGB32_Premultiplied);
  m_picture = QImage();  // not to copy the base when clearing it
  m_base.fill(Qt::transparent);
  m_baseContent.clear();
  const QList<const PolygonAnnotation*> polygons = drawnPolygons();
  paintOntoBase(polygons, 0, polygons.size() - 1);
  composeTop(polygons);
  m_dirty = false;
  m_listDirty = false;
  ++m_fullRenders;
}

bool PolygonLayer::renderChanges() {
  // Only the list's end changed (the polygon being drawn grew, or others came after what was
  // painted): what was painted stays beneath, in order.
  const QList<const PolygonAnnotation*> polygons = drawnPolygons();
  const qsizetype base = std::max<qsizetype>(0, polygons.size() - 1);
  // With A and B in the base and C on top, a growing C passes with nothing to add, and a new D
  // sends C into the base. If C is removed, the base may hold only A, so B cannot stay there and a
  // full painting is needed.
  if (m_baseContent.size() > base) return false;
  for (qsizetype i = 0; i < m_baseContent.size(); ++i) {
    const PolygonAnnotation& p = *polygons[i];
    // Checked before anything is painted, so a false return leaves the base untouched.
    if (m_baseContent[i] != Painted{p.id, p.points.size(), p.closed}) return false;
  }
  paintOntoBase(polygons, m_baseContent.size(), base);
  composeTop(polygons);
  m_listDirty = false;
  ++m_partialRenders;
  return true;
}

void PolygonLayer::paintEvent(QPaintEvent* event) {
  // The flags stay set, so the first paint with a usable view and size catches up.
  if (!drawable()) return;
  if (m_dirty || !coveredByShift()) {
    renderPicture();
  } else if (m_listDirty && !renderChanges()) {
    renderPicture();
  }
  QPainter painter(this);
  painter.setClipRegion(event->region());
  // The margin lies outside the widget's top left corner; right after a full painting the shift is
  // zero.
  painter.drawImage(QPointF(-m_margin.x(), -m_margin.y()) + shift(), m_picture);
}
