/*
 * Holds the arithmetic of one scene's view. The setters and gestures build a candidate descriptor
 * and hand it to update, which clamps scale and position, compares the result with the current
 * view and publishes a real change. Positions are fractions of the image along its own axes, while
 * clipping works on the rotated box, so update converts between the two. Until updateViewSize has
 * delivered a usable size, candidates are discarded.
 */
#include "features/scene/state/scene_controller.h"

#include "core/river_bloc/river_streams.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/state/scene_bloc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// sign(v) with sign(0) = 0, as the zoom step uses it.
double signOf(double v) {
  if (v > 0) return 1;
  if (v < 0) return -1;
  // NaN fails both comparisons and is returned as it is, so a NaN direction yields a NaN scale,
  // which update rejects.
  return v;
}

bool finite(const DCoord& c) {
  return std::isfinite(c.x) && std::isfinite(c.y);
}

}  // namespace

SceneController::SceneController(SceneDescriptor initial, SceneBloc* scene, RiverStreams& bus,
                                 QObject* parent)
    : QObject(parent), m_descriptor(std::move(initial)), m_scene(scene), m_bus(bus) {}

SceneBloc* SceneController::scene() const {
  return m_scene;
}

double SceneController::minScale() const {
  if (!m_viewSize) return 0;
  const DCoord content = m_descriptor.sizeR();
  // An image without a side (a server that sent no size) fits at no scale.
  if (!(content.y > 0) || !(content.x > 0)) return 0;
  // The tighter side decides: a view 500 high and 1000 wide over a box of 2000 by 8000 gives
  // min(0.25, 0.125) = 0.125.
  const double fit = std::min(m_viewSize->y / content.y, m_viewSize->x / content.x);
  return std::isfinite(fit) && fit > 0 ? fit : 0;
}

void SceneController::setPos(DCoord pos, NoChange noChange) {
  update(m_descriptor.copyWith(pos.x, pos.y), std::move(noChange));
}

void SceneController::setScale(double scale, NoChange noChange) {
  update(m_descriptor.copyWith({}, {}, {}, scale), std::move(noChange));
}

void SceneController::rescale(double direction, double speed, NoChange noChange) {
  const double factor = 1 + 0.1 * speed * signOf(direction);
  update(m_descriptor.copyWith({}, {}, {}, m_descriptor.scale * factor), std::move(noChange));
}

void SceneController::move(double dX, double dY, std::optional<double> adaptiveSpeed,
                           NoChange noChange) {
  double k = 1;
  if (adaptiveSpeed) {
    const double a = *adaptiveSpeed;
    // Falls from 1 at scale 0 to a at scale 1 along an exponential: with a = 0.2 and scale 0.5, k
    // is about 0.70.
    k = (1 - (std::exp(m_descriptor.scale) - 1) / (std::numbers::e - 1)) * (1 - a) + a;
  }
  // The negative angle turns the screen displacement into the image's own axes.
  const double phi = -m_descriptor.rotAngle * std::numbers::pi / 180;
  const double h = double(m_descriptor.size.y);
  const double w = double(m_descriptor.size.x);
  // Displacements come in image heights but x is a fraction of the width: on an image 1000 high
  // and 4000 wide, 0.1 heights is 0.025 of the width.
  const double ratio = w > 0 ? h / w : 0;
  const double x = m_descriptor.pos.x + (dX * k * std::cos(phi) - dY * k * std::sin(phi)) * ratio;
  const double y = m_descriptor.pos.y + dX * k * std::sin(phi) + dY * k * std::cos(phi);
  update(m_descriptor.copyWith(x, y), std::move(noChange));
}

void SceneController::rotate(double degrees) {
  double angle = m_descriptor.rotAngle + degrees;
  // Wraps once, so 170 + 20 becomes -170; that suffices for turns of up to 360 from an angle
  // within ±180.
  if (angle > 180) angle -= 360;
  if (angle < -180) angle += 360;
  update(m_descriptor.copyWith({}, {}, angle));
}

void SceneController::setRotation(double degrees) {
  update(m_descriptor.copyWith({}, {}, degrees));
}

void SceneController::resetRotation() {
  update(m_descriptor.copyWith({}, {}, 0.0));
  update(m_descriptor);
}

void SceneController::resetScale() {
  update(m_descriptor.copyWith({}, {}, {}, minScale()));
}

void SceneController::updateViewSize(DCoord size) {
  // A view without area (minimised, not laid out yet) keeps the last usable size.
  if (!(size.x > 0) || !(size.y > 0) || !finite(size)) return;
  m_viewSize = size;
  // The fit depends on the view size, so the clamps run again; the first usable size also resolves
  // an initial scale of -1.
  update(m_descriptor);
}

void SceneController::update(const SceneDescriptor& d, NoChange noChange) {
  if (!m_viewSize) return;
  const double fit = minScale();
  // Nothing to show at no scale: an image without a side, or a view with no room.
  if (!(fit > 0)) return;
  // Anything not finite (a wheel delta gone wild) leaves the view as it is.
  if (!std::isfinite(d.scale) || !std::isfinite(d.rotAngle) || !finite(d.pos)) {
    if (noChange) noChange();
    return;
  }
  // The cap of 1 is applied last and wins: with a fit of 0.2, -1 becomes 0.2 and 3 becomes 1,
  // while an image with a fit of 2 is shown at 1.
  const double s = std::min(std::max(d.scale, fit), 1.0);
  SceneDescriptor result = d.copyWith({}, {}, {}, s);
  const ClipRes clip = clipPosAccordingToContent(*m_viewSize, result.sizeR(), result.posR(), s);
  if (clip.changed || d.scale == -1) {
    const DCoord pos = result.derotate(clip.pos);
    if (finite(pos)) result = result.copyWith(pos.x, pos.y);
  }
  // Compared after clamping, so zooming in further at scale 1 counts as no change.
  if (result == m_descriptor) {
    if (noChange) noChange();
    return;
  }
  // Stored before the signal, so slots that read descriptor() see the new view.
  m_descriptor = result;
  Q_EMIT descriptorChanged(m_descriptor);
  m_bus.sink<SceneEvent>().add<SceneModifiedEvent>(m_descriptor);
  if (m_scene) {
    m_scene->rememberScene(m_descriptor);
    m_scene->add<SceneModifiedEvent>(m_descriptor);
  }
}
