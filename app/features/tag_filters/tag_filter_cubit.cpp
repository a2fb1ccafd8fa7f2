/*
 * Keeps the picked tags of the chosen dataset and passes their changes on to the data selector.
 * updateSelectedDataset emits the loading state, then either emits what m_remembered holds or
 * starts load, which fetches the families and begins with nothing picked. The two change methods
 * copy the applied state, edit the copy and hand it to emitWithSave, which stores it, emits it and
 * restarts the timer. When the timer fires, dispatch sends the picks.
 */
#include "features/tag_filters/tag_filter_cubit.h"

#include "core/data_repo/data_repository.h"
#include "features/data_selector/data_selector_bloc.h"

bool TagFiltersApplied::allSelected(int familyId) const {
  const records::TagFamily* family = families.find(familyId);
  if (!family) return false;
  for (const records::Tag& tag : family->tags) {
    if (!selected.contains(tag.id)) return false;
  }
  return true;
}

int TagFiltersApplied::selectedCount(int familyId) const {
  const records::TagFamily* family = families.find(familyId);
  if (!family) return 0;
  int count = 0;
  for (const records::Tag& tag : family->tags) count += selected.contains(tag.id) ? 1 : 0;
  return count;
}

TagFilterCubit::TagFilterCubit(DataRepository& dataRepo, QObject* parent)
    : Cubit(TagFiltersUndefined{}, parent), m_dataRepo(dataRepo) {
  // One shot per start: with the default of 120 ms, picks at 0, 50 and 100 ms lead to a single
  // dispatch at about 220 ms.
  m_dispatch.setSingleShot(true);
  m_dispatch.setInterval(kDispatchDelay);
  connect(&m_dispatch, &QTimer::timeout, this, &TagFilterCubit::dispatch);
}

void TagFilterCubit::close() {
  m_dispatch.stop();
  Cubit::close();
}

void TagFilterCubit::updateSelectedDataset(int datasetId) {
  // A change still waiting belongs to the dataset being left, whose picks are remembered; the
  // data selector no longer shows its list.
  m_dispatch.stop();
  m_latest = datasetId;
  emitState(TagFiltersLoading{});
  if (const auto it = m_remembered.constFind(datasetId); it != m_remembered.cend()) {
    emitState(*it);
    return;
  }
  load(datasetId);
}

QCoro::Task<void> TagFilterCubit::load(int datasetId) {
  const OpenGuard open = openGuard();
  try {
    const std::shared_ptr<DatasetMap> favourites = co_await m_dataRepo.favDatasets();
    if (!open || m_latest != datasetId) co_return;
    const records::DatasetPtr* dataset = favourites->find(datasetId);
    // Not a favourite: the filter stays loading and its button disabled.
    if (!dataset) co_return;
    const records::DatasetPtr held = *dataset;
    const std::shared_ptr<const records::DatasetAttributes> attributes =
        co_await held->attributes();
    // Another dataset was chosen meanwhile: this answer would show (and remember) the families
    // of a dataset the user has left.
    if (!open || m_latest != datasetId) co_return;
    // Choosing dataset 1, then 2, then 1 again can leave two loads for 1 waiting, and both pass
    // the test above. The first to finish fills m_remembered; the second stops here, or it would
    // wipe the picks made in between.
    if (m_remembered.contains(datasetId)) co_return;
    TagFiltersApplied applied;
    applied.ds = datasetId;
    applied.families = attributes->families();
    m_remembered.insert(datasetId, applied);
    emitState(std::move(applied));
  } catch (const std::exception&) {
    // The attributes cannot be read: the filter stays loading.
  }
}

records::IdList TagFilterCubit::getFilters() const {
  if (const auto* applied = std::get_if<TagFiltersApplied>(&state())) return applied->selected;
  return {};
}

std::optional<TagFiltersApplied> TagFilterCubit::remembered(int datasetId) const {
  const auto it = m_remembered.constFind(datasetId);
  if (it == m_remembered.cend()) return std::nullopt;
  return *it;
}

void TagFilterCubit::changeTagFiltersSelected(int tagId, bool selected) {
  const auto* applied = std::get_if<TagFiltersApplied>(&state());
  if (!applied) return;
  TagFiltersApplied next = *applied;
  if (selected) {
    if (!next.selected.contains(tagId)) next.selected.append(tagId);
  } else {
    next.selected.removeAll(tagId);
  }
  emitWithSave(std::move(next));
}

void TagFilterCubit::selectAllTagsFromFamily(int familyId, bool selected) {
  const auto* applied = std::get_if<TagFiltersApplied>(&state());
  if (!applied) return;
  TagFiltersApplied next = *applied;
  // An unknown family leaves the picks as they are, yet the state is still emitted and the timer
  // restarted. A known family changes in one emission, however many tags it has.
  if (const records::TagFamily* family = next.families.find(familyId)) {
    for (const records::Tag& tag : family->tags) {
      if (selected) {
        if (!next.selected.contains(tag.id)) next.selected.append(tag.id);
      } else {
        next.selected.removeAll(tag.id);
      }
    }
  }
  emitWithSave(std::move(next));
}

void TagFilterCubit::emitWithSave(TagFiltersApplied applied) {
  // Must come before the next line, which moves applied away.
  m_remembered.insert(applied.ds, applied);
  emitState(std::move(applied));
  // Restarted by every pick: the data selector hears of the picks once they pause.
  m_dispatch.start();
}

void TagFilterCubit::dispatch() {
  // The state is read when the timer fires, so the selector gets the full current picks rather
  // than the single change that started the timer.
  const auto* applied = std::get_if<TagFiltersApplied>(&state());
  if (!applied || !m_dataSelector || isClosed()) return;
  m_dataSelector->add<DsEventFilterImages>(applied->ds, applied->selected);
}
