// The slide viewer end to end: the real kestrova-server on loopback with a dataset holding one big
// pyramidal TIFF (17 760 × 23 736, 512-px JPEG tiles), and in this process the tile processor, the
// decoded-picture cache and the tiled layer, offscreen at 1 600 × 1 000, device pixel ratio 1,
// quality HQ. Every run makes a fresh client (new processor, pictures and layer).
//
// Cases (locations drawn from a fixed seed, so every run of the program asks for the same ones):
//   A  jump: the view opened fitted and loaded, then set to a random location at scale 1 (also
//      turned by 30°); time from setDescriptor until a painted frame with every visible tile sharp
//      at full resolution, and until every visible tile's picture had arrived.
//   B  adjacent view: from A's loaded view, one view width to the right; time until sharp and how
//      many frames that took (the first frame is the target).
//   C  pan: at scale 1 the centre moves 1 600 px/s to the right for 10 s, one step per 60-Hz
//      tick; painted frames per second and the mean and smallest sharp coverage of those frames.
//   D  redraw: the paint time of a loaded, cache-hot view, as one 1 600 × 1 000 layer and as eight
//      400 × 500 layers side by side (summed per frame), unrotated and at 30°.
//   E  memory: peak resident memory (VmHWM) of a client process touring random jumps and pans for
//      --tour-seconds, beside the caches' budgets. Each tour runs in a child process of its own so
//      that its peak is its own.
//
// Server tile cache: "cold" passes run right after the server was restarted (an empty encoded-tile
// cache; the slide file itself stays in the system's page cache); "warm" passes repeat the same
// regions with a fresh client on the same server.
//
// Beside the jump, one visible tile's decoding time and encoded size (measured afterwards), so that
// the time between the pictures' arrival and the sharp frame can be told apart from decoding.
//
// With --scenes the same cases run through the product's scene path instead of bare layers: a
// session's services, the multi-scene view (one scene, or eight in the 2 × 4 layout), the image
// opened through the data selector, views set through the scenes' controllers, and B's step and
// C's pan made of mouse drags delivered to the scenes' input as Qt events (C then also pans all
// eight scenes together). The scenes' areas are a little smaller than the bare layers (room for
// the scrollbars in one scene; the frame and borders of eight). E is not run in this mode.
//
//   build/bin/bench_viewer [--runs N] [--cases A,B,C,D,E] [--tour-seconds S] [--slide file]
//                          [--scenes] [--trace]   (--trace: every painted frame and every arrived
//                          tile on stderr)

#include "bench_stats.h"
#include "content_builder.h"
#include "server_harness.h"

#include "info_service.grpc.pb.h"
#include "tile_service.grpc.pb.h"

#include "core/connection/connection_config.h"
#include "core/global_settings/image_quality.h"
#include "core/user/auth_credentials.h"
#include "features/scene/base/tile_geometry.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/base/tile_records.h"
#include "features/scene/tiles_view/tile_pictures.h"
#include "features/scene/tiles_view/tiled_layer.h"

#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_state.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/multi_scene_view.h"
#include "features/scene/controllers/multi_interaction_detector.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/views/loaded_scene_view.h"
#include "features/scene/views/single_scene_view.h"
#include "features/session/session_scope.h"
#include "settings_fixture.h"

#include <QMouseEvent>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using kestrova::testing::ContentBuilder;
using kestrova::testing::PortRole;
using kestrova::testing::ServerHarness;
using namespace std::chrono_literals;

namespace {

using bench::median;
using bench::percentile;

constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;
constexpr int64_t kSlideWidth = 17760;
constexpr int64_t kSlideHeight = 23736;
constexpr uint32_t kSeed = 20261215;
constexpr double kPanSpeed = 1600;  // image pixels per second at scale 1
constexpr double kPanSeconds = 10;
constexpr auto kLoadLimit = 60s;

bool trace = false;
// Through the scene path (--scenes) rather than bare layers.
bool scenesMode = false;

// One monotonic clock for every time stamp.
QElapsedTimer& monotonic() {
  static QElapsedTimer timer;
  return timer;
}
double nowMs() {
  return monotonic().nsecsElapsed() / 1e6;
}

struct Series {
  std::vector<double> values;
  int failures = 0;
  void add(std::optional<double> v) {
    if (v) {
      values.push_back(*v);
    } else {
      ++failures;
    }
  }
};

// The figures of one case: per measure, one series per server cache state.
struct Table {
  struct Row {
    std::string measure, unit;
    Series cold, warm;
  };
  std::string title;
  std::vector<Row> rows;

  Row& row(const std::string& measure, const std::string& unit) {
    for (auto& r : rows) {
      if (r.measure == measure) return r;
    }
    rows.push_back({measure, unit, {}, {}});
    return rows.back();
  }
  void add(bool cold, const std::string& measure, const std::string& unit,
           std::optional<double> value) {
    Row& r = row(measure, unit);
    (cold ? r.cold : r.warm).add(value);
  }
  void print() const {
    if (rows.empty()) return;
    std::printf("\n%s\n", title.c_str());
    std::printf("%-50s %-6s %4s %9s %9s %4s %9s %9s\n", "", "", "n", "cold p50", "cold p95", "n",
                "warm p50", "warm p95");
    for (const auto& r : rows) {
      const auto cell = [](const Series& s) {
        char text[64];
        if (s.values.empty()) {
          std::snprintf(text, sizeof text, "%4s %9s %9s", "0", "-", "-");
        } else {
          std::snprintf(text, sizeof text, "%4zu %9.1f %9.1f", s.values.size(), median(s.values),
                        percentile(s.values, 0.95));
        }
        return std::string(text) +
               (s.failures ? " (" + std::to_string(s.failures) + " failed)" : "");
      };
      std::printf("%-50s %-6s %s %s\n", r.measure.c_str(), r.unit.c_str(), cell(r.cold).c_str(),
                  cell(r.warm).c_str());
    }
    std::fflush(stdout);
  }
};

// Runs the event loop until `done` holds (asked whenever `wake` says so) or `limit` passes. No
// polling timer: a wake-up every millisecond would take part in what is measured.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
              const std::function<void(std::function<void()>)>& wake) {
  if (done()) return true;
  QEventLoop loop;
  wake([&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Runs the event loop for `duration`.
void idle(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// What the benchmark needs of the server.
struct Library {
  QMap<QString, int> ports;  // every service's port (the scene path needs them all)
  int imagePort = 0;
  std::string sid;
  int datasetId = 0;
  int imageId = 0;
  QImage preview;

  ServiceConnectionConfig imageService() const {
    return {QStringLiteral("localhost"), imagePort, true};
  }
  SceneDescriptor descriptor(DCoord pos, double scale, double angle) const {
    return SceneDescriptor(datasetId, imageId, ICoord{kSlideHeight, kSlideWidth}, pos, scale, angle,
                           40);
  }
  // The whole image in the view.
  SceneDescriptor fitted(double angle) const {
    const SceneDescriptor d = descriptor({0.5, 0.5}, 1, angle);
    const DCoord box = d.sizeR();
    return d.copyWith({}, {}, {}, std::min(kViewWidth / box.x, kViewHeight / box.y));
  }
};

// One client: a fresh processor, picture cache and layer; `layers` layers side by side filling
// 1 600 × 1 000 (1 = one layer; 8 = four columns by two rows of 400 × 500).
class Client {
 public:
  explicit Client(const Library& library, int layers = 1) {
    m_processor = std::make_unique<TileProcessor>(library.imageService(), ImageQuality::hq);
    AuthCredentials credentials;
    credentials.email = QStringLiteral("bench@lab.org");
    credentials.sid = QString::fromStdString(library.sid);
    m_processor->setCredentials(credentials);
    m_pictures = std::make_unique<TilePictures>(m_processor.get());
    QObject::connect(m_processor.get(), &TileProcessor::tileArrived, &m_guard,
                     [this](const TileCode& code, const PendingTileRef& data) {
                       m_arrived.insert(code);
                       m_bytes.insert(code, data);
                       if (trace) {
                         std::fprintf(stderr, "    %9.1f ms arrived %s\n", nowMs(),
                                      qPrintable(code.toShortString()));
                       }
                       if (m_arrivalWatch) m_arrivalWatch();
                     });
    m_window = std::make_unique<QWidget>();
    m_window->resize(kViewWidth, kViewHeight);
    if (scenesMode) {
      openScenes(library, layers);
      return;
    }
    const int columns = layers == 8 ? 4 : 1;
    const int rows = layers == 8 ? 2 : 1;
    const int w = kViewWidth / columns, h = kViewHeight / rows;
    for (int i = 0; i < layers; ++i) {
      auto* layer = new TiledLayer(*m_processor, *m_pictures, m_window.get());
      layer->setGeometry((i % columns) * w, (i / columns) * h, w, h);
      if (!library.preview.isNull()) layer->setPreview(library.preview);
      QObject::connect(layer, &TiledLayer::framePainted, &m_guard,
                       [this, i](const TiledLayer::FrameStats& stats) { onFrame(i, stats); });
      m_layers.push_back(layer);
    }
    m_window->show();
  }
  ~Client() {
    m_window.reset();
    if (m_scope) m_scope->close();
    m_processor->dispose();
  }

  bool ready() const { return !m_layers.empty(); }

  // Shows `d` in layer `i`: straight on the layer, or through its scene's controller.
  void setView(int i, const SceneDescriptor& d) {
    if (m_scenes.empty()) {
      m_layers[i]->setDescriptor(d);
    } else {
      m_scenes[i]->controller().update(d);
    }
  }
  // The view layer `i` shows.
  SceneDescriptor view(int i = 0) const {
    return m_scenes.empty() ? m_layers[i]->descriptor() : m_scenes[i]->controller().descriptor();
  }

  // A drag in scene `i` by `delta` pixels with the primary button, as mouse events on its input;
  // the pointer is re-gripped near the edge it runs into, as a hand on a mouse would.
  void drag(int i, QPointF delta) {
    MultiInteractionDetector& input = m_scenes[i]->detector();
    Grip& grip = m_grips[i];
    const QPointF size(input.width(), input.height());
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, input.mapTo(m_window.get(), at.toPoint()),
                        input.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(&input, &event);
    };
    QPointF to = grip.at + delta;
    if (!grip.down || to.x() < 20 || to.x() > size.x() - 20 || to.y() < 20 ||
        to.y() > size.y() - 20) {
      if (grip.down) send(QEvent::MouseButtonRelease, grip.at, Qt::NoButton);
      grip.at = QPointF(delta.x() < 0 ? size.x() - 20 : delta.x() > 0 ? 20 : size.x() / 2,
                        delta.y() < 0 ? size.y() - 20 : delta.y() > 0 ? 20 : size.y() / 2);
      send(QEvent::MouseButtonPress, grip.at, Qt::LeftButton);
      grip.down = true;
      to = grip.at + delta;
    }
    send(QEvent::MouseMove, to, Qt::LeftButton);
    grip.at = to;
  }
  void letGo(int i) {
    Grip& grip = m_grips[i];
    if (!grip.down) return;
    MultiInteractionDetector& input = m_scenes[i]->detector();
    QMouseEvent event(QEvent::MouseButtonRelease, grip.at,
                      input.mapTo(m_window.get(), grip.at.toPoint()), input.mapToGlobal(grip.at),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&input, &event);
    grip.down = false;
  }
  bool scenes() const { return !m_scenes.empty(); }

  TileProcessor& processor() { return *m_processor; }
  TilePictures& pictures() { return *m_pictures; }
  TiledLayer& layer(int i = 0) { return *m_layers[i]; }
  int layerCount() const { return int(m_layers.size()); }
  const QSet<TileCode>& arrived() const { return m_arrived; }
  // The pictures as they arrived, encoded.
  PendingTileRef bytes(const TileCode& code) const { return m_bytes.value(code); }

  // Called at the end of every painted frame of any layer.
  std::function<void(int layer, const TiledLayer::FrameStats&)> frameWatch;

  // Runs the loop until `done` holds, asked after every frame and every arrival.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = kLoadLimit) {
    const bool ok =
        runUntil(done, limit, [this](std::function<void()> check) { m_wake = std::move(check); });
    m_wake = nullptr;  // it refers to the finished loop
    return ok;
  }

  // The tiles of the view's level that cover the viewport of layer `i` for `d`.
  QList<TileCode> visibleCodes(const SceneDescriptor& d, int i = 0) {
    const QSize size = m_layers[i]->size();
    const VisibleGrid grid = visibleTiles(d, DCoord{double(size.height()), double(size.width())},
                                          m_processor->sizesPyramide(d));
    QList<TileCode> codes;
    for (const auto& t : grid.tiles) codes << t.code;
    return codes;
  }

  // Sets `d` on every layer (for several layers, each shows its own cell of one big view) and
  // waits until a frame of each is sharp. Answers the time of the last layer's sharp frame.
  std::optional<double> showAndWait(const SceneDescriptor& d,
                                    std::chrono::milliseconds limit = kLoadLimit) {
    std::vector<bool> sharp(m_layers.size(), false);
    int remaining = int(m_layers.size());
    double last = 0;
    frameWatch = [&](int i, const TiledLayer::FrameStats& s) {
      if (!sharp[i] && isSharp(s, d)) {
        sharp[i] = true;
        --remaining;
        last = nowMs();
      }
    };
    for (size_t i = 0; i < m_layers.size(); ++i) setView(int(i), cellDescriptor(d, i));
    const bool ok = until([&] { return remaining == 0; }, limit);
    frameWatch = nullptr;
    if (!ok) return std::nullopt;
    return last;
  }

  // A layer's part of one big view of `d`: same scale and angle, the centre moved to the centre
  // of the layer's cell (turned with the view).
  SceneDescriptor cellDescriptor(const SceneDescriptor& d, size_t i) const {
    if (m_layers.size() == 1) return d;
    const QRect cell(m_layers[i]->mapTo(m_window.get(), QPoint(0, 0)), m_layers[i]->size());
    const double dx = cell.center().x() + 0.5 - kViewWidth / 2.0;
    const double dy = cell.center().y() + 0.5 - kViewHeight / 2.0;
    const double a = d.rotAngle * M_PI / 180;
    // The screen offset back into the unturned image, in image pixels.
    const double ix = (dx * std::cos(a) + dy * std::sin(a)) / d.scale;
    const double iy = (-dx * std::sin(a) + dy * std::cos(a)) / d.scale;
    return d.copyWith(d.pos.x + ix / kSlideWidth, d.pos.y + iy / kSlideHeight);
  }

  static bool isSharp(const TiledLayer::FrameStats& s, const SceneDescriptor& d) {
    const int64_t z = std::max<int64_t>(1, int64_t(1 / levelScaleOf(d)));
    return s.visible > 0 && s.sharp == s.visible && s.z == z;
  }
  static double levelScaleOf(const SceneDescriptor& d) {
    static const SizesPyramide pyramid(kSlideHeight, kSlideWidth);
    return pyramid.bestScale(d.scale);
  }

 private:
  void onFrame(int i, const TiledLayer::FrameStats& stats) {
    if (trace) {
      std::fprintf(stderr,
                   "    %9.1f ms layer %d frame %lld: z %lld, %d/%d sharp, %d stand-ins, "
                   "coverage %.2f, paint %.2f ms, %d decoding\n",
                   nowMs(), i, static_cast<long long>(stats.frame), static_cast<long long>(stats.z),
                   stats.sharp, stats.visible, stats.placeholders, stats.coverage,
                   stats.paintNs / 1e6, m_pictures->inFlight());
    }
    if (frameWatch) frameWatch(i, stats);
    if (m_wake) m_wake();
  }

  // The session, the multi-scene view and the image opened in every scene through the data
  // selector, as a user's clicks would.
  void openScenes(const Library& library, int layers) {
    AuthCredentials credentials;
    credentials.email = QStringLiteral("bench@lab.org");
    credentials.sid = QString::fromStdString(library.sid);
    m_settings = std::make_unique<SettingsFixture>();
    m_config = std::make_unique<ConnectionConfig>(QStringLiteral("localhost"), library.ports);
    m_scope = std::make_unique<SessionScope>(*m_settings->settings, credentials, *m_config, m_river);
    const SessionServices& s = m_scope->services();
    auto* view = new MultiSceneView(
        sceneViewServices(s, *m_processor, *m_pictures, m_river, m_settings->localization.get(),
                          m_settings->settings.get()),
        m_window.get());
    view->setGeometry(0, 0, kViewWidth, kViewHeight);
    m_window->show();
    MultiSceneCubit& scenes = *s.msCubit;
    const SplitType type = layers == 8 ? SplitType::twoByFour : SplitType::single;
    m_river.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(type);
    const auto wait = [](const std::function<bool()>& done) {
      for (int k = 0; k < 600 && !done(); ++k) idle(50ms);
      return done();
    };
    if (!wait([&] { return scenes.loaded() && scenes.loaded()->splitType == type; })) {
      std::fprintf(stderr, "  the layout did not change\n");
      return;
    }
    DataSelectorBloc& selector = *s.dataSelectorBloc;
    selector.add<DsEventSelectDataset>(library.datasetId);
    if (!wait([&] {
          const auto* shown = std::get_if<ImgSelectorLoaded>(&selector.state());
          return shown && shown->selectedId == library.datasetId && !selector.isBusy();
        })) {
      std::fprintf(stderr, "  the dataset did not show\n");
      return;
    }
    for (int i = 0; i < layers; ++i) {
      selector.add<DsEventSelectImage>(library.datasetId, library.imageId, i);
      LoadedSceneView* shown = nullptr;
      if (!wait([&] {
            SingleSceneView* v = view->sceneView(i);
            shown = v ? v->loaded() : nullptr;
            return shown && shown->controller().descriptor().scale > 0;
          })) {
        std::fprintf(stderr, "  scene %d did not open the image\n", i);
        return;
      }
      m_scenes.push_back(shown);
      m_grips.push_back({});
      TiledLayer* layer = &shown->layer();
      QObject::connect(layer, &TiledLayer::framePainted, &m_guard,
                       [this, i](const TiledLayer::FrameStats& stats) { onFrame(i, stats); });
      m_layers.push_back(layer);
    }
  }

  struct Grip {
    bool down = false;
    QPointF at;
  };

  QObject m_guard;
  std::unique_ptr<SettingsFixture> m_settings;
  RiverStreams m_river;
  std::unique_ptr<ConnectionConfig> m_config;
  std::unique_ptr<SessionScope> m_scope;
  std::vector<LoadedSceneView*> m_scenes;
  std::vector<Grip> m_grips;
  std::unique_ptr<TileProcessor> m_processor;
  std::unique_ptr<TilePictures> m_pictures;
  std::unique_ptr<QWidget> m_window;
  std::vector<TiledLayer*> m_layers;
  QSet<TileCode> m_arrived;
  QHash<TileCode, PendingTileRef> m_bytes;
  std::function<void()> m_arrivalWatch;
  std::function<void()> m_wake;

 public:
  // Also wake the loop on every arrival (for waits on pictures rather than frames).
  void wakeOnArrival(bool on) {
    m_arrivalWatch = on ? std::function<void()>([this] {
      if (m_wake) m_wake();
    })
                        : std::function<void()>();
  }
};

// A seeded random location at scale 1 where the 1 600 × 1 000 view (and for a pan, its whole
// path) lies on the image.
DCoord randomLocation(std::mt19937& rng, double travelX = 0) {
  std::uniform_real_distribution<double> x(kViewWidth / 2.0,
                                           kSlideWidth - kViewWidth / 2.0 - travelX);
  std::uniform_real_distribution<double> y(kViewHeight / 2.0, kSlideHeight - kViewHeight / 2.0);
  const double px = x(rng), py = y(rng);
  return DCoord{py / kSlideHeight, px / kSlideWidth};
}

struct JumpFigures {
  std::optional<double> sharpMs, arrivedMs, frames, adjacentMs, adjacentFrames, adjacentArrivedMs;
  // One tile's decoding (median over the view's tiles, one after another on one thread) and its
  // encoded size: what the time from arrival to sharp is made of.
  std::optional<double> decodeMs, tileKb;
};

// Decodes the view's tiles one after another, as the picture cache's decoder does, once the
// measurement is over; answers the median time and encoded size of one tile.
std::pair<std::optional<double>, std::optional<double>> decodeCost(Client& client,
                                                                   const QList<TileCode>& codes) {
  std::vector<double> times, sizes;
  for (const TileCode& code : codes) {
    const PendingTileRef data = client.bytes(code);
    if (!data || !data->hasPicture()) continue;
    const double begin = nowMs();
    const QImage image = TilePictures::decode(data->data().image);
    if (image.isNull()) continue;
    times.push_back(nowMs() - begin);
    sizes.push_back(data->data().image.size() / 1024.0);
  }
  if (times.empty()) return {};
  return {median(times), median(sizes)};
}

// Fits, waits until loaded, then jumps to `target` (scale 1, `angle`); with `adjacent`, then moves
// one view width to the right.
JumpFigures jump(Client& client, const Library& library, DCoord target, double angle,
                 bool adjacent) {
  JumpFigures f;
  if (!client.showAndWait(library.fitted(angle))) {
    std::fprintf(stderr, "  the fitted view did not load\n");
    return f;
  }
  // `move` changes the view to `d`; by default straight to it.
  const auto measure = [&](const SceneDescriptor& d, std::optional<double>& sharpMs,
                           std::optional<double>& frames, std::optional<double>& arrivedMs,
                           std::function<void()> move = {}) {
    const QList<TileCode> codes = client.visibleCodes(d);
    const auto allArrived = [&] {
      return std::all_of(codes.begin(), codes.end(),
                         [&](const TileCode& c) { return client.arrived().contains(c); });
    };
    int count = 0;
    std::optional<double> sharpAt, arrivedAt;
    client.frameWatch = [&](int, const TiledLayer::FrameStats& s) {
      ++count;
      if (!sharpAt && Client::isSharp(s, d)) {
        sharpAt = nowMs();
        frames = count;
      }
    };
    client.wakeOnArrival(true);
    const double start = nowMs();
    if (trace)
      std::fprintf(stderr, "    %9.1f ms setDescriptor %s\n", start, qPrintable(d.toString()));
    if (allArrived()) arrivedAt = start;
    if (move) {
      move();
    } else {
      client.setView(0, d);
    }
    client.until([&] {
      if (!arrivedAt && allArrived()) arrivedAt = nowMs();
      return sharpAt.has_value() && arrivedAt.has_value();
    });
    client.wakeOnArrival(false);
    client.frameWatch = nullptr;
    if (sharpAt) sharpMs = *sharpAt - start;
    if (arrivedAt) arrivedMs = *arrivedAt - start;
  };
  const SceneDescriptor there = library.descriptor(target, 1, angle);
  measure(there, f.sharpMs, f.frames, f.arrivedMs);
  std::tie(f.decodeMs, f.tileKb) = decodeCost(client, client.visibleCodes(there));
  if (adjacent && f.sharpMs) {
    // Let the view settle as a reader would before moving on: the preloads around it finish.
    idle(500ms);
    if (client.scenes()) {
      // A drag of one view width to the left brings the view on the right.
      const double width = client.layer().width();
      const SceneDescriptor next = there.copyWith(there.pos.x + width / kSlideWidth);
      measure(next, f.adjacentMs, f.adjacentFrames, f.adjacentArrivedMs, [&] {
        client.drag(0, QPointF(-(width - 40), 0));
        client.drag(0, QPointF(-40, 0));
        client.letGo(0);
      });
    } else {
      const SceneDescriptor next = there.copyWith(there.pos.x + double(kViewWidth) / kSlideWidth);
      measure(next, f.adjacentMs, f.adjacentFrames, f.adjacentArrivedMs);
    }
  }
  return f;
}

struct PanFigures {
  double fps = 0, ticksPerSecond = 0, meanCoverage = 0, minCoverage = 1, sharpFrames = 0;
  double meanPaintMs = 0;
};

// From a loaded view at `start`, pans right at 1 600 px/s for 10 s, one step per 60-Hz tick.
std::optional<PanFigures> pan(Client& client, const Library& library, DCoord start) {
  const SceneDescriptor from = library.descriptor(start, 1, 0);
  // Several layers go straight to the start: fitted, the outer cells would show nothing.
  if ((client.layerCount() == 1 && !client.showAndWait(library.fitted(0))) ||
      !client.showAndWait(from))
    return std::nullopt;
  idle(300ms);
  PanFigures f;
  int frames = 0, ticks = 0, sharp = 0;
  double coverageSum = 0, paintSum = 0;
  client.frameWatch = [&](int layer, const TiledLayer::FrameStats& s) {
    // Frames are counted in the first layer; coverage over all of them.
    if (layer == 0) ++frames;
    coverageSum += s.coverage;
    paintSum += s.paintNs / 1e6;
    f.minCoverage = std::min(f.minCoverage, s.coverage);
    if (s.sharp == s.visible && s.visible > 0) ++sharp;
  };
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1000 / 60);
  const double begin = nowMs();
  double dragged = 0;
  bool finished = false;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double t = (nowMs() - begin) / 1000;
    if (t >= kPanSeconds) {
      finished = true;
      return;
    }
    ++ticks;
    if (client.scenes()) {
      // Every scene dragged left by what the pan has gone since the last step.
      const double step = kPanSpeed * t - dragged;
      dragged += step;
      for (int i = 0; i < client.layerCount(); ++i) client.drag(i, QPointF(-step, 0));
      return;
    }
    client.layer().setDescriptor(from.copyWith(from.pos.x + kPanSpeed * t / kSlideWidth));
  });
  tick.start();
  QEventLoop loop;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (finished) loop.quit();
  });
  loop.exec();
  tick.stop();
  for (int i = 0; client.scenes() && i < client.layerCount(); ++i) client.letGo(i);
  client.frameWatch = nullptr;
  const double seconds = (nowMs() - begin) / 1000;
  if (frames == 0) return std::nullopt;
  const int layerFrames = frames * client.layerCount();
  f.fps = frames / seconds;
  f.ticksPerSecond = ticks / seconds;
  f.meanCoverage = coverageSum / layerFrames;
  f.sharpFrames = 100.0 * sharp / layerFrames;
  f.meanPaintMs = paintSum / frames;
  return f;
}

// Repaints the loaded view `count` times, each a paint of its own; answers each frame's paint
// time summed over the layers, in ms, and whether every frame was sharp.
std::pair<std::vector<double>, bool> redraw(Client& client, int count) {
  std::vector<double> out;
  bool allSharp = true;
  for (int k = 0; k < count; ++k) {
    double sum = 0;
    for (int i = 0; i < client.layerCount(); ++i) {
      client.layer(i).repaint();
      const auto& s = client.layer(i).lastFrame();
      sum += s.paintNs / 1e6;
      allSharp = allSharp && s.sharp == s.visible && s.visible > 0;
    }
    out.push_back(sum);
  }
  return {out, allSharp};
}

long readStatusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// E, in a child process: random jumps, each waited for until sharp (at most 5 s) and followed by a
// 2-s pan in a random direction, until `seconds` have passed. Prints "peak <kB> <frames> <jumps>".
int tourChild(const Library& library, uint32_t seed, double seconds) {
  // A tour outlives no benchmark that was stopped.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::mt19937 rng(seed);
  Client client(library);
  client.showAndWait(library.fitted(0));
  const double begin = nowMs();
  int jumps = 0;
  int64_t frames = 0;
  std::uniform_real_distribution<double> direction(0, 2 * M_PI);
  std::uniform_int_distribution<int> angleDraw(0, 3);
  while ((nowMs() - begin) / 1000 < seconds) {
    const double angle = angleDraw(rng) == 0 ? 30 : 0;
    const SceneDescriptor d = library.descriptor(randomLocation(rng), 1, angle);
    client.showAndWait(d, 5s);
    ++jumps;
    const double a = direction(rng);
    const double vx = kPanSpeed * std::cos(a) / kSlideWidth,
                 vy = kPanSpeed * std::sin(a) / kSlideHeight;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000 / 60);
    const double panBegin = nowMs();
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      const double t = (nowMs() - panBegin) / 1000;
      if (t >= 2 || (nowMs() - begin) / 1000 >= seconds) {
        loop.quit();
        return;
      }
      const double x = std::clamp(d.pos.x + vx * t, 0.0, 1.0);
      const double y = std::clamp(d.pos.y + vy * t, 0.0, 1.0);
      client.layer().setDescriptor(d.copyWith(x, y));
    });
    tick.start();
    loop.exec();
    frames = client.layer().lastFrame().frame;
  }
  std::printf("peak %ld %lld %d %lld %lld\n", readStatusKb("VmHWM"), static_cast<long long>(frames),
              jumps, static_cast<long long>(client.pictures().budget() >> 20),
              static_cast<long long>(client.pictures().usedBytes() >> 20));
  std::fflush(stdout);
  return 0;
}

// The 1-, 5- and 15-minute load averages of the machine.
std::string loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return "?";
  const QList<QByteArray> words = f.readAll().split(' ');
  return (words.value(0) + ' ' + words.value(1) + ' ' + words.value(2)).toStdString();
}

// The large preview the scene would draw underneath, as the server sends it.
QImage fetchPreview(const ServerHarness& server, const std::string& sid, int imageId) {
  auto stub = server.stub<DatasetContentProvider>(PortRole::Info);
  ImagePreviewRequest request;
  request.set_imageid(imageId);
  request.set_size(PREVIEW_SIZE_L);
  ImageData data;
  auto ctx = ServerHarness::context(sid);
  if (!stub->getImagePreview(ctx.get(), request, &data).ok()) return {};
  return QImage::fromData(QByteArray::fromStdString(data.data()));
}

// One full-resolution tile through the wire: the server can read the slide.
bool slideReadable(const ServerHarness& server, const std::string& sid, int imageId) {
  auto stub = server.stub<tile_service::TileProvider>(PortRole::Image);
  tile_service::TileRequest request;
  request.set_imgid(imageId);
  request.set_z(1);
  request.set_quality(tile_service::HQ);
  tile_service::Tile tile;
  auto ctx = ServerHarness::context(sid);
  return stub->getTile(ctx.get(), request, &tile).ok() && !tile.error() && !tile.data().empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("GRPC_VERBOSITY")) qputenv("GRPC_VERBOSITY", "NONE");
  if (qEnvironmentVariableIsEmpty("KESTROVA_ASSETS_DIR")) {
    qputenv("KESTROVA_ASSETS_DIR", KESTROVA_BENCH_ASSETS_DIR);
  }
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  monotonic().start();
  QCommandLineParser parser;
  parser.setApplicationDescription("The slide viewer against a real kestrova-server");
  parser.addHelpOption();
  parser.addOption({"runs", "Runs per case (fresh client each).", "n", "10"});
  parser.addOption({"cases", "Cases to run, of A,B,C,D,E.", "list", "A,B,C,D,E"});
  parser.addOption({"trace", "Print every painted frame and every arrived tile."});
  parser.addOption({"scenes", "Through the scene path: session, scene views, input events."});
  parser.addOption({"tour-seconds", "Length of one memory tour (case E).", "s", "300"});
  parser.addOption(
      {"slide", "The benchmark slide (scripts/make-bench-slide).", "file", KESTROVA_BENCH_SLIDE});
  // A memory tour in a process of its own; set by this program for its children.
  parser.addOption({"tour-child", "", "seed"});
  parser.addOption({"image-port", "", "port"});
  parser.addOption({"dataset", "", "id"});
  parser.addOption({"image", "", "id"});
  parser.addOption({"preview", "", "file"});
  parser.process(app);
  const int runs = std::max(1, parser.value("runs").toInt());
  const double tourSeconds = std::max(1.0, parser.value("tour-seconds").toDouble());
  const QStringList cases = parser.value("cases").toUpper().split(',', Qt::SkipEmptyParts);
  const QString slide = QFileInfo(parser.value("slide")).absoluteFilePath();
  trace = parser.isSet("trace");
  scenesMode = parser.isSet("scenes");

  if (parser.isSet("tour-child")) {
    // The parent's server: the image port and the session are all a tour needs.
    Library library;
    library.imagePort = parser.value("image-port").toInt();
    library.sid = qEnvironmentVariable("KESTROVA_BENCH_SID").toStdString();
    library.datasetId = parser.value("dataset").toInt();
    library.imageId = parser.value("image").toInt();
    library.preview = QImage(parser.value("preview"));
    return tourChild(library, parser.value("tour-child").toUInt(), tourSeconds);
  }

  if (!QFileInfo::exists(slide)) {
    std::fprintf(stderr, "no benchmark slide at %s; run scripts/make-bench-slide\n",
                 qPrintable(slide));
    return 1;
  }
  const QString cacheBudget = QStringLiteral("256M");
  ServerHarness server(
      ServerHarness::Options{std::chrono::hours(12), {"--cache-budget", cacheBudget}});
  if (!server.start()) return 1;
  const auto user = server.createUser(0);
  Library library;
  library.ports = server.servicePorts();
  library.imagePort = server.port(PortRole::Image);
  library.sid = server.loginSid(user);
  if (library.sid.empty()) return 1;
  const ContentBuilder content(server);
  library.datasetId = content.dataset(QStringLiteral("Viewer benchmark"));
  content.favourite(content.userId(user.email), library.datasetId);
  library.imageId = content.slideImage(library.datasetId, QStringLiteral("big"), slide,
                                       int(kSlideWidth), int(kSlideHeight));
  if (!slideReadable(server, library.sid, library.imageId)) {
    std::fprintf(stderr, "the server cannot read %s\n", qPrintable(slide));
    return 1;
  }
  library.preview = fetchPreview(server, library.sid, library.imageId);
  std::fprintf(stderr, "server on port %d, slide %s, preview %dx%d\n", server.port(PortRole::Image),
               qPrintable(slide), library.preview.width(), library.preview.height());

  const auto restart = [&] {
    server.stop();
    return server.start();
  };
  const double benchStart = nowMs();
  std::printf(
      "Viewer benchmark%s: %d runs per case, view %d x %d, dpr 1, HQ; %d cores; server "
      "encoded-tile cache %s\n",
      scenesMode ? " through the scene views and their input" : "", runs, kViewWidth,
      kViewHeight, QThread::idealThreadCount(), qPrintable(cacheBudget));
  std::printf(
      "cold = the server restarted just before (empty tile cache); warm = the same regions "
      "again with a fresh client\n");
  std::printf("load average at the start %s (other work on this machine shows in the figures)\n",
              loadAverage().c_str());

  // A and B.
  if (cases.contains("A") || cases.contains("B")) {
    Table a{"A jump to a random location at scale 1 (from a loaded fitted view)", {}};
    Table b{"B adjacent view (one view width right of A's loaded view)", {}};
    for (const double angle : {0.0, 30.0}) {
      std::mt19937 rng(kSeed + uint32_t(angle));
      for (int run = 0; run < runs; ++run) {
        const DCoord target = randomLocation(rng);
        const bool withAdjacent = angle == 0 && cases.contains("B");
        if (!restart()) return 1;
        for (const bool cold : {true, false}) {
          Client client(library);
          if (!client.ready()) return 1;
          const JumpFigures f = jump(client, library, target, angle, withAdjacent);
          const std::string suffix = angle == 0 ? "" : ", turned 30 deg";
          a.add(cold, "setDescriptor -> sharp frame" + suffix, "ms", f.sharpMs);
          a.add(cold, "setDescriptor -> all visible pictures in" + suffix, "ms", f.arrivedMs);
          a.add(cold, "frames until sharp" + suffix, "frames", f.frames);
          a.add(cold, "decoding one visible tile (afterwards)" + suffix, "ms", f.decodeMs);
          a.add(cold, "encoded size of one visible tile" + suffix, "KiB", f.tileKb);
          if (withAdjacent) {
            b.add(cold, "move -> sharp frame", "ms", f.adjacentMs);
            b.add(cold, "move -> all visible pictures in", "ms", f.adjacentArrivedMs);
            b.add(cold, "frames until sharp (target 1)", "frames", f.adjacentFrames);
          }
          std::fprintf(stderr, "A%s run %d %s: sharp %.0f ms (arrived %.0f ms, %g frames)",
                       angle == 0 ? "" : " 30 deg", run + 1, cold ? "cold" : "warm",
                       f.sharpMs.value_or(-1), f.arrivedMs.value_or(-1), f.frames.value_or(-1));
          if (withAdjacent) {
            std::fprintf(stderr, "; B sharp %.0f ms in %g frames", f.adjacentMs.value_or(-1),
                         f.adjacentFrames.value_or(-1));
          }
          std::fprintf(stderr, "\n");
        }
      }
    }
    if (cases.contains("A")) a.print();
    if (cases.contains("B")) b.print();
  }

  if (cases.contains("C")) {
    Table c{"C pan right at 1 600 px/s for 10 s, scale 1, one step per 60-Hz tick", {}};
    std::mt19937 rng(kSeed + 100);
    for (int run = 0; run < runs; ++run) {
      const DCoord start = randomLocation(rng, kPanSpeed * kPanSeconds);
      if (!restart()) return 1;
      for (const bool cold : {true, false}) {
       for (const int layers : scenesMode ? std::vector<int>{1, 8} : std::vector<int>{1}) {
        Client client(library, layers);
        if (!client.ready()) return 1;
        const auto f = pan(client, library, start);
        const std::string of = layers == 1 ? "" : ", eight scenes together";
        c.add(cold, "painted frames per second" + of, "fps",
              f ? std::optional(f->fps) : std::nullopt);
        c.add(cold, "steps per second (timer)" + of, "/s",
              f ? std::optional(f->ticksPerSecond) : std::nullopt);
        c.add(cold, "mean sharp coverage of the frames" + of, "%",
              f ? std::optional(100 * f->meanCoverage) : std::nullopt);
        c.add(cold, "smallest sharp coverage of a frame" + of, "%",
              f ? std::optional(100 * f->minCoverage) : std::nullopt);
        c.add(cold, "frames with every tile sharp" + of, "%",
              f ? std::optional(f->sharpFrames) : std::nullopt);
        c.add(cold, "mean paint time of a frame" + of, "ms",
              f ? std::optional(f->meanPaintMs) : std::nullopt);
        if (f) {
          std::fprintf(stderr, "C run %d %s%s: %.1f fps, coverage mean %.1f%% min %.1f%%\n",
                       run + 1, cold ? "cold" : "warm", of.c_str(), f->fps, 100 * f->meanCoverage,
                       100 * f->minCoverage);
        }
       }
      }
    }
    c.print();
  }

  if (cases.contains("D")) {
    Table d{
        "D redraw of a loaded, cache-hot view: paint time of a frame summed over the layers, "
        "median of 30 repaints per client (the server plays no part)",
        {}};
    std::mt19937 rng(kSeed + 200);
    for (int run = 0; run < runs; ++run) {
      const DCoord target = randomLocation(rng);
      if (!restart()) return 1;
      for (const bool cold : {true, false}) {
        for (const double angle : {0.0, 30.0}) {
          for (const int layers : {1, 8}) {
            Client client(library, layers);
            if (!client.ready()) return 1;
            const std::string name = (layers == 1 ? std::string("one 1600 x 1000 layer")
                                                  : std::string("eight 400 x 500 layers")) +
                                     (angle == 0 ? "" : ", turned 30 deg");
            std::optional<double> p50;
            // Eight layers go straight to the location: fitted, the outer cells would show nothing.
            if ((layers > 1 || client.showAndWait(library.fitted(angle))) &&
                client.showAndWait(library.descriptor(target, 1, angle))) {
              // The paint alone: the fetching and decoding around a resting view finish first.
              for (int k = 0; k < 40 && (k < 2 || client.pictures().inFlight() > 0); ++k) {
                idle(250ms);
              }
              auto [times, sharp] = redraw(client, 30);
              if (sharp) p50 = median(times);
            }
            d.add(cold, name, "ms", p50);
          }
        }
      }
      std::fprintf(stderr, "D run %d done\n", run + 1);
    }
    d.print();
  }

  if (cases.contains("E") && !scenesMode) {
    Table e{"E memory: peak resident memory of a client process over a tour of " +
                std::to_string(int(tourSeconds)) + " s",
            {}};
    QTemporaryDir scratch;
    const QString previewFile = scratch.filePath(QStringLiteral("preview.png"));
    library.preview.save(previewFile);
    for (int run = 0; run < runs; ++run) {
      if (!restart()) return 1;
      for (const bool cold : {true, false}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTROVA_BENCH_SID"), QString::fromStdString(library.sid));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--tour-child"), QString::number(kSeed + 300 + run),
                     QStringLiteral("--tour-seconds"), QString::number(tourSeconds),
                     QStringLiteral("--image-port"), QString::number(server.port(PortRole::Image)),
                     QStringLiteral("--dataset"), QString::number(library.datasetId),
                     QStringLiteral("--image"), QString::number(library.imageId),
                     QStringLiteral("--preview"), previewFile});
        child.waitForFinished(int(tourSeconds * 1000) + 120'000);
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        std::optional<double> peak;
        if (words.value(0) == "peak") peak = words.value(1).toDouble() / 1024;
        e.add(cold, "peak resident memory (VmHWM)", "MiB", peak);
        e.add(cold, "decoded pictures held at the end", "MiB",
              peak ? std::optional(words.value(5).toDouble()) : std::nullopt);
        std::fprintf(stderr, "E run %d %s: peak %.0f MiB, %s frames, %s jumps\n", run + 1,
                     cold ? "cold" : "warm", peak.value_or(-1), words.value(2).constData(),
                     words.value(3).constData());
      }
    }
    e.print();
    std::printf(
        "budgets: decoded pictures %lld MiB (RGB32, 1 MiB a full tile); encoded tiles "
        "2000 entries (the processor's cache); the server's encoded cache is in its own "
        "process\n",
        static_cast<long long>(TilePictures::kDecodedTileBudget >> 20));
  }

  std::printf("\none full run took %.0f s; load average %s\n", (nowMs() - benchStart) / 1000,
              loadAverage().c_str());
  return 0;
}
