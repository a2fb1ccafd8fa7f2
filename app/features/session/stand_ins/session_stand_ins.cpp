#include "features/session/stand_ins/session_stand_ins.h"

#include "core/data_repo/data_repository.h"
#include "core/stable_connection/connection_events.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/scene/base/scene_events.h"

namespace {

// Where the real holder follows the connection (held-back work, reloading), the stand-in listens
// to the same channel so that a session's teardown has subscriptions to end.
template <typename Holder>
void followConnection(Holder& holder) {
  holder.template onRiverStream<ConnectionEvent>(
      [](const std::shared_ptr<const ConnectionEvent>&) {});
}

}  // namespace

RemoteControlConnector::RemoteControlConnector(ServiceConnectionConfig control, CallOptions options,
                                               QObject* parent)
    : QObject(parent), m_control(std::move(control)), m_options(std::move(options)) {}

AnnotationRepository::AnnotationRepository(QList<Annotation> annotations, DataRepository& dataRepo,
                                           QObject* parent)
    : QObject(parent), m_annotations(std::move(annotations)), m_dataRepo(dataRepo) {}

AnnoSpaceRepository::AnnoSpaceRepository(QList<AnnoSpace> spaces, AuthCredentials credentials,
                                         QObject* parent)
    : QObject(parent), m_spaces(std::move(spaces)), m_credentials(std::move(credentials)) {}

BrushBloc::BrushBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, StandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
}

PointToolBloc::PointToolBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, StandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
}

PolygonToolBloc::PolygonToolBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, StandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
}

ToolsetBloc::ToolsetBloc(AnnotationRepository&, DataRepository&, RiverStreams& river,
                         QObject* parent)
    : RiverCubit(river, StandInState{}, parent),
      m_brush(std::make_unique<BrushBloc>(river)),
      m_points(std::make_unique<PointToolBloc>(river)),
      m_polygon(std::make_unique<PolygonToolBloc>(river)) {
  followConnection(*this);
}

ToolsetBloc::~ToolsetBloc() = default;

void ToolsetBloc::close() {
  m_brush->close();
  m_points->close();
  m_polygon->close();
  RiverCubit::close();
}

AnnoSpacesCubit::AnnoSpacesCubit(AnnoSpaceRepository& repository, RiverStreams& river,
                                 QObject* parent)
    : RiverCubit(river, StandInState{}, parent), m_repository(repository) {
  followConnection(*this);
}

KeyboardControllerBloc::KeyboardControllerBloc(ToolsetBloc& toolset, QObject* parent)
    : Cubit(StandInState{}, parent), m_toolset(toolset) {}

MultiSceneCubit::MultiSceneCubit(AnnoSpacesCubit&, KeyboardControllerBloc&, RiverStreams& river,
                                 GlobalSettings& settings, ToolsetBloc&, QObject* parent)
    : RiverCubit(river, MultiSceneStandInState{}, parent), m_settings(settings) {
  onRiverStream<SceneEvent, SceneEnteredEvent>(
      [this](const std::shared_ptr<const SceneEnteredEvent>& event) {
        const int scene = event->sceneIndex;
        if (!event->image || scene < 0 || scene >= state().sceneCount) return;
        MultiSceneStandInState next = state();
        next.loadedScenes.insert(scene, {event->image->datasetId(), event->image->id()});
        emitState(std::move(next));
      });
  onRiverStream<MultiSceneEvent, SceneClosedEvent>(
      [this](const std::shared_ptr<const SceneClosedEvent>& event) {
        closeScene(event->sceneIndex, event->saveSelection);
      });
}

void MultiSceneCubit::initialize() {
  MultiSceneStandInState next;
  next.initialized = true;
  next.sceneCount = 1;
  next.activeSceneId = 0;
  emitState(std::move(next));
}

QList<int> MultiSceneCubit::sceneIds() const {
  if (!state().initialized) return {0};
  QList<int> ids;
  for (int i = 0; i < state().sceneCount; ++i) ids.append(i);
  return ids;
}

void MultiSceneCubit::setNumberOfScenes(int count) {
  if (!state().initialized || count < 1) return;
  MultiSceneStandInState next = state();
  next.sceneCount = count;
  if (next.activeSceneId >= count) next.activeSceneId = 0;
  const QList<int> loaded = next.loadedScenes.keys();
  emitState(std::move(next));
  // As a layout change does: the scenes that left the layout close and keep the selection.
  for (int scene : loaded) {
    if (scene >= count) river().sink<MultiSceneEvent>().add<SceneClosedEvent>(scene, true);
  }
}

void MultiSceneCubit::activateScene(int index) {
  if (!state().initialized || index < 0 || index >= state().sceneCount) return;
  MultiSceneStandInState next = state();
  next.activeSceneId = index;
  emitState(std::move(next));
}

void MultiSceneCubit::closeAllScenes() {
  for (int scene : state().loadedScenes.keys()) {
    if (scene < state().sceneCount) {
      river().sink<MultiSceneEvent>().add<SceneClosedEvent>(scene, false);
    }
  }
}

void MultiSceneCubit::closeAllIrrelevantScenes(int datasetId, const QList<int>& imageIds) {
  const auto& loaded = state().loadedScenes;
  for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
    if (it.value().first == datasetId && !imageIds.contains(it.value().second)) {
      river().sink<MultiSceneEvent>().add<SceneClosedEvent>(it.key(), false);
    }
  }
}

void MultiSceneCubit::enterEmptyScene(int index) {
  if (!state().loadedScenes.contains(index)) return;
  MultiSceneStandInState next = state();
  next.loadedScenes.remove(index);
  emitState(std::move(next));
}

void MultiSceneCubit::closeScene(int index, bool saveSelection) {
  river().sink<SceneEvent>().add<EmptySceneEnteredEvent>();
  enterEmptyScene(index);
  if (m_dataSelector) m_dataSelector->add<DsEventSceneClosed>(index, saveSelection);
}

TagFilterCubit::TagFilterCubit(DataRepository& dataRepo, QObject* parent)
    : Cubit(StandInState{}, parent), m_dataRepo(dataRepo) {}

void TagFilterCubit::changeFilters(QList<int> tagIds) {
  if (!m_datasetId) return;
  m_filters.insert(*m_datasetId, tagIds);
  if (m_dataSelector) m_dataSelector->add<DsEventFilterImages>(*m_datasetId, std::move(tagIds));
}

MultiSceneBenchmarkCubit::MultiSceneBenchmarkCubit(DataSelectorBloc&, MultiSceneCubit&,
                                                   QObject* parent)
    : Cubit(StandInState{}, parent) {}

ConnectionSpeedCubit::ConnectionSpeedCubit(AuthCredentials, ServiceConnectionConfig,
                                           QObject* parent)
    : Cubit(StandInState{}, parent) {}

DsStorageCubit::DsStorageCubit(DataRepository&, DataSelectorBloc&, QObject* parent)
    : Cubit(StandInState{}, parent) {}
