#pragma once

// The session's side of a benchmark, scripted: the selector's image list, the scenes, and a tiled
// layer per scene that paints a turn after each step in a chosen way and reports to the scene's
// benchmark holder as the real layer does.

#include "features/benchmark/benchmark_scene_driver.h"
#include "features/benchmark/single_scene_benchmark_cubit.h"

#include <QObject>
#include <QTimer>

// How the scripted layer answers a step.
enum class Layer {
  drawsAll,      // every tile asked for is painted in the same redraw
  drawsNone,     // tiles are asked for and never painted
  drawsNothing,  // a redraw without tiles
  silent,        // no redraw at all (the view did not change, nobody says so)
};

// The session's side, scripted: the selector's image list, the scenes and their layers.
class ScriptedDriver : public BenchmarkSceneDriver {
 public:
  int scenes = 1;
  std::optional<Images> images = Images{7, {1, 2, 3}};
  Layer layer = Layer::drawsAll;       // after a move or a zoom
  Layer imageLayer = Layer::drawsAll;  // after a new image
  bool loaded = true;
  bool reportsNoChange = false;  // the controller's callback for an unchanged view
  QStringList tiles{"1:0:0", "1:0:1", "1:1:0"};
  QList<SingleSceneBenchmarkCubit*> cubits;  // by scene
  int actions = 0;
  QObject context;

  int sceneCount() const override { return scenes; }
  std::optional<Images> shownImages() const override { return images; }
  void openImage(int scene, int, int) override { act(scene, {}, imageLayer); }
  bool move(int scene, double, double, NoChange noChange) override {
    if (!loaded) return false;
    act(scene, std::move(noChange), layer);
    return true;
  }
  bool rescale(int scene, int, double, NoChange noChange) override {
    if (!loaded) return false;
    act(scene, std::move(noChange), layer);
    return true;
  }
  QString layoutName() const override { return "2_in_row"; }
  QSize sceneSize(int scene) const override { return QSize(400 + scene, 300); }

 private:
  void act(int scene, NoChange noChange, Layer how) {
    ++actions;
    if (reportsNoChange && noChange) return noChange();
    // The layer paints a turn later, under the tick it shows then.
    QTimer::singleShot(1, &context, [this, scene, how] { paint(scene, how); });
  }
  void paint(int scene, Layer how) {
    if (scene >= cubits.size() || !cubits[scene]) return;
    SingleSceneBenchmarkCubit* c = cubits[scene];
    const int tick = c->tick();
    switch (how) {
      case Layer::silent:
        return;
      case Layer::drawsNothing:
        c->redrawFinished(tick, 0);
        return;
      case Layer::drawsNone:
        c->tilesRequested(tick, tiles);
        c->redrawFinished(tick, int(tiles.size()));
        return;
      case Layer::drawsAll:
        c->tilesRequested(tick, tiles);
        for (const QString& code : std::as_const(tiles)) c->tileShown(tick, code);
        c->redrawFinished(tick, int(tiles.size()));
        return;
    }
  }
};
