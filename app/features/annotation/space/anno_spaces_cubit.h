#pragma once

#include "core/river_bloc/river_bloc.h"
#include "features/annotation/space/anno_space.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

class AnnoSpaceRepository;

// Before the first load.
struct AnnoSpacesInitialState {};
// A load is in progress.
struct AnnoSpacesLoadingState {};
// The spaces are known and one is selected. `spaces` is in store order.
struct AnnoSpacesLoadedState {
  int64_t selectedSpaceId = 0;
  QList<AnnoSpaceShortInfo> spaces;

  // The short information of the selected space.
  AnnoSpaceShortInfo selectedSpace() const;
  AnnoSpacesLoadedState copyWith(std::optional<int64_t> selectedSpaceId = {}) const;
  // "AnnoSpace <selected id> ({<id>: <name> (<owner>), …})"
  QString toString() const;
};

// No value equality: every emitted state counts as new.
using AnnoSpacesState =
    std::variant<AnnoSpacesInitialState, AnnoSpacesLoadingState, AnnoSpacesLoadedState>;

// The spaces of the session and the selected one. Publishes AnnoSpaceSelected on the bus when the
// selection is made or moved. UI thread.
class AnnoSpacesCubit : public RiverCubit<AnnoSpacesState> {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLoadDelay{2000};

  AnnoSpacesCubit(AnnoSpaceRepository& repository, RiverStreams& river,
                  std::chrono::milliseconds loadDelay = kLoadDelay, QObject* parent = nullptr);

  AnnoSpaceRepository& repository() const { return m_repository; }

  // Loading, then (after the load delay) loaded with the space last selected in this repository
  // selected, or else the smallest id. A holder closed or
  // destroyed during the wait emits and publishes nothing.
  QCoro::Task<void> loadSpaces();
  // Only when loaded: publishes AnnoSpaceSelected and emits the loaded state with `id` selected.
  // An id the store does not hold is ignored.
  void selectSpace(int64_t id);

  // The selected space in full when loaded, else none.
  std::optional<AnnoSpace> selectedSpace() const;
  // The selected space's id when loaded, else none.
  std::optional<int64_t> selectedSpaceId() const;
  // The class ids of the selected space, background first (none loaded: none).
  QList<int> selectedSpaceClassIds() const;
  const AnnoSpacesLoadedState* loaded() const {
    return std::get_if<AnnoSpacesLoadedState>(&state());
  }

 private:
  AnnoSpaceRepository& m_repository;
  std::chrono::milliseconds m_loadDelay;
};
