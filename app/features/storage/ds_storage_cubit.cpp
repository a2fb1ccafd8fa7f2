/*
 * Holds the state of the dataset storage screen: the loaded list with its name filter, sort order
 * and switches, and the attempt to use an unmatched text as an access code. Each change copies the
 * loaded part of the state, alters the copy and emits it through emitIfChanged. The coroutines
 * check after each wait that the holder is still open; those started by the filter text also check
 * that it is still the latest one.
 */
#include "features/storage/ds_storage_cubit.h"

#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_info_connector.h"
#include "features/data_selector/data_selector_bloc.h"

#include <algorithm>
#include <type_traits>

QList<records::DatasetPtr> DsStorageStateLoaded::filteredAndSortedDatasets() const {
  QList<records::DatasetPtr> out;
  out.reserve(datasets.size());
  const QString filter = nameFilter.toLower();
  for (const records::DatasetPtr& dataset : datasets) {
    if (showOnlyFavs && !dataset->favourite()) continue;
    // Privileged datasets are left out unless the switch for them is on.
    if (!privelegedAccess && dataset->access().privileged) continue;
    // Both sides are lowered, so the match ignores case and may lie anywhere in the name: "AB"
    // finds "xaby".
    if (!filter.isEmpty() && !dataset->name().toLower().contains(filter)) continue;
    out.append(dataset);
  }
  // QString's operator< compares UTF-16 code units: upper case before lower case, Latin before
  // Cyrillic.
  if (sortAscending) {
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->name() < b->name(); });
  } else {
    // Descending order swaps the operands instead of reversing the list, so datasets with equal
    // names keep the same relative order both ways.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return b->name() < a->name(); });
  }
  return out;
}

// Finds the loaded part inside whichever state carries one. It is null for the initial and error
// states, in which the filter, sort and switch actions therefore do nothing. The pointer leads
// into the given state, so it must not be used after a new one is emitted.
const DsStorageStateLoaded* loadedOf(const DsStorageState& state) {
  if (const auto* loaded = std::get_if<DsStorageStateLoaded>(&state)) return loaded;
  if (const auto* loading = std::get_if<DsStorageStateNewAccessLoading>(&state))
    return &loading->loaded;
  if (const auto* access = std::get_if<DsStorageStateNewAccess>(&state)) return &access->loaded;
  return nullptr;
}

DsStorageCubit::DsStorageCubit(DataRepository& dataRepo, DataSelectorBloc& dataSelector,
                               QObject* parent)
    : Cubit(DsStorageStateInitial{}, parent), m_dataRepo(dataRepo), m_dataSelector(&dataSelector) {
  // Runs up to its first wait and goes on by itself; the state stays initial until the datasets
  // arrive or the load fails.
  loadDatasets(false);
}

void DsStorageCubit::emitIfChanged(DsStorageState next) {
  // Initial and error states are emitted even when repeated, so a second failure with the same
  // text is still reported.
  const bool plain = std::holds_alternative<DsStorageStateInitial>(next) ||
                     std::holds_alternative<DsStorageStateError>(next);
  if (!plain && next.index() == state().index()) {
    const bool same = std::visit(
        [&](const auto& a) {
          using T = std::decay_t<decltype(a)>;
          // std::visit compiles this body for every alternative, so the two states without a
          // comparison need a branch of their own. In the other branch std::get cannot throw,
          // because the indexes were found equal above.
          if constexpr (std::is_same_v<T, DsStorageStateInitial> ||
                        std::is_same_v<T, DsStorageStateError>) {
            return false;
          } else {
            return a == std::get<T>(state());
          }
        },
        next);
    if (same) return;
  }
  emitState(std::move(next));
}

template <typename F>
void DsStorageCubit::changeLoaded(F change) {
  const DsStorageStateLoaded* loaded = loadedOf(state());
  if (!loaded) return;
  // The result is a plain loaded state, even when the copy came from one of the new-access states.
  DsStorageStateLoaded next = *loaded;
  change(next);
  emitIfChanged(std::move(next));
}

QCoro::Task<void> DsStorageCubit::loadDatasets(bool reset) {
  const OpenGuard open = openGuard();
  try {
    const std::shared_ptr<DatasetMap> all = co_await m_dataRepo.allDatasets(true);
    if (!open) co_return;
    QList<records::DatasetPtr> datasets;
    datasets.reserve(all->size());
    for (const auto& entry : *all) datasets.append(entry.second);
    m_dataRepo.loadDatasetsPreviewsStreamed(all->keys());
    // Read after the wait, so a filter or sort order changed in the meantime is kept. With reset,
    // or with nothing loaded before, the defaults apply.
    const DsStorageStateLoaded* loaded = loadedOf(state());
    DsStorageStateLoaded next;
    if (loaded && !reset) next = *loaded;
    next.datasets = std::move(datasets);
    emitIfChanged(std::move(next));
  } catch (const std::exception& e) {
    if (open) emitIfChanged(DsStorageStateError{QString::fromUtf8(e.what())});
  }
}

QCoro::Task<void> DsStorageCubit::changeFavourite(records::DatasetPtr dataset, bool add) {
  if (!dataset) co_return;
  const OpenGuard open = openGuard();
  // Never fails: false when the server refused (or the session ended).
  const bool taken =
      add ? co_await dataset->addToFavourites() : co_await dataset->removeFromFavourites();
  if (!open) co_return;
  // A refusal leaves the state as it was and is only signalled.
  if (!taken) {
    Q_EMIT favouriteRefused(dataset);
    co_return;
  }
  // The selector is asked to reload as well, since it works with datasets of its own; then this
  // list is loaded again with its filters kept.
  if (m_dataSelector) m_dataSelector->add<DsEventLoadDatasets>();
  co_await loadDatasets(false);
}

QCoro::Task<void> DsStorageCubit::addDatasetToFavs(records::DatasetPtr dataset) {
  return changeFavourite(std::move(dataset), true);
}

QCoro::Task<void> DsStorageCubit::removeDatasetFromFavs(records::DatasetPtr dataset) {
  return changeFavourite(std::move(dataset), false);
}

QCoro::Task<void> DsStorageCubit::toggleDatasetFav(records::DatasetPtr dataset) {
  if (!loadedOf(state()) || !dataset) co_return;
  // Worked out before the call, because moving the pointer into it leaves this one empty.
  const bool add = !dataset->favourite();
  co_await changeFavourite(std::move(dataset), add);
}

void DsStorageCubit::toggleSort() {
  changeLoaded([](DsStorageStateLoaded& s) { s.sortAscending = !s.sortAscending; });
}

void DsStorageCubit::toggleShowOnlyFavs() {
  changeLoaded([](DsStorageStateLoaded& s) { s.showOnlyFavs = !s.showOnlyFavs; });
}

void DsStorageCubit::togglePrivelegedAccess() {
  changeLoaded([](DsStorageStateLoaded& s) { s.privelegedAccess = !s.privelegedAccess; });
}

void DsStorageCubit::reset() {
  const DsStorageStateLoaded* loaded = loadedOf(state());
  if (!loaded) return;
  // Answers still on the wire were sent for a text that is gone now.
  ++m_latestRequest;
  // Everything but the datasets goes back to its default; nothing is fetched again.
  DsStorageStateLoaded fresh;
  fresh.datasets = loaded->datasets;
  emitIfChanged(std::move(fresh));
}

// True while an answer still belongs to what the user typed. The text alone is not enough: after
// "ab", "abc", "ab" the first answer fits the text, but its number is 1 and the latest is 3.
bool DsStorageCubit::stillFor(const QString& text, int request) const {
  const DsStorageStateLoaded* loaded = loadedOf(state());
  return loaded && loaded->nameFilter == text && request == m_latestRequest;
}

QCoro::Task<void> DsStorageCubit::updateNameFilter(QString text) {
  const DsStorageStateLoaded* loaded = loadedOf(state());
  if (!loaded) co_return;
  DsStorageStateLoaded filtered = *loaded;
  filtered.nameFilter = text;
  // This uses the whole filter, so a dataset hidden by the favourites or privileged switch counts
  // as no match too.
  const bool nothingMatches = filtered.filteredAndSortedDatasets().isEmpty();
  // Counted for every text, even one that needs no request, so that answers to earlier texts
  // become stale.
  const int request = ++m_latestRequest;
  emitIfChanged(filtered);
  // An empty text is no code; every other one that matches no name is offered as one.
  if (!nothingMatches || text.isEmpty()) co_return;

  const OpenGuard open = openGuard();
  try {
    ++m_accessRequests;
    const ::DatasetAccessResponse answer = co_await m_dataRepo.connector().accessDataset(text);
    if (!open || !stillFor(text, request)) co_return;
    if (!answer.access()) co_return;  // the empty list stays
    // From here the state shows that access was granted and the new dataset is being fetched, with
    // the filtered list carried along.
    emitIfChanged(DsStorageStateNewAccessLoading{filtered});
    co_await m_dataRepo.forceUpdateDataset(answer.datasetid());
    if (!open || !stillFor(text, request)) co_return;
    const std::shared_ptr<DatasetMap> all = co_await m_dataRepo.allDatasets();
    if (!open || !stillFor(text, request)) co_return;
    // Points into the map, which the shared pointer above keeps alive until the state has been
    // emitted.
    const records::DatasetPtr* granted = all->find(answer.datasetid());
    if (!granted) {
      emitIfChanged(DsStorageStateError{QStringLiteral("Dataset not found")});
      co_return;
    }
    // The filter text and switches stay as they were; only the datasets are replaced, now
    // including the granted one, which is also passed on its own.
    DsStorageStateLoaded withNew = filtered;
    withNew.datasets.clear();
    for (const auto& entry : *all) withNew.datasets.append(entry.second);
    emitIfChanged(DsStorageStateNewAccess{std::move(withNew), *granted});
  } catch (const std::exception&) {
    // Not shown: the list the text left stays, never a spinner.
    if (open && stillFor(text, request)) emitIfChanged(filtered);
  }
}
