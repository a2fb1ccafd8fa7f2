#pragma once

#include "core/state/bloc.h"
#include "features/scene/controllers/interaction_events.h"

class MultiSceneCubit;
class SceneController;
class ToolsetBloc;

// The keyboard of the session: keeps whether Control and Shift are held, moves the active scene
// with the arrow keys (press, every auto-repeat and release) and zooms it with Control "=" and
// Control "-". UI thread.
class KeyboardControllerBloc : public Bloc<KeyboardInteractionEvent, VoidInteractionState> {
  Q_OBJECT

 public:
  explicit KeyboardControllerBloc(ToolsetBloc& toolset, QObject* parent = nullptr);

  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

  bool controlHeld() const { return m_control; }
  bool shiftHeld() const { return m_shift; }
  // Takes the modifiers a pointer or wheel event carried, so that a wheel turned with Control
  // held over a scene that never had the keyboard focus still zooms.
  void syncModifiers(Qt::KeyboardModifiers modifiers);

  // The zoom shortcuts on the active scene: × 1.1 and × 0.9.
  void zoomInActiveScene();
  void zoomOutActiveScene();

 private:
  void onKey(const SingleKeyEvent& event);
  // The controller of the active scene, or null (no multi-scene holder yet, an empty scene).
  SceneController* activeController() const;

  ToolsetBloc& m_toolset;
  MultiSceneCubit* m_msCubit = nullptr;
  bool m_control = false;
  bool m_shift = false;
};
