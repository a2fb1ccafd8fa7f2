/*
 * Formats a scene's number or full name and decides whether its title is highlighted, coping with
 * absent services.
 */
#include "features/scene/titles/scene_title_services.h"

#include "features/multi_scene/multi_scene_cubit.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "translations/localization.h"

QString sceneIdToStr(int index, bool full, const Localization* localization) {
  const QString number = QString::number(index + 1);
  if (!full) return number;
  // Without a localization the English word stands in, so index 2 reads "Scene 3".
  const QString word =
      localization ? localization->tr(QStringLiteral("scenes.scene")) : QStringLiteral("Scene");
  return word + QLatin1Char(' ') + number;
}

bool titleHighlighted(const SceneTitleServices& services, int index) {
  const MultiSceneLoaded* layout = services.msCubit ? services.msCubit->loaded() : nullptr;
  if (!layout || !layout->showSceneBoundaries) return false;
  if (services.benchmark && services.benchmark->isRunning()) return false;
  // A lone scene is highlighted whichever scene id is active.
  return layout->isSingleScene() || layout->activeSceneId == index;
}
