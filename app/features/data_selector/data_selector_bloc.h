#pragma once

#include "core/stable_connection/auto_reconnecting_bloc.h"
#include "features/data_selector/data_selector_events.h"
#include "features/data_selector/data_selector_state.h"

#include <QHash>

#include <exception>
#include <optional>

class DataRepository;
class MultiSceneCubit;
class TagFilterCubit;

// The data selector's holder: the user's favourite datasets, the chosen dataset's images (through
// the tag filter), and which image is shown in which scene, remembered per dataset for the
// session. Handles its events one at a time; while the server is unreachable they wait and are
// replayed when it returns. Publishes SceneEnteredEvent on the bus for the scenes. A handler that
// resumes after the holder closed (its session ended) stops there.
// UI thread.
class DataSelectorBloc : public AutoReconnectingBloc<DataSelectorEvent, DataSelectorState> {
  Q_OBJECT

 public:
  DataSelectorBloc(MultiSceneCubit& msCubit, DataRepository& dataRepo, RiverStreams& river,
                   TagFilterCubit& tagFilter, QObject* parent = nullptr);

  DataRepository& dataRepository() const { return m_dataRepo; }
  // The selection kept for a dataset (empty when none).
  SelectionState savedSelection(int datasetId) const { return m_saved.value(datasetId); }

 private:
  QCoro::Task<void> onLoadDatasets(std::shared_ptr<const DsEventLoadDatasets> event);
  QCoro::Task<void> onSelectDataset(std::shared_ptr<const DsEventSelectDataset> event);
  QCoro::Task<void> onReloadCurrentDataset(
      std::shared_ptr<const DsEventReloadCurrentDataset> event);
  QCoro::Task<void> onFilterImages(std::shared_ptr<const DsEventFilterImages> event);
  QCoro::Task<void> onSelectImage(std::shared_ptr<const DsEventSelectImage> event);
  void onSceneClosed(std::shared_ptr<const DsEventSceneClosed> event);
  QCoro::Task<void> onOpenGroupInMultiScene(
      std::shared_ptr<const DsEventOpenGroupInMultiScene> event);

  // The kept favourite; none when it is not among them.
  records::DatasetPtr datasetById(int datasetId) const;
  void selectFirstImage(int datasetId, const records::DatasetContent& content);
  void restoreSelection(ImgSelectorLoaded loaded);
  void fail(const std::exception& failure, const char* message);

  MultiSceneCubit& m_msCubit;
  DataRepository& m_dataRepo;
  TagFilterCubit& m_tagFilter;
  std::shared_ptr<DatasetMap> m_datasets;
  QHash<int, SelectionState> m_saved;
  // The list an image selection failed from, so that the selection replayed after the connection
  // returns takes up where it stopped instead of meeting the error state.
  std::optional<ImgSelectorLoaded> m_failedImageSelection;
};
