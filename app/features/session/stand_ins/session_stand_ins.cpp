#include "features/session/stand_ins/session_stand_ins.h"

#include "core/stable_connection/connection_events.h"

namespace {

// Where the real holder follows the connection (held-back work, reloading), the stand-in listens
// to the same channel so that a session's teardown has subscriptions to end.
template <typename Holder>
void followConnection(Holder& holder) {
  holder.template onRiverStream<ConnectionEvent>(
      [](const std::shared_ptr<const ConnectionEvent>&) {});
}

}  // namespace

DataRepository::DataRepository(AuthCredentials credentials, ServiceConnectionConfig info,
                               QObject* parent)
    : QObject(parent), m_credentials(std::move(credentials)), m_info(std::move(info)) {}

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
    : RiverCubit(river, StandInState{}, parent), m_settings(settings) {
  followConnection(*this);
}

TagFilterCubit::TagFilterCubit(DataRepository& dataRepo, QObject* parent)
    : Cubit(StandInState{}, parent), m_dataRepo(dataRepo) {}

DataSelectorBloc::DataSelectorBloc(MultiSceneCubit& msCubit, DataRepository& dataRepo,
                                   RiverStreams& river, TagFilterCubit& tagFilter, QObject* parent)
    : RiverCubit(river, StandInState{}, parent),
      m_msCubit(msCubit),
      m_dataRepo(dataRepo),
      m_tagFilter(tagFilter) {
  followConnection(*this);
}

MultiSceneBenchmarkCubit::MultiSceneBenchmarkCubit(DataSelectorBloc&, MultiSceneCubit&,
                                                   QObject* parent)
    : Cubit(StandInState{}, parent) {}

ConnectionSpeedCubit::ConnectionSpeedCubit(AuthCredentials, ServiceConnectionConfig,
                                           QObject* parent)
    : Cubit(StandInState{}, parent) {}

DsStorageCubit::DsStorageCubit(DataRepository&, DataSelectorBloc&, QObject* parent)
    : Cubit(StandInState{}, parent) {}
