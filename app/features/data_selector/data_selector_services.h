#pragma once

class DataRepository;
class DataSelectorBloc;
class GlobalSettings;
class Localization;
class MultiSceneCubit;

// What the data selector's screens work with; every pointer is set and outlives the screens (the
// session's services and the app's settings and language).
struct DataSelectorServices {
  DataSelectorBloc* bloc = nullptr;
  MultiSceneCubit* msCubit = nullptr;
  DataRepository* dataRepo = nullptr;
  GlobalSettings* settings = nullptr;
  const Localization* localization = nullptr;
};
