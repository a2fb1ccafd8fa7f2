/*
 * Loads the repository's spaces into short entries, picks the selected one and tells the rest of
 * the session about it. The state holds only ids, names and owners; selectedSpace() and
 * selectedSpaceClassIds() go back to the repository for the full space. The choice is also
 * remembered in the repository, where the next loadSpaces() looks for it. On a selection the event
 * is published first and the loaded state emitted after it.
 */
#include "features/annotation/space/anno_spaces_cubit.h"

#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/space/anno_space_repository.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QStringList>

#include <algorithm>

AnnoSpaceShortInfo AnnoSpacesLoadedState::selectedSpace() const {
  for (const AnnoSpaceShortInfo& info : spaces) {
    if (info.id == selectedSpaceId) return info;
  }
  // A selected id without an entry gives a default-constructed value.
  return {};
}

AnnoSpacesLoadedState AnnoSpacesLoadedState::copyWith(std::optional<int64_t> selected) const {
  AnnoSpacesLoadedState next = *this;
  if (selected) next.selectedSpaceId = *selected;
  return next;
}

QString AnnoSpacesLoadedState::toString() const {
  QStringList entries;
  for (const AnnoSpaceShortInfo& info : spaces)
    entries << QStringLiteral("%1: %2 (%3)").arg(QString::number(info.id), info.name, info.owner);
  return QStringLiteral("AnnoSpace %1 ({%2})")
      .arg(QString::number(selectedSpaceId), entries.join(QStringLiteral(", ")));
}

AnnoSpacesCubit::AnnoSpacesCubit(AnnoSpaceRepository& repository, RiverStreams& river,
                                 std::chrono::milliseconds loadDelay, QObject* parent)
    : RiverCubit(river, AnnoSpacesInitialState{}, parent),
      m_repository(repository),
      m_loadDelay(loadDelay) {}

QCoro::Task<void> AnnoSpacesCubit::loadSpaces() {
  QPointer<AnnoSpacesCubit> self(this);
  const OpenGuard open = openGuard();
  emitState(AnnoSpacesLoadingState{});
  co_await QCoro::sleepFor(m_loadDelay);
  // The wait can outlast this object, so `self` is tested before any member is touched again.
  if (!self || !open) co_return;
  AnnoSpacesLoadedState loaded;
  for (const AnnoSpace& space : m_repository.spaces())
    loaded.spaces.append(AnnoSpaceShortInfo::of(space));
  if (loaded.spaces.isEmpty()) {
    // Nothing to select: stays loading until a space exists (the session always seeds some).
    co_return;
  }
  const std::optional<int64_t> last = m_repository.lastSelected();
  // The remembered id counts only if the repository still holds it. Otherwise the smallest id wins
  // whatever the order: 3, 1, 2 selects 1. The list is not empty here, so min_element() has an
  // element to point to.
  loaded.selectedSpaceId =
      last && m_repository.contains(*last)
          ? *last
          : std::min_element(loaded.spaces.cbegin(), loaded.spaces.cend(),
                             [](const auto& a, const auto& b) { return a.id < b.id; })
                ->id;
  river().sink<AnnoSpacesEvent>().add<AnnoSpaceSelected>();
  emitState(std::move(loaded));
}

void AnnoSpacesCubit::selectSpace(int64_t id) {
  const AnnoSpacesLoadedState* current = loaded();
  if (!current || !m_repository.contains(id)) return;
  m_repository.rememberSelected(id);
  river().sink<AnnoSpacesEvent>().add<AnnoSpaceSelected>();
  // `current` points into the present state; copyWith() builds a separate value before that state
  // is replaced.
  emitState(current->copyWith(id));
}

std::optional<AnnoSpace> AnnoSpacesCubit::selectedSpace() const {
  const AnnoSpacesLoadedState* current = loaded();
  if (!current || !m_repository.contains(current->selectedSpaceId)) return std::nullopt;
  return m_repository.getSpaceById(current->selectedSpaceId);
}

std::optional<int64_t> AnnoSpacesCubit::selectedSpaceId() const {
  const AnnoSpacesLoadedState* current = loaded();
  if (!current) return std::nullopt;
  return current->selectedSpaceId;
}

QList<int> AnnoSpacesCubit::selectedSpaceClassIds() const {
  QList<int> ids;
  if (const std::optional<AnnoSpace> space = selectedSpace()) {
    for (const AnnoClass& c : space->classes) ids.append(int(c.id));
  }
  return ids;
}
