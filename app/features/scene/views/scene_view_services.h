#pragma once

// What the scene views need from the application and the session, handed down by the multi-scene
// view. Every pointer is set in a running session; `benchmark` may be null.
class DataRepository;
class GlobalSettings;
class KeyboardControllerBloc;
class Localization;
class MultiSceneBenchmarkCubit;
class MultiSceneCubit;
class RiverStreams;
class TilePictures;
class TileProcessor;
class ToolsetBloc;

struct SceneViewServices {
  TileProcessor* processor = nullptr;
  TilePictures* pictures = nullptr;
  DataRepository* dataRepo = nullptr;
  RiverStreams* river = nullptr;
  const Localization* localization = nullptr;
  GlobalSettings* settings = nullptr;
  MultiSceneCubit* msCubit = nullptr;
  ToolsetBloc* toolset = nullptr;
  KeyboardControllerBloc* keyboard = nullptr;
  MultiSceneBenchmarkCubit* benchmark = nullptr;
};
