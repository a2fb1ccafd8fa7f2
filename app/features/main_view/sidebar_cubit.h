#pragma once

#include "core/state/cubit.h"

#include <optional>

// Which tab page of the sidebar is open: its position in the tab list, or none. A plain object:
// every change is a new state.
struct SidebarState {
  std::optional<int> key;
};

// The sidebar of one session; made with the first tab open.
class SidebarCubit : public Cubit<SidebarState> {
  Q_OBJECT

 public:
  explicit SidebarCubit(SidebarState initial = SidebarState{0}, QObject* parent = nullptr)
      : Cubit(initial, parent) {}

  void changeTabSelected(int key) { emitState(SidebarState{key}); }
  void fold() { emitState(SidebarState{std::nullopt}); }
};
