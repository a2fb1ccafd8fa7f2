#pragma once

#include "core/river_bloc/river_event.h"

#include <QList>

// Events of the data selector. They are added to the holder directly.
struct DataSelectorEvent : RiverEvent {};

// Load the favourite datasets (the session at start; the storage view after a favourite changed).
struct DsEventLoadDatasets : DataSelectorEvent {};

struct DsEventSelectDataset : DataSelectorEvent {
  explicit DsEventSelectDataset(int datasetId) : datasetId(datasetId) {}
  int datasetId;
};

struct DsEventReloadCurrentDataset : DataSelectorEvent {};

// The tag filter changed: the images that carry at least one of `tagIds` (all when empty).
struct DsEventFilterImages : DataSelectorEvent {
  DsEventFilterImages(int datasetId, QList<int> tagIds)
      : datasetId(datasetId), tagIds(std::move(tagIds)) {}
  int datasetId;
  QList<int> tagIds;  // insertion-ordered set
};

struct DsEventSelectImage : DataSelectorEvent {
  DsEventSelectImage(int datasetId, int imageId, int sceneIndex)
      : datasetId(datasetId), imageId(imageId), sceneIndex(sceneIndex) {}
  int datasetId;
  int imageId;
  int sceneIndex;
};

// A scene closed; with `save` the selection without it is kept for the dataset.
struct DsEventSceneClosed : DataSelectorEvent {
  DsEventSceneClosed(int sceneIndex, bool save) : sceneIndex(sceneIndex), save(save) {}
  int sceneIndex;
  bool save;
};

// Show a group's first images in the scenes 0, 1, … (as many as there are scenes).
struct DsEventOpenGroupInMultiScene : DataSelectorEvent {
  explicit DsEventOpenGroupInMultiScene(QList<int> imageIds) : imageIds(std::move(imageIds)) {}
  QList<int> imageIds;
};
