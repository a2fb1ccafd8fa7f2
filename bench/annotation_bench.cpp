// bench_annotation: the brush layer of a scene of 1 920 × 1 080 turned 30° at scale 0.25 over an
// image of 40 000 × 30 000, with 1 000 strokes in 8 classes (about 150 points each, one in ten an
// eraser), drawn offscreen. Reports, over --runs runs (medians of the per-run figures):
//   pan      the paint of one pan frame (view moved by a few pixels, then painted): p50 / p95
//   update   one primary-button move while drawing (a point added to the stroke, then painted)
//   hover    pointer moves over the scene with the brush circle: strokes painted again (0 wanted)
//   eight    eight scenes of such annotations (2 × 4 layout) panned together, 4 px a frame paced
//            at 60 frames a second with the event loop running between frames: the UI thread's
//            work per frame and the frames per second it sustains; the share of scene paints
//            that showed the strokes' edge inside the view while the layers were still being
//            painted ahead on a worker; the worker's time per repaint
// and the polygon layer of the same scene with 500 polygons of 50 vertices (every other one
// closed, so filled), in the same classes:
//   polygon pan   the paint of one pan frame: p50 / p95
//   polygon zoom  the paint of one frame whose scale changed (the polygons painted again)
//   polygon press a vertex added to the polygon being drawn, then painted
// Offline: the scene's presentation and spaces are made as the session makes them.
//
//   build/bin/bench_annotation [--runs N] [--frames N]

#include "../tests/scene_state/scene_world.h"
#include "bench_stats.h"

#include "features/annotation/base/cursor_bloc.h"
#include "features/annotation/custom_cursor/cursor_layer.h"
#include "features/annotation/tools/brush/brush_layer.h"
#include "features/annotation/tools/polygon/polygon_layer.h"
#include "features/annotation/toolset/toolset_bloc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

using namespace std::chrono_literals;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int64_t kImgW = 40000, kImgH = 30000;

struct Bench {
  Bench() {
    world.spacesRepo->addMocks();
    world.annoSpaces->loadSpaces();
    testing_support::waitUntil([&] { return world.annoSpaces->loaded() != nullptr; }, 5s);
    presentation = world.presentation();
    testing_support::waitUntil([&] { return !presentation->state().visParams.isEmpty(); });
    // The brush open over unlocked tools in the annotation mode: the circle follows the pointer.
    world.settings->setAppMode(AppMode::annotation);
    world.toolset->selectTool(ToolType::brush, 3, {});
    presentation->add<ToolsLockingButtonPressed>();
    testing_support::waitUntil([&] {
      return presentation->state().toolsActive &&
             world.toolset->activeToolType() == ToolType::brush;
    });
    // The strokes, across the visible part of the image, 56 image pixels wide (14 on screen).
    QRandomGenerator random(15);
    const QList<AnnoClass>& classes = world.spacesRepo->getSpaceById(0).classes;
    for (int i = 0; i < 1000; ++i) {
      QList<QPointF> points;
      QPointF p(0.5 + (random.generateDouble() - 0.5) * 0.18,
                0.5 + (random.generateDouble() - 0.5) * 0.14);
      for (int k = 0; k < 150; ++k) {
        points.append(p);
        p += QPointF((random.generateDouble() - 0.5) * 0.0015,
                     (random.generateDouble() - 0.5) * 0.0015);
      }
      auto stroke = world.annotationRepo->createBrushAnnotation(
          points, classes[1 + i % 8], 3, 5, i % 10 == 9 ? StrokeType::eraser : StrokeType::brush,
          56);
      world.annotationRepo->addAnnotation(stroke);
    }
    // The polygons: outlines wandering around a centre, as a hand outlines a region.
    for (int i = 0; i < 500; ++i) {
      const QPointF c(0.5 + (random.generateDouble() - 0.5) * 0.18,
                      0.5 + (random.generateDouble() - 0.5) * 0.14);
      const double r = 0.002 + random.generateDouble() * 0.006;
      QList<DCoord> points;
      for (int k = 0; k < 50; ++k) {
        const double a = k * 2 * std::numbers::pi / 50;
        const double rk = r * (0.8 + 0.4 * random.generateDouble());
        points.append(DCoord{c.y() + rk * std::sin(a), c.x() + rk * std::cos(a)});
      }
      const bool closed = i % 2 == 0;
      if (closed) points.append(points.first());
      auto polygon = world.annotationRepo->createPolygon(classes[1 + i % 8], 3, 5, points);
      polygon->closed = closed;
      world.annotationRepo->addAnnotation(polygon);
    }
  }
  SceneDescriptor view(double dx, double scale = 0.25) const {
    return SceneDescriptor(3, 5, {kImgH, kImgW}, {0.5, 0.5 + dx}, scale, 30, 40);
  }

  SceneWorld world;
  std::unique_ptr<PresentationBloc> presentation;
};

double ms(const QElapsedTimer& t) {
  return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int runs = 3, frames = 200;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--runs")) runs = args[i + 1].toInt();
    if (args[i] == QLatin1String("--frames")) frames = args[i + 1].toInt();
  }
  Bench bench;
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> panP50, panP95, updP50, updP95, hoverRenders, eightFps, eightP95, eightEdges,
      eightWorker, panRenders, updRenders, polyPanP50, polyPanP95, polyPanRenders, polyZoomP50,
      polyZoomP95, pressP50, pressP95, pressFull;

  for (int run = 0; run < runs; ++run) {
    // Pan: 4 screen pixels a frame.
    BrushLayer layer(*bench.world.annotationRepo, *bench.world.annoSpaces, *bench.presentation);
    layer.resize(kW, kH);
    layer.setDescriptor(bench.view(0));
    layer.render(&target);
    std::vector<double> pan;
    const int64_t before = layer.fullRenders();
    for (int f = 1; f <= frames; ++f) {
      QElapsedTimer t;
      t.start();
      layer.setDescriptor(bench.view(f * 4.0 / (kImgW * 0.25)));
      target.fill(Qt::transparent);
      layer.render(&target);
      // What the event loop does between frames: a picture painted ahead is taken here.
      QApplication::processEvents();
      pan.push_back(ms(t));
    }
    panP50.push_back(bench::median(pan));
    panP95.push_back(bench::percentile(pan, 0.95));
    panRenders.push_back(double(layer.fullRenders() - before) / frames);

    // Drawing: a new stroke grows by one point a frame.
    layer.setDescriptor(bench.view(0));
    const AnnoClass gland = bench.world.spacesRepo->getSpaceById(0).classes[1];
    auto stroke = bench.world.annotationRepo->createBrushAnnotation({{0.5, 0.5}}, gland, 3, 5,
                                                                    StrokeType::brush, 56);
    bench.world.annotationRepo->addAnnotation(stroke);
    layer.render(&target);
    const int64_t beforeUpdates = layer.fullRenders();
    std::vector<double> upd;
    for (int f = 1; f <= frames; ++f) {
      QElapsedTimer t;
      t.start();
      stroke->points.append({0.5 + f * 0.0001, 0.5 + f * 0.00005});
      bench.world.annotationRepo->addAnnotation(stroke);
      layer.render(&target);
      upd.push_back(ms(t));
    }
    bench.world.annotationRepo->deleteAnnotation(stroke->id);
    updP50.push_back(bench::median(upd));
    updP95.push_back(bench::percentile(upd, 0.95));
    updRenders.push_back(double(layer.fullRenders() - beforeUpdates));

    // Hover: the brush circle follows the pointer over the layer.
    {
      QWidget scene;
      scene.resize(kW, kH);
      auto* strokes = new BrushLayer(*bench.world.annotationRepo, *bench.world.annoSpaces,
                                     *bench.presentation, &scene);
      strokes->resize(kW, kH);
      strokes->setDescriptor(bench.view(0));
      CursorBloc cursor;
      auto* circle = new CursorLayer(cursor, *bench.world.toolset, bench.world.toolset->brushBloc(),
                                     *bench.presentation, *bench.world.settings, &scene);
      circle->resize(kW, kH);
      scene.show();
      QApplication::processEvents();
      const int64_t rendersBefore = strokes->fullRenders() + strokes->segmentRenders();
      for (int f = 0; f < frames; ++f) {
        cursor.add<CursorEvent>(QPointF(100 + f * 3, 200 + f));
        QApplication::processEvents();
      }
      hoverRenders.push_back(
          double(strokes->fullRenders() + strokes->segmentRenders() - rendersBefore));
    }

    // Eight scenes in 2 × 4, panned together.
    {
      std::vector<std::unique_ptr<BrushLayer>> eight;
      for (int i = 0; i < 8; ++i) {
        eight.push_back(std::make_unique<BrushLayer>(*bench.world.annotationRepo,
                                                     *bench.world.annoSpaces, *bench.presentation));
        eight.back()->resize(kW / 4, kH / 2);
        eight.back()->setDescriptor(bench.view(0));
      }
      QImage small(kW / 4, kH / 2, QImage::Format_ARGB32_Premultiplied);
      std::vector<double> work;
      for (int f = 1; f <= frames; ++f) {
        QElapsedTimer t;
        t.start();
        for (auto& l : eight) {
          l->setDescriptor(bench.view(f * 4.0 / (kImgW * 0.25)));
          small.fill(Qt::transparent);
          l->render(&small);
        }
        work.push_back(ms(t));
        const int rest = std::max(0, int(1000.0 / 60 - ms(t)));
        QEventLoop wait;
        QTimer::singleShot(rest, &wait, &QEventLoop::quit);
        wait.exec();
      }
      double sum = 0;
      for (double w : work) sum += w;
      eightFps.push_back(1000.0 * frames / sum);
      eightP95.push_back(bench::percentile(work, 0.95));
      int64_t edges = 0, repaints = 0;
      double workerMs = 0;
      for (auto& l : eight) {
        edges += l->uncoveredPaints();
        repaints += l->aheadRenders();
        workerMs += l->aheadMs();
      }
      eightEdges.push_back(100.0 * double(edges) / (8.0 * frames));
      eightWorker.push_back(repaints > 0 ? workerMs / double(repaints) : 0);
    }

    // The polygons: a pan of 4 screen pixels a frame, then a zoom step a frame.
    {
      PolygonLayer polygons(*bench.world.annotationRepo, *bench.world.annoSpaces,
                            *bench.presentation);
      polygons.resize(kW, kH);
      polygons.setDescriptor(bench.view(0));
      polygons.render(&target);
      const int64_t before = polygons.fullRenders();
      std::vector<double> polyPan, polyZoom;
      for (int f = 1; f <= frames; ++f) {
        QElapsedTimer t;
        t.start();
        polygons.setDescriptor(bench.view(f * 4.0 / (kImgW * 0.25)));
        target.fill(Qt::transparent);
        polygons.render(&target);
        polyPan.push_back(ms(t));
      }
      polyPanRenders.push_back(double(polygons.fullRenders() - before) / frames);
      for (int f = 1; f <= frames; ++f) {
        QElapsedTimer t;
        t.start();
        polygons.setDescriptor(bench.view(0, 0.25 * (1 + 0.001 * f)));
        target.fill(Qt::transparent);
        polygons.render(&target);
        polyZoom.push_back(ms(t));
      }
      // Presses: the polygon being drawn grows by one vertex a frame.
      polygons.setDescriptor(bench.view(0));
      const AnnoClass gland = bench.world.spacesRepo->getSpaceById(0).classes[1];
      auto drawn = bench.world.annotationRepo->createPolygon(gland, 3, 5, {DCoord{0.5, 0.5}});
      bench.world.annotationRepo->addAnnotation(drawn);
      polygons.render(&target);
      const int64_t beforePresses = polygons.fullRenders();
      std::vector<double> presses;
      for (int f = 1; f <= frames; ++f) {
        QElapsedTimer t;
        t.start();
        drawn->points.append(
            DCoord{0.5 + 0.003 * std::sin(f * 0.3), 0.5 + 0.003 * std::cos(f * 0.3)});
        bench.world.annotationRepo->addAnnotation(drawn);
        polygons.render(&target);
        presses.push_back(ms(t));
      }
      bench.world.annotationRepo->deleteAnnotation(drawn->id);
      pressP50.push_back(bench::median(presses));
      pressP95.push_back(bench::percentile(presses, 0.95));
      pressFull.push_back(double(polygons.fullRenders() - beforePresses));
      polyPanP50.push_back(bench::median(polyPan));
      polyPanP95.push_back(bench::percentile(polyPan, 0.95));
      polyZoomP50.push_back(bench::median(polyZoom));
      polyZoomP95.push_back(bench::percentile(polyZoom, 0.95));
    }
  }
  std::printf(
      "bench_annotation: %d runs of %d frames, 1920x1080 at 0.25 turned 30 deg, 1000 "
      "strokes\n",
      runs, frames);
  std::printf("pan frame        p50 %.2f ms  p95 %.2f ms  (class layers painted per frame %.3f)\n",
              bench::median(panP50), bench::median(panP95), bench::median(panRenders));
  std::printf("draw update      p50 %.2f ms  p95 %.2f ms  (full class paints %.0f)\n",
              bench::median(updP50), bench::median(updP95), bench::median(updRenders));
  std::printf("hover            strokes painted again: %.0f\n", bench::median(hoverRenders));
  std::printf(
      "eight scenes     %.1f frames/s sustained (UI work per frame p95 %.2f ms); at 60 frames/s "
      "%.0f%% of scene paints showed an edge; worker %.1f ms per repaint\n",
      bench::median(eightFps), bench::median(eightP95), bench::median(eightEdges),
      bench::median(eightWorker));
  std::printf("polygon pan      p50 %.2f ms  p95 %.2f ms  (pictures painted per frame %.3f)\n",
              bench::median(polyPanP50), bench::median(polyPanP95), bench::median(polyPanRenders));
  std::printf("polygon zoom     p50 %.2f ms  p95 %.2f ms  (500 polygons of 50 vertices)\n",
              bench::median(polyZoomP50), bench::median(polyZoomP95));
  std::printf("polygon press    p50 %.2f ms  p95 %.2f ms  (full paints %.0f)\n",
              bench::median(pressP50), bench::median(pressP95), bench::median(pressFull));
  return 0;
}
