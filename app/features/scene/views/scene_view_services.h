#pragma once

#include "features/session/session_services.h"

// What the scene views need from the application and the session, handed down by the multi-scene
// view. Every pointer is set in a running session; `benchmark` may be null, and `mouseCursor` is
// null where no host offers the cursor plug-in.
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
class AnnotationRepository;
class AnnoSpacesCubit;
namespace platform {
class MouseCursor;
}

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
  // The annotation layers are drawn when these are set.
  AnnotationRepository* annotationRepo = nullptr;
  AnnoSpacesCubit* annoSpaces = nullptr;
  platform::MouseCursor* mouseCursor = nullptr;
};

// The scene views' services of one session, with the application's tile processor, pictures, bus,
// texts and settings.
inline SceneViewServices sceneViewServices(const SessionServices& session, TileProcessor& processor,
                                           TilePictures& pictures, RiverStreams& river,
                                           const Localization* localization,
                                           GlobalSettings* settings) {
  SceneViewServices services;
  services.processor = &processor;
  services.pictures = &pictures;
  services.dataRepo = session.dataRepo;
  services.river = &river;
  services.localization = localization;
  services.settings = settings;
  services.msCubit = session.msCubit;
  services.toolset = session.toolsetBloc;
  services.keyboard = session.keyboardCtrl;
  services.benchmark = session.benchmarkCubit;
  services.annotationRepo = session.annotationRepo;
  services.annoSpaces = session.annoSpacesCubit;
  return services;
}
