#include "features/session/stand_ins/session_stand_ins.h"

#include "features/data_selector/data_selector_bloc.h"

MultiSceneBenchmarkCubit::MultiSceneBenchmarkCubit(DataSelectorBloc&, MultiSceneCubit&,
                                                   QObject* parent)
    : Cubit(StandInState{}, parent) {}

ConnectionSpeedCubit::ConnectionSpeedCubit(AuthCredentials, ServiceConnectionConfig,
                                           QObject* parent)
    : Cubit(StandInState{}, parent) {}
