/*
 * Keeps the map's centre, scale and sizes in one state and passes gestures on the shown rectangle
 * on to the scene's controller. A descriptor event with a usable area has to come first: drags and
 * resizes of the map do nothing until the area and the box are known. Each handler that changes
 * the map works on a copy of the state, clamps the centre once box and area are there, and emits
 * the copy. Pointer drags and taps emit no state here and act through the controller alone.
 */
#include "features/scene/viewfinder/viewfinder_bloc.h"

#include "features/scene/state/scene_controller.h"

#include <algorithm>
#include <cmath>

namespace {

bool finite(DCoord c) {
  return std::isfinite(c.y) && std::isfinite(c.x);
}

// The outward direction (sy, sx) of a corner: down and right are +1.
DCoord outward(Corner corner) {
  switch (corner) {
    case Corner::upLeft:
      return {-1, -1};
    case Corner::upRight:
      return {-1, 1};
    case Corner::downLeft:
      return {1, -1};
    case Corner::downRight:
      return {1, 1};
  }
  return {1, 1};
}

}  // namespace

ViewfinderBloc::ViewfinderBloc(QObject* parent) : Bloc(ViewfinderState{}, parent) {
  on<DescriptorEnteredEvent>(
      [this](std::shared_ptr<const DescriptorEnteredEvent> e) { onDescriptor(*e); });
  on<ViewfinderDragEvent>([this](std::shared_ptr<const ViewfinderDragEvent> e) { onDrag(*e); });
  on<ViewfinderResizeEvent>(
      [this](std::shared_ptr<const ViewfinderResizeEvent> e) { onResize(*e); });
  on<ViewfinderPointerDragEvent>(
      [this](std::shared_ptr<const ViewfinderPointerDragEvent> e) { onPointerDrag(*e); });
  on<ViewfinderTapEvent>([this](std::shared_ptr<const ViewfinderTapEvent> e) { onTap(*e); });
}

DCoord ViewfinderBloc::clampCenter(DCoord center, DCoord box, DCoord area, double farMargin) {
  // The lower bound is applied last, which is why it wins for a box that does not fit: a 100 px
  // box in a 90 px area with a far margin of 11 gives at most 29, then at least 58, so 58.
  // std::clamp could not replace this, as it needs its bounds in order.
  const auto axis = [farMargin](double c, double b, double a) {
    return std::max(std::min(c, a - b / 2 - farMargin), b / 2 + kMargin);
  };
  return {axis(center.y, box.y, area.y), axis(center.x, box.x, area.x)};
}

std::optional<std::pair<DCoord, DCoord>> ViewfinderBloc::sizesFor(const SceneDescriptor& d,
                                                                  double sizeForScaling) {
  const double h = double(d.size.y);
  const double w = double(d.size.x);
  if (!(h > 0) || !(w > 0) || !std::isfinite(d.rotAngle)) return std::nullopt;
  // One factor serves both sizes, so picture and box stay on the same scale. An image 2000 high
  // and 4000 wide at 120 gives k = 0.03 and a picture of 60 × 120; turned by 90° its box is 120 ×
  // 60.
  const double k = sizeForScaling / std::max(h, w);
  const DCoord rotated = d.sizeR();
  const DCoord preview{h * k, w * k};
  const DCoord box{rotated.y * k, rotated.x * k};
  if (!finite(preview) || !finite(box) || !(box.y > 0) || !(box.x > 0)) return std::nullopt;
  return std::pair{preview, box};
}

bool ViewfinderBloc::resizeAllowed(Corner corner, DCoord movement) const {
  const ViewfinderState& s = state();
  // Without a box or an area there are no limits to touch, so nothing is refused here; onResize
  // checks for both itself.
  if (!s.viewfinderSize || !m_area) return true;
  const DCoord box = *s.viewfinderSize;
  const DCoord c = s.center;
  const DCoord area = *m_area;
  const bool atTop = c.y <= box.y / 2 + kMargin;
  const bool atLeft = c.x <= box.x / 2 + kMargin;
  // The far sides are tested with the wider margin, so both resting places count as touching. With
  // a 120 px box in a 600 px area the limit is 529, where a view change stops the centre, and a
  // drag may leave it at up to 530.5.
  const bool atBottom = c.y >= area.y - box.y / 2 - kFarMargin;
  const bool atRight = c.x >= area.x - box.x / 2 - kFarMargin;
  bool limited = false;
  switch (corner) {
    case Corner::upLeft:
      limited = atTop || atLeft;
      break;
    case Corner::upRight:
      limited = atTop || atRight;
      break;
    case Corner::downLeft:
      limited = atBottom || atLeft;
      break;
    case Corner::downRight:
      limited = atBottom || atRight;
      break;
  }
  if (!limited) return true;
  const DCoord out = outward(corner);
  // Both components pointing inwards (or still).
  return out.y * movement.y <= 0 && out.x * movement.x <= 0;
}

void ViewfinderBloc::onDescriptor(const DescriptorEnteredEvent& event) {
  const DCoord area = event.areaSize;
  // An unusable size leaves the last good area in place.
  if (finite(area) && area.y > 0 && area.x > 0) m_area = area;
  ViewfinderState next = state();
  const SceneDescriptor& d = event.descriptor;
  // With the view unchanged only the area can matter, so the centre is clamped again and a state
  // is emitted only if that moved it.
  if (m_descriptor && d == *m_descriptor) {
    if (!next.viewfinderSize || !m_area) return;
    const DCoord corrected = clampCenter(next.center, *next.viewfinderSize, *m_area, kFarMargin);
    if (corrected == next.center) return;
    next.center = corrected;
    emitState(std::move(next));
    return;
  }
  m_descriptor = d;
  // The scale is carried over from the state, so a new image gets the size the user last gave the
  // map.
  if (const auto sizes = sizesFor(d, next.sizeForScaling)) {
    next.previewSize = sizes->first;
    next.viewfinderSize = sizes->second;
  } else {
    // An image without a side has no map.
    next.previewSize.reset();
    next.viewfinderSize.reset();
  }
  // Against the new box: a turn of the image changes it.
  if (next.viewfinderSize && m_area)
    next.center = clampCenter(next.center, *next.viewfinderSize, *m_area, kFarMargin);
  emitState(std::move(next));
}

void ViewfinderBloc::onDrag(const ViewfinderDragEvent& event) {
  const ViewfinderState& s = state();
  // A movement that is not finite would pass through the clamp and stay in the centre for good,
  // since each drag builds on the centre before it.
  if (!m_area || !s.viewfinderSize || !finite(event.movement)) return;
  ViewfinderState next = s;
  const DCoord moved{s.center.y + event.movement.y, s.center.x + event.movement.x};
  next.center = clampCenter(moved, *s.viewfinderSize, *m_area, kFarDragMargin);
  emitState(std::move(next));
}

void ViewfinderBloc::onResize(const ViewfinderResizeEvent& event) {
  const ViewfinderState& s = state();
  if (!m_descriptor || !m_area || !s.viewfinderSize || !finite(event.movement)) return;
  if (!resizeAllowed(event.corner, event.movement)) return;
  const DCoord out = outward(event.corner);
  // u and v are the outward parts of the movement, so growth is positive for every corner. As (u,
  // v), (6, 4) gives g = 6, (-6, -4) gives -6 and (6, -4) gives 1.
  const double u = out.x * event.movement.x;
  const double v = out.y * event.movement.y;
  // Along the diagonal the larger component counts; across it the two cancel.
  const double g = u * v > 0 ? std::copysign(std::max(std::abs(u), std::abs(v)), u) : (u + v) / 2;
  const DCoord rotated = m_descriptor->sizeR();
  if (!(rotated.y > 0) || !(rotated.x > 0)) return;
  const double r = rotated.x / rotated.y;
  // The longer side of the box takes g and the shorter follows in proportion: with r = 2 and g =
  // 10 the width grows by 10 and the height by 5.
  const double heightGrowth = r > 1 ? g / r : g;
  const double widthGrowth = r > 1 ? g : g * r;
  const double vh = s.viewfinderSize->y;
  if (!(vh > 0)) return;
  // The scale grows by the same ratio as the box's height: at 120, a box 60 high that grows by 5
  // gives 120 × 65 / 60 = 130.
  const double scaling = s.sizeForScaling * (vh + heightGrowth) / vh;
  // A step that would leave the range is dropped whole, not cut to the limit, so the map keeps its
  // last size.
  if (!std::isfinite(scaling) || scaling < kMinSizeForScaling || scaling > kMaxSizeForScaling)
    return;
  const auto sizes = sizesFor(*m_descriptor, scaling);
  if (!sizes) return;
  ViewfinderState next = s;
  next.sizeForScaling = scaling;
  next.previewSize = sizes->first;
  next.viewfinderSize = sizes->second;
  // The opposite corner stays where it was, unless that would put the map outside the area.
  const DCoord moved{s.center.y + out.y * heightGrowth / 2, s.center.x + out.x * widthGrowth / 2};
  next.center = clampCenter(moved, sizes->second, *m_area, kFarDragMargin);
  emitState(std::move(next));
}

void ViewfinderBloc::onPointerDrag(const ViewfinderPointerDragEvent& event) {
  if (!event.controller || !finite(event.movement)) return;
  // The controller takes x before y, the reverse of DCoord's order.
  event.controller->move(event.movement.x, event.movement.y);
}

void ViewfinderBloc::onTap(const ViewfinderTapEvent& event) {
  if (!event.controller || !finite(event.point)) return;
  // The map's border lies outside the box, so a click on it comes out slightly below 0 or above 1
  // and is pulled to the edge.
  const DCoord q{std::clamp(event.point.y, 0.0, 1.0), std::clamp(event.point.x, 0.0, 1.0)};
  const DCoord pos = event.controller->descriptor().derotate(q);
  if (finite(pos)) event.controller->setPos(pos);
}
