#include "features/session/stand_ins/annotation_stand_ins.h"

#include "core/stable_connection/connection_events.h"

AnnotationRepository::AnnotationRepository(QList<Annotation> annotations, DataRepository& dataRepo,
                                           QObject* parent)
    : QObject(parent), m_annotations(std::move(annotations)), m_dataRepo(dataRepo) {}

AnnoSpaceRepository::AnnoSpaceRepository(QList<AnnoSpace> spaces, AuthCredentials credentials,
                                         QObject* parent)
    : QObject(parent), m_spaces(std::move(spaces)), m_credentials(std::move(credentials)) {}

BrushBloc::BrushBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, AnnotationStandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
}

PointToolBloc::PointToolBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, AnnotationStandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
}

PolygonToolBloc::PolygonToolBloc(RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, AnnotationStandInState{}, parent) {
  onRiverStream<ConnectionEvent, ConnectionOn>([](std::shared_ptr<const ConnectionOn>) {});
}

ToolsetBloc::ToolsetBloc(AnnotationRepository&, DataRepository&, RiverStreams& river,
                         QObject* parent)
    : RiverCubit(river, ToolsetState{}, parent),
      m_brush(std::make_unique<BrushBloc>(river)),
      m_points(std::make_unique<PointToolBloc>(river)),
      m_polygon(std::make_unique<PolygonToolBloc>(river)) {
  onRiverStream<ConnectionEvent>([](const std::shared_ptr<const ConnectionEvent>&) {});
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
    : RiverCubit(river, AnnotationStandInState{}, parent), m_repository(repository) {
  onRiverStream<ConnectionEvent>([](const std::shared_ptr<const ConnectionEvent>&) {});
}

