#pragma once

// Stand-ins for the per-session services that later work builds (data layer, scenes, annotation,
// benchmark, speed test). Each keeps the name, the
// constructor arguments and the links of the real service, and — where the real one listens to the
// bus — a bus subscription that closing ends, so that the session's making and teardown are real
// already. A real service replaces its stand-in here by name.

#include "core/connection/call_options.h"
#include "features/session/stand_ins/annotation_stand_ins.h"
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

class DataSelectorBloc;
class GlobalSettings;
class MultiSceneCubit;
class RiverStreams;

// What a stand-in holder shows: nothing yet.
struct StandInState {};

class MultiSceneBenchmarkCubit : public Cubit<StandInState> {
  Q_OBJECT
 public:
  MultiSceneBenchmarkCubit(DataSelectorBloc& selector, MultiSceneCubit& msCubit,
                           QObject* parent = nullptr);
  // No benchmark runs until the benchmark lands.
  bool isRunning() const { return false; }
};

class ConnectionSpeedCubit : public Cubit<StandInState> {
  Q_OBJECT
 public:
  ConnectionSpeedCubit(AuthCredentials credentials, ServiceConnectionConfig image,
                       QObject* parent = nullptr);
};
