// getTile throughput and latency against the real kestrova-server, from this separate process.
//
// Sources: a 120 000 × 90 000 procedural slide (a block of full-resolution tiles), every tile of
// the CMU sample as a single-level SVS and as a pyramidal TIFF, and a block of full-resolution
// tiles of the viewer benchmark's big pyramidal TIFF (scripts/make-bench-slide; skipped when
// missing).
// Two servers side by side: "plain" makes every tile from the pixels and keeps it in memory only
// (--no-pass-through, no tile store), as every tile was served before; "stored" passes TIFF tiles
// through and keeps what it makes in its tile store. Each scenario (source × channels) runs
// several times: a cold pass on a freshly started server (the stored one with an empty store)
// asks for every tile of its list once, a cached pass asks again (memory), and for the stored
// server a pass after a restart (from the store or the file). Figures are medians over the runs.
//
// Jump: the 12–20 tiles of a 1 600 × 1 000 view at a random place of the big TIFF, fetched over 4
// channels at once (as the viewer's workers do), timed until the last arrives: on the plain
// server that never saw the region, on a restarted stored server after `warm` (never saw the
// region either), and again on that server (memory, the warm-server figure).

#include "bench_stats.h"
#include "server_harness.h"

#include "tile_service.grpc.pb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using kestrova::testing::PortRole;
using kestrova::testing::ServerHarness;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median;
using bench::percentile;

struct TileRef {
  int image, z, y, x;
};

struct PassResult {
  double tilesPerSecond = 0;
  double p50 = 0;  // ms
  double p99 = 0;  // ms
  int failures = 0;
};

struct Figures {
  std::vector<double> rate, p50, p99;
  int failures = 0;
  void add(const PassResult& r) {
    rate.push_back(r.tilesPerSecond);
    p50.push_back(r.p50);
    p99.push_back(r.p99);
    failures += r.failures;
  }
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Every tile of the client's pyramid of a height × width image (same rule as the server).
std::vector<TileRef> allTiles(int image, int64_t height, int64_t width) {
  std::vector<TileRef> out;
  int64_t h = height, w = width;
  for (int z = 1;; z *= 2) {
    for (int y = 0; y < (h + 511) / 512; ++y) {
      for (int x = 0; x < (w + 511) / 512; ++x) out.push_back({image, z, y, x});
    }
    if (std::max(h, w) <= 512) break;
    h = std::llround(double(height) / (z * 2));
    w = std::llround(double(width) / (z * 2));
  }
  return out;
}

// Asks for every tile once, spread round-robin over `channels` connections, each with its own
// thread issuing one call at a time.
PassResult runPass(const std::vector<std::shared_ptr<grpc::Channel>>& channels,
                   const std::string& sid, const std::vector<TileRef>& tiles) {
  const size_t n = channels.size();
  std::vector<std::vector<double>> latencies(n);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (size_t c = 0; c < n; ++c) {
    threads.emplace_back([&, c] {
      auto stub = tile_service::TileProvider::NewStub(channels[c]);
      for (size_t i = c; i < tiles.size(); i += n) {
        tile_service::TileRequest request;
        request.set_imgid(tiles[i].image);
        request.set_z(tiles[i].z);
        request.set_y(tiles[i].y);
        request.set_x(tiles[i].x);
        request.set_quality(tile_service::HQ);
        tile_service::Tile tile;
        auto ctx = ServerHarness::context(sid);
        const auto begin = Clock::now();
        const auto status = stub->getTile(ctx.get(), request, &tile);
        const auto end = Clock::now();
        if (!status.ok() || tile.error() || tile.data().empty()) ++failures;
        latencies[c].push_back(std::chrono::duration<double, std::milli>(end - begin).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  return {double(tiles.size()) / seconds, percentile(all, 0.5), percentile(all, 0.99),
          failures.load()};
}

// The tiles of a view of viewWidth × viewHeight level pixels at (x0, y0) of level z.
std::vector<TileRef> viewTiles(int image, int z, int64_t x0, int64_t y0, int viewWidth,
                               int viewHeight) {
  std::vector<TileRef> out;
  for (int64_t y = y0 / 512; y <= (y0 + viewHeight - 1) / 512; ++y) {
    for (int64_t x = x0 / 512; x <= (x0 + viewWidth - 1) / 512; ++x)
      out.push_back({image, z, int(y), int(x)});
  }
  return out;
}

std::vector<std::shared_ptr<grpc::Channel>> connect(const ServerHarness& server, int count) {
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  for (int i = 0; i < count; ++i) {
    auto channel = server.channel(PortRole::Image);  // each on a connection of its own
    channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10));
    channels.push_back(channel);
  }
  return channels;
}

struct Setup {
  std::string sid;
  int datasetOfBig = 0;
};

// Fills a fresh server's database with the benchmark's images and a user; answers the session.
std::optional<Setup> prepare(ServerHarness& server, const std::string& data,
                             const std::string& big) {
  if (!server.start()) return std::nullopt;
  server.sql("INSERT INTO datasets (id, name, created_at) VALUES (1, 'bench', 0), (2, 'big', 0)");
  server.sql(
      "INSERT INTO images (id, dataset_id, name, source_kind, path, seed, width, height, "
      "created_at) VALUES "
      "(1, 1, 'procedural', 'procedural', NULL, 4242, 120000, 90000, 0), "
      "(2, 1, 'svs', 'openslide', " +
      quoted(data + "/CMU-1-Small-Region.svs") +
      ", NULL, 2220, 2967, 0), "
      "(3, 1, 'tiff', 'openslide', " +
      quoted(data + "/CMU-1-Small-Region.generic-512.tif") + ", NULL, 2220, 2967, 0)");
  if (!big.empty()) {
    server.sql(
        "INSERT INTO images (id, dataset_id, name, source_kind, path, seed, width, height, "
        "created_at) VALUES (4, 2, 'big', 'openslide', " +
        quoted(big) + ", NULL, 17760, 23736, 0)");
  }
  Setup setup;
  setup.sid = server.loginSid(server.createUser(kestrova::server::kExpert));
  if (setup.sid.empty()) return std::nullopt;
  return setup;
}

// Stops the server and empties its tile store (the default one, beside the database).
void forgetStore(ServerHarness& server) {
  server.stop();
  std::error_code ec;
  std::filesystem::remove_all(
      (QFileInfo(server.databasePath()).dir().filePath("tile-store")).toStdString(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("getTile benchmark against a real kestrova-server");
  parser.addHelpOption();
  parser.addOption({"runs", "Runs per scenario (fresh server each).", "n", "3"});
  parser.addOption({"tiles", "Procedural and big-slide tiles per pass.", "n", "160"});
  parser.addOption({"jumps", "Jumps per run.", "n", "10"});
  parser.addOption({"cases", "Which parts: tiles, jumps (default both).", "list", "tiles,jumps"});
  parser.addOption(
      {"slide", "The big pyramidal TIFF (17 760 × 23 736).", "file", KESTROVA_BENCH_SLIDE});
  parser.process(app);
  const int runs = std::max(1, parser.value("runs").toInt());
  const int blockCount = std::max(1, parser.value("tiles").toInt());
  const QStringList cases = parser.value("cases").split(',');
  const int jumps = cases.contains("jumps") ? std::max(0, parser.value("jumps").toInt()) : 0;
  std::string big = parser.value("slide").toStdString();
  if (!std::filesystem::is_regular_file(big)) {
    std::fprintf(stderr, "no big slide at %s (scripts/make-bench-slide): its cases are skipped\n",
                 big.c_str());
    big.clear();
  }

  const QByteArray dataEnv = qgetenv("KESTROVA_SLIDE_DATA");
  const std::string data = dataEnv.isEmpty() ? KESTROVA_SLIDE_DATA : dataEnv.toStdString();

  ServerHarness plain(ServerHarness::Options{
      std::chrono::hours(12),
      {"--cache-budget", "1G", "--tile-store-budget", "0", "--no-pass-through"}});
  ServerHarness stored(ServerHarness::Options{std::chrono::hours(12), {"--cache-budget", "1G"}});
  const auto plainSetup = prepare(plain, data, big);
  const auto storedSetup = prepare(stored, data, big);
  if (!plainSetup || !storedSetup) return 1;

  // Full-resolution tiles of a block in the middle, as a viewer pans.
  auto block = [&](int image, int row0, int col0) {
    std::vector<TileRef> out;
    for (int i = 0; static_cast<int>(out.size()) < blockCount; ++i)
      out.push_back({image, 1, row0 + i / 16, col0 + i % 16});
    return out;
  };
  const std::vector<TileRef> procedural = block(1, 85, 110);
  // OpenSlide: every tile of every level of the sample, from the single-level SVS (coarse levels
  // resampled from full resolution) and from the pyramidal TIFF (read from its own levels).
  const std::vector<TileRef> svs = allTiles(2, 2967, 2220);
  const std::vector<TileRef> tiff = allTiles(3, 2967, 2220);
  // The big TIFF: a block of full tiles (35 × 47 at full resolution).
  const std::vector<TileRef> bigBlock = block(4, 18, 10);

  struct Scenario {
    const char* source;
    const std::vector<TileRef>* tiles;
    int channels;
    Figures plainCold, plainCached, storedCold, storedCached, storedRestart;
  };
  std::vector<Scenario> scenarios;
  for (int channels : {1, 4}) {
    if (!cases.contains("tiles")) break;
    scenarios.push_back({"procedural", &procedural, channels, {}, {}, {}, {}, {}});
    scenarios.push_back({"svs", &svs, channels, {}, {}, {}, {}, {}});
    scenarios.push_back({"tiff", &tiff, channels, {}, {}, {}, {}, {}});
    if (!big.empty()) scenarios.push_back({"big tiff", &bigBlock, channels, {}, {}, {}, {}, {}});
  }

  for (int run = 0; run < runs; ++run) {
    for (auto& s : scenarios) {
      plain.stop();  // an empty tile cache and nothing of the slides opened
      if (!plain.start()) return 1;
      auto channels = connect(plain, s.channels);
      s.plainCold.add(runPass(channels, plainSetup->sid, *s.tiles));
      s.plainCached.add(runPass(channels, plainSetup->sid, *s.tiles));
      plain.stop();

      forgetStore(stored);
      if (!stored.start()) return 1;
      channels = connect(stored, s.channels);
      s.storedCold.add(runPass(channels, storedSetup->sid, *s.tiles));
      s.storedCached.add(runPass(channels, storedSetup->sid, *s.tiles));
      stored.stop();  // writes what is queued before it ends
      if (!stored.start()) return 1;
      channels = connect(stored, s.channels);
      s.storedRestart.add(runPass(channels, storedSetup->sid, *s.tiles));
      stored.stop();
      std::fprintf(stderr, "run %d/%d %s ×%d done\n", run + 1, runs, s.source, s.channels);
    }
  }

  // Jumps over the big TIFF, at full resolution and two coarser levels.
  std::vector<double> jumpPlainMs, jumpWarmedMs, jumpHotMs;
  int warmFailures = 0;
  double warmSeconds = 0;
  if (!big.empty() && jumps > 0) {
    forgetStore(stored);
    const auto warmStart = Clock::now();
    const auto warm = stored.runCommand({"warm", "--dataset", "big"});
    warmSeconds = std::chrono::duration<double>(Clock::now() - warmStart).count();
    if (warm.exitCode != 0) {
      std::fprintf(stderr, "warm failed: %s\n", warm.err.toLocal8Bit().constData());
      ++warmFailures;
    }
    std::mt19937 rng(20261215);
    for (int run = 0; run < runs; ++run) {
      plain.stop();
      stored.stop();
      if (!plain.start() || !stored.start()) return 1;
      const auto plainChannels = connect(plain, 4);
      const auto storedChannels = connect(stored, 4);
      for (int j = 0; j < jumps; ++j) {
        const int z = std::array{1, 2, 4}[j % 3];
        const int64_t levelWidth = std::llround(17760.0 / z),
                      levelHeight = std::llround(23736.0 / z);
        std::uniform_int_distribution<int64_t> xs(0, levelWidth - 1600), ys(0, levelHeight - 1000);
        const auto view = viewTiles(4, z, xs(rng), ys(rng), 1600, 1000);
        // The pass's duration is the jump: all tiles at once over 4 channels. Each after the same
        // pause (a person looks before jumping again), so no jump finds its connections busier or
        // idler than another's.
        auto jumpMs = [&](const auto& channels, const std::string& sid) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          const auto r = runPass(channels, sid, view);
          return std::pair{1000.0 * double(view.size()) / r.tilesPerSecond, r.failures};
        };
        const auto [plainMs, plainFailed] = jumpMs(plainChannels, plainSetup->sid);
        const auto [warmedMs, warmedFailed] = jumpMs(storedChannels, storedSetup->sid);
        const auto [hotMs, hotFailed] = jumpMs(storedChannels, storedSetup->sid);
        jumpPlainMs.push_back(plainMs);
        jumpWarmedMs.push_back(warmedMs);
        jumpHotMs.push_back(hotMs);
        warmFailures += plainFailed + warmedFailed + hotFailed;
      }
      std::fprintf(stderr, "jumps run %d/%d done\n", run + 1, runs);
    }
  }

  std::printf("\ngetTile, HQ, %d runs per scenario (medians); %u cores on this machine\n", runs,
              std::thread::hardware_concurrency());
  std::printf("%-11s %-3s %-7s %-8s %6s %9s %8s %8s %8s\n", "source", "ch", "server", "pass",
              "tiles", "tiles/s", "p50 ms", "p99 ms", "failures");
  int failures = warmFailures;
  for (const auto& s : scenarios) {
    for (auto [server, pass, f] :
         {std::tuple{"plain", "cold", &s.plainCold}, std::tuple{"plain", "cached", &s.plainCached},
          std::tuple{"stored", "cold", &s.storedCold},
          std::tuple{"stored", "cached", &s.storedCached},
          std::tuple{"stored", "restart", &s.storedRestart}}) {
      std::printf("%-11s %-3d %-7s %-8s %6zu %9.1f %8.2f %8.2f %8d\n", s.source, s.channels, server,
                  pass, s.tiles->size(), median(f->rate), median(f->p50), median(f->p99),
                  f->failures);
      failures += f->failures;
    }
  }
  std::printf("\nratios to the plain server's cold pass (tiles/s)\n");
  std::printf("%-11s %-3s %12s %15s %14s\n", "source", "ch", "stored cold", "stored restart",
              "plain cached");
  for (const auto& s : scenarios) {
    const double base = median(s.plainCold.rate);
    std::printf("%-11s %-3d %12.1f %15.1f %14.1f\n", s.source, s.channels,
                median(s.storedCold.rate) / base, median(s.storedRestart.rate) / base,
                median(s.plainCached.rate) / base);
  }
  if (!jumpHotMs.empty()) {
    std::printf(
        "\njump: the 12–20 tiles of a 1 600 × 1 000 view of the big TIFF (z 1, 2, 4), 4 channels, "
        "%zu jumps\n",
        jumpHotMs.size());
    std::printf("warm of the big TIFF: %.1f s\n", warmSeconds);
    std::printf("%-44s %8s %8s %8s\n", "server", "p50 ms", "p95 ms", "× warm");
    const double hot = median(jumpHotMs);
    for (auto [name, v] : {std::pair{"plain, region never seen", &jumpPlainMs},
                           std::pair{"warmed and restarted, region never seen", &jumpWarmedMs},
                           std::pair{"warm (the same region again)", &jumpHotMs}}) {
      std::printf("%-44s %8.1f %8.1f %8.2f\n", name, median(*v), percentile(*v, 0.95),
                  median(*v) / hot);
    }
  }
  return failures == 0 ? 0 : 2;
}
