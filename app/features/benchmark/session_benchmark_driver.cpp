/*
 * Carries out benchmark steps on a live session. Images are listed and opened through the data
 * selector, while moves and zooms go straight to a scene's controller. The controller lookup is
 * the common gate: a scene out of range or not loaded yields null, which callers report as false
 * or an empty value. The session objects are held by reference and must outlive the driver.
 */
#include "features/benchmark/session_benchmark_driver.h"

#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_events.h"
#include "features/data_selector/data_selector_state.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"

#include <cmath>

SessionBenchmarkDriver::SessionBenchmarkDriver(DataSelectorBloc& selector, MultiSceneCubit& msCubit)
    : m_selector(selector), m_msCubit(msCubit) {}

int SessionBenchmarkDriver::sceneCount() const {
  return m_msCubit.numberOfScenes();
}

std::optional<BenchmarkSceneDriver::Images> SessionBenchmarkDriver::shownImages() const {
  const auto* loaded = std::get_if<ImgSelectorLoaded>(&m_selector.state());
  // No list gives none, but a list whose filter leaves nothing gives an empty imageIds. A dynamic
  // run keeps waiting on the first and gives up on the second.
  if (!loaded || !loaded->dsContent) return std::nullopt;
  return Images{loaded->selectedId, loaded->dsContent->filteredIds()};
}

void SessionBenchmarkDriver::openImage(int scene, int datasetId, int imageId) {
  m_selector.add<DsEventSelectImage>(datasetId, imageId, scene);
}

bool SessionBenchmarkDriver::showsImage(int scene, int imageId) const {
  const SceneController* c = controller(scene);
  return c && c->descriptor().imgId == imageId;
}

SceneController* SessionBenchmarkDriver::controller(int scene) const {
  // The range is checked before sceneBloc is asked for the scene.
  if (scene < 0 || scene >= MultiSceneCubit::kMaxScenes) return nullptr;
  SceneBloc& bloc = m_msCubit.sceneBloc(scene);
  if (!std::holds_alternative<SceneLoaded>(bloc.state())) return nullptr;
  return bloc.controller();
}

bool SessionBenchmarkDriver::move(int scene, double x, double y, NoChange noChange) {
  SceneController* c = controller(scene);
  if (!c) return false;
  // Without room to draw the controller changes nothing and says nothing: say it here.
  if (!c->viewSize() || !(c->minScale() > 0)) {
    if (noChange) noChange();
    return true;
  }
  c->move(x, y, 0.5, std::move(noChange));
  return true;
}

bool SessionBenchmarkDriver::rescale(int scene, int direction, double speed, NoChange noChange) {
  SceneController* c = controller(scene);
  if (!c) return false;
  if (!c->viewSize() || !(c->minScale() > 0)) {
    if (noChange) noChange();
    return true;
  }
  // Inwards the target is scale 1.0, outwards the minimum scale; a NaN speed takes this path too.
  if (!std::isfinite(speed)) {
    // The scale factor would be infinite (and 0 × ∞ on a zero scale): zoom to the limit itself.
    c->setScale(direction < 0 ? c->minScale() : 1.0, std::move(noChange));
    return true;
  }
  c->rescale(direction, speed, std::move(noChange));
  return true;
}

QString SessionBenchmarkDriver::layoutName() const {
  const MultiSceneLoaded* loaded = m_msCubit.loaded();
  if (!loaded) return {};
  QString picture = splitInfo(loaded->splitType).picture;
  // A picture "abc.png" gives "abc"; a name without that ending is returned as it is.
  return picture.endsWith(QLatin1String(".png")) ? picture.chopped(4) : picture;
}

QSize SessionBenchmarkDriver::sceneSize(int scene) const {
  SceneController* c = controller(scene);
  if (!c || !c->viewSize()) return {};
  // lround goes to the nearest integer with halves away from zero, so 640.5 becomes 641.
  return QSize(int(std::lround(c->viewSize()->x)), int(std::lround(c->viewSize()->y)));
}

QString SessionBenchmarkDriver::datasetName(int datasetId) const {
  const std::shared_ptr<DatasetMap> datasets = datasetsOf(m_selector.state());
  if (!datasets) return {};
  // Both the found entry and the pointer in it may be null; either way the name is empty.
  const records::DatasetPtr* dataset = datasets->find(datasetId);
  return dataset && *dataset ? (*dataset)->name() : QString();
}
