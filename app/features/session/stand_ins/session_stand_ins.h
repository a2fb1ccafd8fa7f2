#pragma once

// Stand-ins for the per-session services that later work builds (annotation). Each keeps the name,
// the constructor arguments and the links of the real service, and — where the real one listens to
// the bus — a bus subscription that closing ends, so that the session's making and teardown are real
// already. A real service replaces its stand-in here by name.

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/river_bloc/river_bloc.h"
#include "core/state/cubit.h"
#include "core/user/auth_credentials.h"
#include "features/session/stand_ins/annotation_stand_ins.h"
// The benchmark holders, which the scene and selector screens reach through this header.
#include "features/benchmark/multi_scene_benchmark_cubit.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

class DataSelectorBloc;
class GlobalSettings;
class MultiSceneCubit;
class RiverStreams;
