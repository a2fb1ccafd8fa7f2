#include "features/session/stand_ins/session_stand_ins.h"

#include "core/data_repo/data_repository.h"
#include "features/data_selector/data_selector_bloc.h"

RemoteControlConnector::RemoteControlConnector(ServiceConnectionConfig control, CallOptions options,
                                               QObject* parent)
    : QObject(parent), m_control(std::move(control)), m_options(std::move(options)) {}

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
