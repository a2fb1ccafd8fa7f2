#pragma once

#include "core/state/cubit.h"

// Whether the rotation panel of a scene is shown. Every emitted state counts as new.
struct ControlsState {
  bool rotationPanelShown = false;
  bool secondFlag = false;  // kept for the panels that read it; always false
};

// The controls of one scene. UI thread.
class ControlsCubit : public Cubit<ControlsState> {
  Q_OBJECT
 public:
  explicit ControlsCubit(QObject* parent = nullptr) : Cubit(ControlsState{}, parent) {}
  void switchRotationPanelState() {
    ControlsState next = state();
    next.rotationPanelShown = !next.rotationPanelShown;
    emitState(next);
  }
};
