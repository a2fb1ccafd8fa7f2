/*
 * Turns pointer and wheel events of one scene into view moves, zooms and rotations, or into
 * annotation strokes sent over the bus. A pointer-down records the button and position, moves act
 * on that button and measure from the last position, and a pointer-up clears the button. Mode,
 * active tool, tool lock and touch are checked anew at each event to choose between panning and
 * drawing. Pointer events also feed the scene's cursor.
 */
#include "features/scene/controllers/mouse_controller_bloc.h"

#include "core/global_settings/global_settings.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/controllers/gesture_controller_bloc.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/session/stand_ins/annotation_stand_ins.h"

#include <cmath>

namespace {

// +1 for v ≥ 0, −1 otherwise: the wheel rotation keeps a direction for a zero component.
double directionOf(double v) {
  // Needed because the wheel rotation multiplies both directions: with a 0 here, a purely vertical
  // scroll would never rotate.
  return v >= 0 ? 1 : -1;
}

// sign(v) with sign(0) = 0: a purely horizontal scroll does not zoom.
double signOf(double v) {
  if (v > 0) return 1;
  if (v < 0) return -1;
  return 0;
}

bool isFinite(QPointF p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

MouseControllerBloc::MouseControllerBloc(int sceneIndex, ToolsetBloc& toolset,
                                         GlobalSettings& settings, RiverStreams& bus,
                                         KeyboardControllerBloc& keyboard, QObject* parent)
    : Bloc(VoidInteractionState{}, parent),
      m_sceneIndex(sceneIndex),
      m_toolset(toolset),
      m_settings(settings),
      m_bus(bus),
      m_keyboard(keyboard) {
  // One handler takes the whole mouse family and picks the method by the event's concrete type;
  // other types are ignored.
  on<MouseInteractionEvent>([this](std::shared_ptr<const MouseInteractionEvent> event) {
    const MouseInteractionEvent* e = event.get();
    if (const auto* down = dynamic_cast<const PointerDownEvent*>(e)) {
      onDown(*down);
    } else if (const auto* move = dynamic_cast<const PointerMoveEvent*>(e)) {
      onMove(*move);
    } else if (const auto* up = dynamic_cast<const PointerUpEvent*>(e)) {
      onUp(*up);
    } else if (const auto* wheel = dynamic_cast<const WheelScrollEvent*>(e)) {
      onWheel(*wheel);
    } else if (dynamic_cast<const PointerTapDownEvent*>(e) ||
               dynamic_cast<const PointerTapEvent*>(e)) {
      activate();
    }
  });
}

bool MouseControllerBloc::annotationMode() const {
  return m_settings.appMode() == AppMode::annotation;
}

bool MouseControllerBloc::toolsActive() const {
  // Without a presentation the tools count as inactive, so the primary button doesn't draw.
  return m_presentation && m_presentation->state().toolsActive;
}

bool MouseControllerBloc::primaryAnnotates() const {
  // A touch pointer never draws; with the pan tool the primary button keeps panning.
  return annotationMode() && toolsActive() && !m_touchDown &&
         m_toolset.activeToolType() != ToolType::panScene;
}

void MouseControllerBloc::onDown(const PointerDownEvent& event) {
  m_pressed = event.button == MouseButton::none ? std::nullopt : std::optional(event.button);
  // Set before the check below, so that a finger's own pointer-down can't begin a stroke.
  if (event.device > 0) m_touchDown = true;
  if (event.button == MouseButton::primary && primaryAnnotates()) {
    if (const std::optional<DCoord> at = imagePosition(event.position))
      m_bus.sink<AnnotationToolEvent>().add<PrimaryPanStart>(*at, m_sceneIndex);
  }
  m_last = event.position;
  sendCursor(event.position);
  activate();
}

void MouseControllerBloc::onMove(const PointerMoveEvent& event) {
  if (m_pressed == MouseButton::secondary) {
    // The secondary button pans in both modes and with whichever tool is active.
    drag(event.position);
  } else if (m_pressed == MouseButton::primary && (!m_gesture || m_gesture->pointerCount() <= 1)) {
    if (m_toolset.activeToolType() == ToolType::panScene || !annotationMode()) {
      drag(event.position);
    } else if (primaryAnnotates()) {
      if (const std::optional<DCoord> at = imagePosition(event.position))
        m_bus.sink<AnnotationToolEvent>().add<PrimaryPanUpdate>(*at, m_sceneIndex);
    }
  }
  // A hovering pointer only moves the cursor; a held one also makes the scene the active one.
  if (m_pressed || m_touchDown) activate();
  sendCursor(event.position);
  // Updated last, because the drag above measures from the previous position.
  m_last = event.position;
}

void MouseControllerBloc::onUp(const PointerUpEvent& event) {
  // The stroke's end is decided while the button and touch flag still hold their values; both are
  // cleared further down.
  if (m_pressed == MouseButton::primary) {
    if (!annotationMode() || !toolsActive()) {
      // The presentation decides whether the lock symbol flashes.
      if (m_presentation) m_presentation->add<MouseEventAtLockedScene>();
    } else if (primaryAnnotates()) {
      if (const std::optional<DCoord> at = imagePosition(event.position))
        m_bus.sink<AnnotationToolEvent>().add<PrimaryPanEnd>(*at, m_sceneIndex);
    }
  }
  if (event.device >= 0) m_touchDown = false;
  m_pressed.reset();
  sendCursor(event.position);
  m_last = event.position;
}

void MouseControllerBloc::onWheel(const WheelScrollEvent& event) {
  if (!m_controller) return;
  const double dx = event.delta.x();
  const double dy = event.delta.y();
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  // Shift is tested first, so it wins when Control is held too.
  if (m_keyboard.shiftHeld()) {
    // The scroll's length sets the amount and the two signs its direction: (0, -4) gives 1 × -1 ×
    // 4 × 0.05 = -0.2, and (-3, -4) gives 5 × 0.05 = 0.25.
    m_controller->rotate(directionOf(dx) * directionOf(dy) * std::hypot(dx, dy) * 0.05);
  } else if (m_keyboard.controlHeld()) {
    // Scrolling up (dy < 0) zooms in by 5 % per event.
    m_controller->rescale(-signOf(dy), 0.5);
  } else {
    const double scale = m_controller->descriptor().scale;
    if (!(scale > 0)) return;
    // Dividing by the scale makes the same scroll cover less of the image when zoomed in: 100 px
    // moves by 0.01 at scale 0.5, but by 0.005 at scale 1.
    const double k = 0.00005 / scale;
    m_controller->move(dx * k, dy * k);
  }
}

void MouseControllerBloc::drag(QPointF point) {
  // The last position is infinite until the first pointer event, so there is nothing to measure a
  // drag from before that.
  if (!m_controller || !isFinite(m_last) || !isFinite(point)) return;
  const SceneDescriptor& d = m_controller->descriptor();
  const double h = double(d.size.y);
  // Written as negations so that a NaN scale is refused along with zero and negative ones. Both
  // axes are then divided by the height: a pointer going from x = 110 to 100 at scale 0.5 and
  // height 1000 moves the view by 0.02.
  if (!(d.scale > 0) || !(h > 0)) return;
  // The view centre moves against the pointer, so the grabbed image point stays under it.
  m_controller->move((m_last.x() - point.x()) / d.scale / h,
                     (m_last.y() - point.y()) / d.scale / h);
}

void MouseControllerBloc::activate() {
  SceneBloc* scene = m_controller ? m_controller->scene() : nullptr;
  // An empty scene has no controller; its holder is still the multi-scene holder's.
  if (!scene && m_keyboard.multiSceneCubit())
    scene = &m_keyboard.multiSceneCubit()->sceneBloc(m_sceneIndex);
  if (scene) scene->add<ActivateSceneEvent>();
}

void MouseControllerBloc::sendCursor(QPointF point) {
  CursorBloc* cursor = m_cursor;
  // Without one given, the scene slot's own pointer holder.
  if (!cursor && m_keyboard.multiSceneCubit())
    cursor = &m_keyboard.multiSceneCubit()->cursor(m_sceneIndex);
  if (cursor) cursor->add<CursorEvent>(point);
}

// Gives nothing while the scene has no controller or its view no size; the callers then send no
// annotation event, though cursor and activation still go ahead.
std::optional<DCoord> MouseControllerBloc::imagePosition(QPointF point) const {
  if (!m_controller) return std::nullopt;
  const std::optional<DCoord> view = m_controller->viewSize();
  if (!view) return std::nullopt;
  return viewToImage(m_controller->descriptor(), *view, point.x(), point.y());
}
