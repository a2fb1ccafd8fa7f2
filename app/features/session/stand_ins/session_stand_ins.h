#pragma once

// Stand-ins for the per-session services that later work builds (data layer, scenes, annotation,
// data selector, storage, tag filters, benchmark, speed test). Each keeps the name, the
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

class DataRepository;
class DataSelectorBloc;
class GlobalSettings;
class MultiSceneCubit;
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
  // No benchmark runs until the benchmark lands.
  bool isRunning() const { return false; }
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
