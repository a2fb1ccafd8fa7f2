#include "features/data_selector/data_selector_bloc.h"

#include "core/async/errors.h"
#include "core/async/next_turn.h"
#include "core/data_repo/data_repository.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/base/scene_events.h"
#include "features/tag_filters/tag_filter_cubit.h"

#include <algorithm>

namespace {

// The frame keeps the dataset alive while its previews stream in; nobody waits for the result.
QCoro::Task<void> loadPreviewsUnawaited(records::DatasetPtr dataset) {
  try {
    co_await dataset->loadPreviews();
  } catch (const std::exception&) {
    // Cards show a failed thumbnail; nothing else depends on it.
  }
}

// By name in character-code order; equal names keep the server's order.
int firstByName(const DatasetMap& datasets) {
  const DatasetMap::Entry* first = nullptr;
  for (const DatasetMap::Entry& entry : datasets) {
    if (!first || entry.second->name() < first->second->name()) first = &entry;
  }
  return first->first;
}

QList<int> sorted(const QSet<int>& values) {
  QList<int> out(values.cbegin(), values.cend());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

DataSelectorBloc::DataSelectorBloc(MultiSceneCubit& msCubit, DataRepository& dataRepo,
                                   RiverStreams& river, TagFilterCubit& tagFilter, QObject* parent)
    : AutoReconnectingBloc(river, SelectorInitial{}, parent),
      m_msCubit(msCubit),
      m_dataRepo(dataRepo),
      m_tagFilter(tagFilter) {
  on<DsEventLoadDatasets>([this](std::shared_ptr<const DsEventLoadDatasets> e) {
    return onLoadDatasets(std::move(e));
  });
  on<DsEventSelectDataset>([this](std::shared_ptr<const DsEventSelectDataset> e) {
    return onSelectDataset(std::move(e));
  });
  on<DsEventReloadCurrentDataset>([this](std::shared_ptr<const DsEventReloadCurrentDataset> e) {
    return onReloadCurrentDataset(std::move(e));
  });
  on<DsEventFilterImages>([this](std::shared_ptr<const DsEventFilterImages> e) {
    return onFilterImages(std::move(e));
  });
  on<DsEventSelectImage>(
      [this](std::shared_ptr<const DsEventSelectImage> e) { return onSelectImage(std::move(e)); });
  on<DsEventSceneClosed>(
      [this](std::shared_ptr<const DsEventSceneClosed> e) { onSceneClosed(std::move(e)); });
  on<DsEventOpenGroupInMultiScene>([this](std::shared_ptr<const DsEventOpenGroupInMultiScene> e) {
    return onOpenGroupInMultiScene(std::move(e));
  });
}

records::DatasetPtr DataSelectorBloc::datasetById(int datasetId) const {
  if (!m_datasets) return nullptr;
  const records::DatasetPtr* dataset = m_datasets->find(datasetId);
  return dataset ? *dataset : nullptr;
}

void DataSelectorBloc::fail(const std::exception& failure, const char* message) {
  m_failedImageSelection.reset();
  emitState(DsSelectorError{QString::fromUtf8(failure.what()), QString::fromLatin1(message)});
}

QCoro::Task<void> DataSelectorBloc::onLoadDatasets(std::shared_ptr<const DsEventLoadDatasets>) {
  const OpenGuard open = openGuard();
  // A favourite marked or unmarked elsewhere reloads the list; the dataset shown stays with its
  // images and scenes while it is still a favourite, so the list is not taken down meanwhile.
  const std::optional<ImgSelectorLoaded> shown = [this]() -> std::optional<ImgSelectorLoaded> {
    if (const auto* loaded = std::get_if<ImgSelectorLoaded>(&state())) return *loaded;
    return std::nullopt;
  }();
  if (!shown) emitState(DsSelectorLoading{});
  try {
    std::shared_ptr<DatasetMap> datasets = co_await m_dataRepo.favDatasets(true);
    if (!open) co_return;
    if (shown && datasets->contains(shown->selectedId)) {
      // The shown record stays: its images are those the scenes show and refer to.
      if (const records::DatasetPtr kept = datasetById(shown->selectedId))
        datasets->insertOrAssign(shown->selectedId, kept);
      m_datasets = datasets;
      m_failedImageSelection.reset();
      ImgSelectorLoaded next = *shown;
      // The selection may have changed while the list was on the wire.
      if (const auto* current = std::get_if<ImgSelectorLoaded>(&state());
          current && current->selectedId == shown->selectedId) {
        next = *current;
      }
      next.datasets = datasets;
      emitState(std::move(next));
      markEventHandled();
      co_return;
    }
    m_datasets = datasets;
    m_failedImageSelection.reset();
    emitState(DsSelectorLoaded{datasets});
    markEventHandled();
    if (!datasets->isEmpty()) {
      add<DsEventSelectDataset>(firstByName(*datasets));
    } else {
      m_msCubit.closeAllScenes();
    }
  } catch (const std::exception& e) {
    if (open) fail(e, "onLoadDatasets error");
  }
}

QCoro::Task<void> DataSelectorBloc::onSelectDataset(
    std::shared_ptr<const DsEventSelectDataset> event) {
  const OpenGuard open = openGuard();
  const int id = event->datasetId;
  try {
    m_msCubit.closeAllScenes();
    m_tagFilter.updateSelectedDataset(id);
    // The closed scenes report back (DsEventSceneClosed) through the bus on the next turn; their
    // reports must queue before the images this dataset opens below, or they would take the new
    // images' scenes out of the selection again.
    co_await nextTurn(this);
    if (!open) co_return;
    const records::DatasetPtr dataset = datasetById(id);
    if (!dataset) throw StateError(QStringLiteral("dataset %1 is not a favourite").arg(id));
    m_failedImageSelection.reset();
    emitState(DsSelectorLoadedAndSelected{m_datasets, id});
    emitState(ImgSelectorLoading{m_datasets, id});
    std::shared_ptr<const records::DatasetContent> content =
        co_await dataset->getContent(m_tagFilter.getFilters());
    if (!open) co_return;
    ImgSelectorLoaded loaded{m_datasets, id, content, SelectionState()};
    emitState(loaded);
    loadPreviewsUnawaited(dataset);
    markEventHandled();
    if (m_saved.contains(id)) {
      restoreSelection(std::move(loaded));
    } else {
      selectFirstImage(id, *content);
    }
  } catch (const std::exception& e) {
    if (open) fail(e, "onSelectDataset error");
  }
}

void DataSelectorBloc::selectFirstImage(int datasetId, const records::DatasetContent& content) {
  if (content.nImagesFiltered() == 0) return;
  const QList<records::DatasetItem> items = content.getItems(/*grouped=*/true);
  add<DsEventSelectImage>(datasetId, items.first().images.first()->id(), 0);
}

void DataSelectorBloc::restoreSelection(ImgSelectorLoaded loaded) {
  const SelectionState selection = m_saved.value(loaded.selectedId)
                                       .removeAllImagesExcept(loaded.dsContent->filteredIds())
                                       .keepOnlyScenes(m_msCubit.sceneIds());
  loaded.selection = selection;
  const int datasetId = loaded.selectedId;
  emitState(std::move(loaded));
  for (auto it = selection.entries().cbegin(); it != selection.entries().cend(); ++it) {
    for (int scene : sorted(it.value())) add<DsEventSelectImage>(datasetId, it.key(), scene);
  }
}

QCoro::Task<void> DataSelectorBloc::onSelectImage(std::shared_ptr<const DsEventSelectImage> event) {
  ImgSelectorLoaded current;
  if (const auto* loaded = std::get_if<ImgSelectorLoaded>(&state())) {
    current = *loaded;
  } else if (std::holds_alternative<DsSelectorError>(state()) && m_failedImageSelection) {
    current = *m_failedImageSelection;
  } else {
    co_return;
  }
  const OpenGuard open = openGuard();
  try {
    const records::DatasetPtr dataset = datasetById(event->datasetId);
    // An image of a dataset that is not kept is as absent as an image the dataset lacks; taking it
    // for a connection problem would replay the same failure after every reconnection.
    std::shared_ptr<const records::ImagesMap> images;
    if (dataset) images = co_await dataset->images();
    if (!open) co_return;
    const records::ImagePtr* image = images ? images->find(event->imageId) : nullptr;
    if (!image) {
      m_msCubit.enterEmptyScene(event->sceneIndex);
      co_return;
    }
    current.selection = current.selection.addSelection(event->imageId, event->sceneIndex);
    m_saved.insert(event->datasetId, current.selection);
    m_failedImageSelection.reset();
    emitState(current);
    river().sink<SceneEvent>().add<SceneEnteredEvent>(*image, event->sceneIndex);
    markEventHandled();
  } catch (const std::exception& e) {
    if (open) {
      reportConnectionProblem();
      fail(e, "onSelectImage error");
      m_failedImageSelection = current;
    }
  }
}

QCoro::Task<void> DataSelectorBloc::onReloadCurrentDataset(
    std::shared_ptr<const DsEventReloadCurrentDataset>) {
  const std::optional<int> selected = selectedDatasetIdOf(state());
  if (!selected) co_return;
  const OpenGuard open = openGuard();
  emitState(ImgSelectorLoading{m_datasets, *selected});
  try {
    co_await m_dataRepo.forceUpdateDataset(*selected);
    if (!open) co_return;
    // Not marked handled: the dataset's selection takes this event's place.
    add<DsEventSelectDataset>(*selected);
  } catch (const std::exception& e) {
    if (open) fail(e, "onReloadCurrentDataset error");
  }
}

QCoro::Task<void> DataSelectorBloc::onFilterImages(
    std::shared_ptr<const DsEventFilterImages> event) {
  const auto* loaded = std::get_if<ImgSelectorLoaded>(&state());
  // A filter of a dataset that is no longer shown (a late answer about the one left) must neither
  // filter this list nor change the selection saved for that dataset.
  if (!loaded || loaded->selectedId != event->datasetId) {
    markEventHandled();
    co_return;
  }
  ImgSelectorLoaded current = *loaded;
  const OpenGuard open = openGuard();
  try {
    const records::DatasetPtr dataset = datasetById(event->datasetId);
    if (!dataset) {
      throw StateError(QStringLiteral("dataset %1 is not a favourite").arg(event->datasetId));
    }
    std::shared_ptr<const records::DatasetContent> content =
        co_await dataset->getContent(event->tagIds);
    if (!open) co_return;
    const SelectionState selection = current.selection.keepOnlyScenes(m_msCubit.sceneIds())
                                         .removeAllImagesExcept(content->filteredIds());
    m_saved.insert(event->datasetId, selection);
    m_msCubit.closeAllIrrelevantScenes(event->datasetId, selection.imgIds());
    current.dsContent = content;
    current.selection = selection;
    emitState(current);
    for (auto it = selection.entries().cbegin(); it != selection.entries().cend(); ++it) {
      const records::ImagePtr* image = content->images().find(it.key());
      if (!image) continue;
      for (int scene : sorted(it.value())) {
        river().sink<SceneEvent>().add<SceneEnteredEvent>(*image, scene);
      }
    }
  } catch (const std::exception& e) {
    if (!open) co_return;
    fail(e, "onFilterImage error");
  }
  markEventHandled();
}

void DataSelectorBloc::onSceneClosed(std::shared_ptr<const DsEventSceneClosed> event) {
  if (const auto* loaded = std::get_if<ImgSelectorLoaded>(&state())) {
    ImgSelectorLoaded next = *loaded;
    next.selection = next.selection.removeScene(event->sceneIndex);
    if (event->save) m_saved.insert(next.selectedId, next.selection);
    emitState(std::move(next));
  }
  markEventHandled();
}

QCoro::Task<void> DataSelectorBloc::onOpenGroupInMultiScene(
    std::shared_ptr<const DsEventOpenGroupInMultiScene> event) {
  const std::optional<int> selected = selectedDatasetIdOf(state());
  if (!selected) co_return;
  const OpenGuard open = openGuard();
  try {
    m_msCubit.closeAllScenes();
    // As when a dataset is chosen: the closed scenes' reports go first.
    co_await nextTurn(this);
    if (!open) co_return;
    const int count = std::min(int(event->imageIds.size()), m_msCubit.numberOfScenes());
    for (int i = 0; i < count; ++i) add<DsEventSelectImage>(*selected, event->imageIds[i], i);
    markEventHandled();
  } catch (const std::exception& e) {
    if (open) fail(e, "onOenGroupInMultiScene error");
  }
}
