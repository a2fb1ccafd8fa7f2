#pragma once

#include "features/benchmark/benchmark_scene_driver.h"

class DataSelectorBloc;
class MultiSceneCubit;
class SceneController;

// The benchmark's hands in a session: images come from the data selector's list and open through
// it; moves and zooms go to the scene's controller. UI thread.
class SessionBenchmarkDriver : public BenchmarkSceneDriver {
 public:
  SessionBenchmarkDriver(DataSelectorBloc& selector, MultiSceneCubit& msCubit);

  int sceneCount() const override;
  std::optional<Images> shownImages() const override;
  void openImage(int scene, int datasetId, int imageId) override;
  bool showsImage(int scene, int imageId) const override;
  bool move(int scene, double x, double y, NoChange noChange) override;
  bool rescale(int scene, int direction, double speed, NoChange noChange) override;
  QString layoutName() const override;
  QSize sceneSize(int scene) const override;
  QString datasetName(int datasetId) const override;

 private:
  // The controller of a scene that shows an image, else null.
  SceneController* controller(int scene) const;

  DataSelectorBloc& m_selector;
  MultiSceneCubit& m_msCubit;
};
