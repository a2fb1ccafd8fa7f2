#pragma once

#include <QString>

class GlobalSettings;
class Localization;
class MultiSceneBenchmarkCubit;
class MultiSceneCubit;
class RiverStreams;

// What a scene's title needs from the application and the session. Every reference is set in a
// running session; `benchmark` may be null.
struct SceneTitleServices {
  MultiSceneCubit* msCubit = nullptr;
  RiverStreams* river = nullptr;
  const Localization* localization = nullptr;
  GlobalSettings* settings = nullptr;
  MultiSceneBenchmarkCubit* benchmark = nullptr;
};

// Scene `index` as text: its number (index + 1), or with `full` "Scene <number>" in the current
// language.
QString sceneIdToStr(int index, bool full, const Localization* localization);

// Whether the title of scene `index` is drawn highlighted: scene boundaries shown, and the layout
// has one scene or this is the active one, and no benchmark is running (its grabs must not depend
// on which scene was touched last).
bool titleHighlighted(const SceneTitleServices& services, int index);
