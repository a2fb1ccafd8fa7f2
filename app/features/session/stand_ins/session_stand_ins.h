#pragma once

// Stand-ins for the per-session services that later work builds (data layer, scenes, annotation,
// data selector, storage, tag filters, benchmark, speed test). Each keeps the name, the
// constructor arguments and the links of the real service, and — where the real one listens to the
// bus — a bus subscription that closing ends, so that the session's making and teardown are real
// already. A real service replaces its stand-in here by name.

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/river_bloc/river_bloc.h"
#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class DataRepository;
class DataSelectorBloc;
class GlobalSettings;
class RiverStreams;

// What a stand-in holder shows: nothing yet.
struct StandInState {};

class RemoteControlConnector : public QObject {
  Q_OBJECT
 public:
  RemoteControlConnector(ServiceConnectionConfig control, CallOptions options,
                         QObject* parent = nullptr);
  const CallOptions& options() const { return m_options; }

 private:
  ServiceConnectionConfig m_control;
  CallOptions m_options;
};

// Annotations are records of later work; the stand-ins keep none.
struct Annotation {};

class AnnotationRepository : public QObject {
  Q_OBJECT
 public:
  AnnotationRepository(QList<Annotation> annotations, DataRepository& dataRepo,
                       QObject* parent = nullptr);

 private:
  QList<Annotation> m_annotations;
  DataRepository& m_dataRepo;
};

struct AnnoSpace {};

class AnnoSpaceRepository : public QObject {
  Q_OBJECT
 public:
  AnnoSpaceRepository(QList<AnnoSpace> spaces, AuthCredentials credentials,
                      QObject* parent = nullptr);
  void seedSampleSpaces() {}

 private:
  QList<AnnoSpace> m_spaces;
  AuthCredentials m_credentials;
};

class MultiSceneCubit;

// The three tool holders live on the bus, as the real tools do.
class BrushBloc : public ToolRiverBloc<StandInState> {
  Q_OBJECT
 public:
  explicit BrushBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};

class PointToolBloc : public ToolRiverBloc<StandInState> {
  Q_OBJECT
 public:
  explicit PointToolBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};

class PolygonToolBloc : public ToolRiverBloc<StandInState> {
  Q_OBJECT
 public:
  explicit PolygonToolBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};

// Owns its three tool holders and closes them with itself.
class ToolsetBloc : public RiverCubit<StandInState> {
  Q_OBJECT
 public:
  ToolsetBloc(AnnotationRepository& annotationRepo, DataRepository& dataRepo, RiverStreams& river,
              QObject* parent = nullptr);
  ~ToolsetBloc() override;

  BrushBloc& brushBloc() { return *m_brush; }
  PointToolBloc& pointToolBloc() { return *m_points; }
  PolygonToolBloc& polygonToolBloc() { return *m_polygon; }

  void close() override;

 private:
  std::unique_ptr<BrushBloc> m_brush;
  std::unique_ptr<PointToolBloc> m_points;
  std::unique_ptr<PolygonToolBloc> m_polygon;
};

class AnnoSpacesCubit : public RiverCubit<StandInState> {
  Q_OBJECT
 public:
  AnnoSpacesCubit(AnnoSpaceRepository& repository, RiverStreams& river, QObject* parent = nullptr);
  void load() { m_loadStarted = true; }
  bool loadStarted() const { return m_loadStarted; }

 private:
  AnnoSpaceRepository& m_repository;
  bool m_loadStarted = false;
};

class KeyboardControllerBloc : public Cubit<StandInState> {
  Q_OBJECT
 public:
  explicit KeyboardControllerBloc(ToolsetBloc& toolset, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  ToolsetBloc& m_toolset;
  MultiSceneCubit* m_msCubit = nullptr;
};

class DataSelectorBloc;

// What the stand-in multi-scene holder knows: how many scenes the layout has, which one is active
// and which image each loaded scene shows.
struct MultiSceneStandInState {
  bool initialized = false;
  int sceneCount = 0;
  int activeSceneId = 0;
  // Scene index → (dataset id, image id) of the scenes that show an image.
  QMap<int, QPair<int, int>> loadedScenes;
  bool operator==(const MultiSceneStandInState&) const = default;
};

// Stands for the multi-scene holder until the viewer lands: a single scene (or as many as a test
// sets), the scene events followed on the bus, and the calls the data selector makes.
class MultiSceneCubit : public RiverCubit<MultiSceneStandInState> {
  Q_OBJECT
 public:
  MultiSceneCubit(AnnoSpacesCubit& annoSpaces, KeyboardControllerBloc& keyboardCtrl,
                  RiverStreams& river, GlobalSettings& settings, ToolsetBloc& toolset,
                  QObject* parent = nullptr);
  // One scene, scene 0 active.
  void initialize();
  bool isInitialized() const { return state().initialized; }
  void setDataSelector(DataSelectorBloc* selector) { m_dataSelector = selector; }
  DataSelectorBloc* dataSelector() const { return m_dataSelector; }
  // Whether the loaded layout has room for the viewfinder; none while no layout is loaded.
  std::optional<bool> viewfinderAvailable() const { return std::nullopt; }

  // 0 before initialize.
  int numberOfScenes() const { return state().sceneCount; }
  // 0 … count − 1 (just 0 before initialize).
  QList<int> sceneIds() const;
  int activeSceneId() const { return state().activeSceneId; }
  // Stands for a layout change: `count` scenes; scenes from `count` on close, keeping the
  // selection; the active scene becomes 0 when it is gone.
  void setNumberOfScenes(int count);
  void activateScene(int index);

  // Closes every scene that shows an image, without keeping the selection.
  void closeAllScenes();
  // Closes the scenes of `datasetId` whose image is not in `imageIds`.
  void closeAllIrrelevantScenes(int datasetId, const QList<int>& imageIds);
  // Stands for adding EmptySceneEnteredEvent to the holder of scene `index`: it shows nothing.
  void enterEmptyScene(int index);

 private:
  // Publishes EmptySceneEnteredEvent and tells the data selector (DsEventSceneClosed).
  void closeScene(int index, bool saveSelection);

  GlobalSettings& m_settings;
  DataSelectorBloc* m_dataSelector = nullptr;
};

// Stands for the tag filter until its dialog lands: remembers a set of picked tags per dataset.
class TagFilterCubit : public Cubit<StandInState> {
  Q_OBJECT
 public:
  explicit TagFilterCubit(DataRepository& dataRepo, QObject* parent = nullptr);
  void setDataSelector(DataSelectorBloc* selector) { m_dataSelector = selector; }
  DataSelectorBloc* dataSelector() const { return m_dataSelector; }

  // The data selector chose a dataset.
  void updateSelectedDataset(int datasetId) { m_datasetId = datasetId; }
  // The picked tags of the selected dataset (empty when none).
  QList<int> getFilters() const { return m_datasetId ? m_filters.value(*m_datasetId) : QList<int>(); }
  // Stands for the filter dialog: remembers the picks and tells the data selector.
  void changeFilters(QList<int> tagIds);

 private:
  DataRepository& m_dataRepo;
  DataSelectorBloc* m_dataSelector = nullptr;
  std::optional<int> m_datasetId;
  QHash<int, QList<int>> m_filters;
};

class MultiSceneBenchmarkCubit : public Cubit<StandInState> {
  Q_OBJECT
 public:
  MultiSceneBenchmarkCubit(DataSelectorBloc& selector, MultiSceneCubit& msCubit,
                           QObject* parent = nullptr);
};

class ConnectionSpeedCubit : public Cubit<StandInState> {
  Q_OBJECT
 public:
  ConnectionSpeedCubit(AuthCredentials credentials, ServiceConnectionConfig image,
                       QObject* parent = nullptr);
};

class DsStorageCubit : public Cubit<StandInState> {
  Q_OBJECT
 public:
  DsStorageCubit(DataRepository& dataRepo, DataSelectorBloc& selector, QObject* parent = nullptr);
};
