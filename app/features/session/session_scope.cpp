/*
 * Builds a session's services from the bottom up, each taking references to those made before it,
 * and publishes them as plain pointers in one struct. Links that point forward, to something made
 * later, are set at the end. Annotation data comes from a keep that can outlast the scope, or is
 * owned by the scope when no keep is given. Shutdown has two stages: closing walks the holders
 * backwards while all objects still exist, and destruction then frees them.
 */
#include "features/session/session_scope.h"

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/connection_speed/connection_speed_cubit.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/main_view/sidebar_cubit.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/storage/ds_storage_cubit.h"
#include "features/tag_filters/tag_filter_cubit.h"

// Declared in the order of making, so that members are destroyed in the reverse one.
struct SessionScope::Owned {
  // Made first and so destroyed last, because many of the members below hold a reference to it.
  std::unique_ptr<DataRepository> dataRepo;
  std::unique_ptr<RemoteControlConnector> controlConnector;
  // This and the next member stay null when the caller passes a keep, which then owns both
  // objects.
  std::unique_ptr<AnnotationRepository> annotationRepo;
  std::unique_ptr<AnnoSpaceRepository> annotationSpacesRepo;
  std::unique_ptr<ToolsetBloc> toolsetBloc;
  std::unique_ptr<AnnoSpacesCubit> annoSpacesCubit;
  std::unique_ptr<KeyboardControllerBloc> keyboardCtrl;
  std::unique_ptr<MultiSceneCubit> msCubit;
  std::unique_ptr<TagFilterCubit> tagFilterCubit;
  std::unique_ptr<DataSelectorBloc> dataSelectorBloc;
  std::unique_ptr<MultiSceneBenchmarkCubit> benchmarkCubit;
  std::unique_ptr<ConnectionSpeedCubit> speedtestCubit;
  std::unique_ptr<SidebarCubit> sidebarCubit;
  std::unique_ptr<DsStorageCubit> dsStorageCubit;
};

// Defined here, where the repository types are complete; the header only forward-declares them,
// and unique_ptr needs the full type to delete.
AnnotationKeep::AnnotationKeep() = default;
AnnotationKeep::~AnnotationKeep() = default;

void AnnotationKeep::keepOnlyFor(const QString& user) {
  // The same user logging in again returns here with both stores untouched. A new keep has an
  // empty email, so its first user passes through the reset, which does nothing on null pointers,
  // and is recorded.
  if (email == user) return;
  annotations.reset();
  spaces.reset();
  email = user;
}

SessionScope::SessionScope(GlobalSettings& settings, const AuthCredentials& credentials,
                           const ConnectionConfig& connectionConfig, RiverStreams& river,
                           AnnotationKeep* keep)
    : m_owned(std::make_unique<Owned>()) {
  Owned& o = *m_owned;
  SessionServices& s = m_services;
  s.credentials = credentials;

  o.dataRepo = std::make_unique<DataRepository>(credentials, connectionConfig.infoService());
  s.dataRepo = o.dataRepo.get();
  o.controlConnector = std::make_unique<RemoteControlConnector>(
      connectionConfig.controlService(), MetadataFromSid::buildCallOptions(credentials));
  s.controlConnector = o.controlConnector.get();
  // A local keep stands in when none is passed, so both cases run the same code below.
  AnnotationKeep own;
  AnnotationKeep& kept = keep ? *keep : own;
  kept.keepOnlyFor(credentials.email);
  // The two are made as a pair: if either is missing, both are replaced.
  if (!kept.annotations || !kept.spaces) {
    kept.annotations = std::make_unique<AnnotationRepository>(*o.dataRepo);
    kept.spaces = std::make_unique<AnnoSpaceRepository>(credentials);
    kept.spaces->addMocks();
  }
  // A store kept from an earlier session was made on that session's data repository, so it must be
  // pointed at this one before the holders below start using it.
  kept.annotations->setDataRepository(*o.dataRepo);
  s.annotationRepo = kept.annotations.get();
  s.annotationSpacesRepo = kept.spaces.get();
  // The local keep dies at the end of this constructor, so ownership moves to the scope. The
  // pointers taken above stay valid, since moving a unique_ptr does not move its object.
  if (!keep) {
    o.annotationRepo = std::move(own.annotations);
    o.annotationSpacesRepo = std::move(own.spaces);
  }

  o.toolsetBloc = std::make_unique<ToolsetBloc>(*s.annotationRepo, *o.dataRepo, river);
  s.toolsetBloc = o.toolsetBloc.get();
  o.annoSpacesCubit = std::make_unique<AnnoSpacesCubit>(*s.annotationSpacesRepo, river);
  o.annoSpacesCubit->loadSpaces();
  s.annoSpacesCubit = o.annoSpacesCubit.get();
  o.keyboardCtrl = std::make_unique<KeyboardControllerBloc>(*o.toolsetBloc);
  s.keyboardCtrl = o.keyboardCtrl.get();
  o.msCubit = std::make_unique<MultiSceneCubit>(*o.annoSpacesCubit, *o.keyboardCtrl, river,
                                                settings, *o.toolsetBloc);
  o.msCubit->initialize();
  s.msCubit = o.msCubit.get();
  o.tagFilterCubit = std::make_unique<TagFilterCubit>(*o.dataRepo);
  s.tagFilterCubit = o.tagFilterCubit.get();
  o.dataSelectorBloc =
      std::make_unique<DataSelectorBloc>(*o.msCubit, *o.dataRepo, river, *o.tagFilterCubit);
  o.dataSelectorBloc->add<DsEventLoadDatasets>();
  s.dataSelectorBloc = o.dataSelectorBloc.get();
  o.benchmarkCubit = std::make_unique<MultiSceneBenchmarkCubit>(*o.dataSelectorBloc, *o.msCubit);
  s.benchmarkCubit = o.benchmarkCubit.get();
  o.speedtestCubit =
      std::make_unique<ConnectionSpeedCubit>(credentials, connectionConfig.imageService());
  s.speedtestCubit = o.speedtestCubit.get();
  o.sidebarCubit = std::make_unique<SidebarCubit>(SidebarState{0});
  s.sidebarCubit = o.sidebarCubit.get();
  o.dsStorageCubit = std::make_unique<DsStorageCubit>(*o.dataRepo, *o.dataSelectorBloc);
  s.dsStorageCubit = o.dsStorageCubit.get();

  // The links that need holders made later.
  o.tagFilterCubit->setDataSelector(s.dataSelectorBloc);
  o.msCubit->setDataSelector(s.dataSelectorBloc);
  // The three tool holders belong to the toolset. They are not in holders(), so close() reaches
  // them only through whatever the toolset does.
  s.brushBloc = &o.toolsetBloc->brushBloc();
  s.pointToolBloc = &o.toolsetBloc->pointToolBloc();
  s.polygonToolBloc = &o.toolsetBloc->polygonToolBloc();
  s.brushBloc->setMultiSceneCubit(s.msCubit);
  s.brushBloc->setAnnoSpacesCubit(s.annoSpacesCubit);
  s.pointToolBloc->setMultiSceneCubit(s.msCubit);
  s.polygonToolBloc->setMultiSceneCubit(s.msCubit);
  s.polygonToolBloc->setAnnoSpacesCubit(s.annoSpacesCubit);
  // The multi-scene holder was itself built from the keyboard controller, which makes this another
  // link back to a later object.
  o.keyboardCtrl->setMultiSceneCubit(s.msCubit);
}

SessionScope::~SessionScope() {
  // Runs while the owned objects still exist; they are freed only when the members are destroyed
  // after this body.
  close();
}

void SessionScope::close() {
  if (m_closed) return;
  // Set before the loop, so a call that comes back here while a holder is closing returns at once.
  m_closed = true;
  // Newest first: a holder never outlives one it was made from while it is being closed.
  const QList<StateHolder*> made = holders();
  // Starts with the storage holder and ends with the toolset. The objects stay allocated, so the
  // pointers in services() remain usable after closing.
  for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->close();
  m_owned->dataRepo->close();
}

// close() relies on this order. A holder added to the constructor must also be listed here, at the
// position where it is made, or it will not be closed with the others.
QList<StateHolder*> SessionScope::holders() const {
  const SessionServices& s = m_services;
  return {s.toolsetBloc,    s.annoSpacesCubit,  s.keyboardCtrl,   s.msCubit,
          s.tagFilterCubit, s.dataSelectorBloc, s.benchmarkCubit, s.speedtestCubit,
          s.sidebarCubit,   s.dsStorageCubit};
}
