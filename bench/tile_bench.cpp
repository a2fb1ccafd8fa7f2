// getTile throughput and latency against the real kestrova-server, from this separate process.
//
// Sources: a 120 000 × 90 000 procedural slide (a block of full-resolution tiles), and every tile
// of the CMU sample as a single-level SVS and as a pyramidal TIFF.
// Each scenario (slide source × number of channels) runs several times on a freshly started server:
// a cold pass asks for every tile of its list once (read, resample, encode), then a cached pass
// asks for the same tiles again (served from the encoded-tile cache). Figures are medians over the
// runs.

#include "bench_stats.h"
#include "server_harness.h"

#include "tile_service.grpc.pb.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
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

std::vector<std::shared_ptr<grpc::Channel>> connect(const ServerHarness& server, int count) {
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  for (int i = 0; i < count; ++i) {
    auto channel = server.channel(PortRole::Image);  // each on a connection of its own
    channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10));
    channels.push_back(channel);
  }
  return channels;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("getTile benchmark against a real kestrova-server");
  parser.addHelpOption();
  parser.addOption({"runs", "Runs per scenario (fresh server each).", "n", "5"});
  parser.addOption({"tiles", "Procedural tiles per pass.", "n", "160"});
  parser.process(app);
  const int runs = std::max(1, parser.value("runs").toInt());
  const int proceduralCount = std::max(1, parser.value("tiles").toInt());

  const QByteArray dataEnv = qgetenv("KESTROVA_SLIDE_DATA");
  const std::string data = dataEnv.isEmpty() ? KESTROVA_SLIDE_DATA : dataEnv.toStdString();

  ServerHarness server(ServerHarness::Options{std::chrono::hours(12), {"--cache-budget", "1G"}});
  if (!server.start()) return 1;
  server.sql("INSERT INTO datasets (id, name, created_at) VALUES (1, 'bench', 0)");
  server.sql(
      "INSERT INTO images (id, dataset_id, name, source_kind, path, seed, width, height, "
      "created_at) VALUES "
      "(1, 1, 'procedural', 'procedural', NULL, 4242, 120000, 90000, 0), "
      "(2, 1, 'svs', 'openslide', " +
      quoted(data + "/CMU-1-Small-Region.svs") +
      ", NULL, 2220, 2967, 0), "
      "(3, 1, 'tiff', 'openslide', " +
      quoted(data + "/CMU-1-Small-Region.generic-512.tif") + ", NULL, 2220, 2967, 0)");
  const std::string sid = server.loginSid(server.createUser(kestrova::server::kExpert));
  if (sid.empty()) return 1;

  // Procedural: full-resolution tiles of a block in the middle of the tissue, as a viewer pans.
  std::vector<TileRef> procedural;
  for (int i = 0; static_cast<int>(procedural.size()) < proceduralCount; ++i) {
    procedural.push_back({1, 1, 85 + i / 16, 110 + i % 16});
  }
  // OpenSlide: every tile of every level of the sample, from the single-level SVS (coarse levels
  // resampled from full resolution) and from the pyramidal TIFF (read from its own levels).
  const std::vector<TileRef> svs = allTiles(2, 2967, 2220);
  const std::vector<TileRef> tiff = allTiles(3, 2967, 2220);

  struct Scenario {
    const char* source;
    const std::vector<TileRef>* tiles;
    int channels;
    Figures cold, cached;
  };
  std::vector<Scenario> scenarios{{"procedural", &procedural, 1, {}, {}},
                                  {"procedural", &procedural, 4, {}, {}},
                                  {"svs", &svs, 1, {}, {}},
                                  {"svs", &svs, 4, {}, {}},
                                  {"tiff", &tiff, 1, {}, {}},
                                  {"tiff", &tiff, 4, {}, {}}};

  for (int run = 0; run < runs; ++run) {
    for (auto& s : scenarios) {
      server.stop();  // an empty tile cache and nothing of the slides opened
      if (!server.start()) return 1;
      const auto channels = connect(server, s.channels);
      s.cold.add(runPass(channels, sid, *s.tiles));
      s.cached.add(runPass(channels, sid, *s.tiles));
      std::fprintf(stderr, "run %d/%d %s ×%d done\n", run + 1, runs, s.source, s.channels);
    }
  }

  std::printf("\ngetTile, HQ, %d runs per scenario (medians); %u cores on this machine\n", runs,
              std::thread::hardware_concurrency());
  std::printf("%-11s %-4s %-7s %6s %10s %9s %9s %9s\n", "source", "ch", "pass", "tiles", "tiles/s",
              "p50 ms", "p99 ms", "failures");
  for (const auto& s : scenarios) {
    for (auto [name, f] : {std::pair{"cold", &s.cold}, std::pair{"cached", &s.cached}}) {
      std::printf("%-11s %-4d %-7s %6zu %10.1f %9.2f %9.2f %9d\n", s.source, s.channels, name,
                  s.tiles->size(), median(f->rate), median(f->p50), median(f->p99), f->failures);
    }
  }
  std::printf("\nratios (tiles/s)\n");
  for (const auto& s : scenarios) {
    std::printf("%-11s ×%d  cached / cold: %.1f\n", s.source, s.channels,
                median(s.cached.rate) / median(s.cold.rate));
  }
  for (size_t i = 0; i + 1 < scenarios.size(); i += 2) {
    std::printf("%-11s 4 / 1 channels: cold %.2f, cached %.2f\n", scenarios[i].source,
                median(scenarios[i + 1].cold.rate) / median(scenarios[i].cold.rate),
                median(scenarios[i + 1].cached.rate) / median(scenarios[i].cached.rate));
  }
  int failures = 0;
  for (const auto& s : scenarios) failures += s.cold.failures + s.cached.failures;
  return failures == 0 ? 0 : 2;
}
