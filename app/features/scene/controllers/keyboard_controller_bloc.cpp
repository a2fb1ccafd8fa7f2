#include "features/scene/controllers/keyboard_controller_bloc.h"

#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"

namespace {

// The share of the image height one arrow key step moves the view.
constexpr double kArrowStep = 0.05;

}  // namespace

KeyboardControllerBloc::KeyboardControllerBloc(ToolsetBloc& toolset, QObject* parent)
    : Bloc(VoidInteractionState{}, parent), m_toolset(toolset) {
  on<KeyboardInteractionEvent>([this](std::shared_ptr<const KeyboardInteractionEvent> event) {
    if (const auto* key = dynamic_cast<const SingleKeyEvent*>(event.get())) onKey(*key);
  });
}

void KeyboardControllerBloc::syncModifiers(Qt::KeyboardModifiers modifiers) {
  m_control = modifiers.testFlag(Qt::ControlModifier);
  m_shift = modifiers.testFlag(Qt::ShiftModifier);
}

SceneController* KeyboardControllerBloc::activeController() const {
  if (!m_msCubit || !m_msCubit->isInitialized()) return nullptr;
  return m_msCubit->activeSceneBloc().controller();
}

void KeyboardControllerBloc::zoomInActiveScene() {
  if (SceneController* controller = activeController()) controller->rescale(1);
}

void KeyboardControllerBloc::zoomOutActiveScene() {
  if (SceneController* controller = activeController()) controller->rescale(-1);
}

void KeyboardControllerBloc::onKey(const SingleKeyEvent& event) {
  // The modifiers of a key event are those held before it (X11 says so for the modifier keys
  // themselves), so a Control or Shift key event decides its own flag.
  const bool pressed = event.type == QEvent::KeyPress;
  m_control =
      event.key == Qt::Key_Control ? pressed : event.modifiers.testFlag(Qt::ControlModifier);
  m_shift = event.key == Qt::Key_Shift ? pressed : event.modifiers.testFlag(Qt::ShiftModifier);

  double dX = 0, dY = 0;
  switch (event.key) {
    case Qt::Key_Left:
      dX = -kArrowStep;
      break;
    case Qt::Key_Right:
      dX = kArrowStep;
      break;
    case Qt::Key_Up:
      dY = -kArrowStep;
      break;
    case Qt::Key_Down:
      dY = kArrowStep;
      break;
    default:
      return;
  }
  // A held key repeats as release–press pairs (X11): the pair's press counts, its release does not,
  // so the view moves on the press, on every repeat and once more on the final release.
  if (!pressed && event.autoRepeat) return;
  if (SceneController* controller = activeController()) controller->move(dX, dY);
}
