#pragma once

class DataRepository;
class DataSelectorBloc;
class DsStorageCubit;
class GlobalSettings;
class Localization;
class MultiSceneBenchmarkCubit;
class MultiSceneCubit;
class TagFilterCubit;

// What the data selector's screens work with; every pointer is set and outlives the screens (the
// session's services and the app's settings and language).
struct DataSelectorServices {
  DataSelectorBloc* bloc = nullptr;
  MultiSceneCubit* msCubit = nullptr;
  DataRepository* dataRepo = nullptr;
  GlobalSettings* settings = nullptr;
  const Localization* localization = nullptr;
  // The session's tag filter and dataset storage; without them (screens tried alone) the filter
  // button and the storage entry do nothing.
  TagFilterCubit* tagFilter = nullptr;
  DsStorageCubit* storage = nullptr;
  // The session's benchmark: while it runs no card is outlined. May be null.
  MultiSceneBenchmarkCubit* benchmark = nullptr;
};
