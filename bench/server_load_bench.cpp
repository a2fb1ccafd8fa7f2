// kestrova-server under load, from this separate compiled client on 127.0.0.1.
//
// 1. Mixed load: N clients (8, 32, 128, 512 by default), each on connections of its own, call
//    in a closed loop for --seconds: tiles (half of the calls, of 8 slides), image lists,
//    attributes, dataset descriptions, single previews and field writes. Reported: requests per
//    second, p50 / p99 latency, errors by status, and the server's peak threads, peak resident
//    memory and open files. Afterwards every acknowledged write is read back.
// 2. Stalled readers: 4 000 preview streams that are never read, 32 per connection. Reported: how
//    they were answered, the server's peak threads and memory, and whether, once the stall limit
//    has ended them, the server serves again with its memory back within 2× of idle.
// 3. File limit: the server's open-file limit lowered to 1 024 (soft and hard, so it cannot raise
//    it), then 300 clients of mixed load. Reported as 1, plus whether the server is still alive
//    and serving and its memory afterwards.
// 4. Idle connections: at the same limit, 200 clients connect, then idle connections take the
//    server's remaining files; the 200 clients' calls must still be answered (no hang until the
//    deadline).

#include "bench_stats.h"
#include "content_builder.h"
#include "server_harness.h"

#include "control_service.grpc.pb.h"
#include "info_service.grpc.pb.h"
#include "tile_service.grpc.pb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using kestrova::testing::ContentBuilder;
using kestrova::testing::PortRole;
using kestrova::testing::ServerHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::percentile;

const char* codeName(int code) {
  static const char* names[] = {"OK",
                                "CANCELLED",
                                "UNKNOWN",
                                "INVALID_ARGUMENT",
                                "DEADLINE_EXCEEDED",
                                "NOT_FOUND",
                                "ALREADY_EXISTS",
                                "PERMISSION_DENIED",
                                "RESOURCE_EXHAUSTED",
                                "FAILED_PRECONDITION",
                                "ABORTED",
                                "OUT_OF_RANGE",
                                "UNIMPLEMENTED",
                                "INTERNAL",
                                "UNAVAILABLE",
                                "DATA_LOSS",
                                "UNAUTHENTICATED"};
  return code >= 0 && code <= 16 ? names[code] : "?";
}

// The server process as /proc shows it, sampled while a scenario runs.
class ProcessWatch {
 public:
  explicit ProcessWatch(qint64 pid) : m_pid(pid) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        sample();
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~ProcessWatch() { stop(); }
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  int peakThreads() const { return m_threads; }
  long peakRssKb() const { return m_rss; }
  int peakFiles() const { return m_files; }

  static long field(qint64 pid, const char* name) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const auto& line : f.readAll().split('\n')) {
      if (line.startsWith(name)) return line.mid(qstrlen(name)).trimmed().split(' ').at(0).toLong();
    }
    return -1;
  }
  static long rssKb(qint64 pid) { return field(pid, "VmRSS:"); }
  static int threads(qint64 pid) { return static_cast<int>(field(pid, "Threads:")); }
  static int files(qint64 pid) {
    return static_cast<int>(
        QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size());
  }

 private:
  void sample() {
    m_threads = std::max(m_threads.load(), threads(m_pid));
    m_rss = std::max(m_rss.load(), rssKb(m_pid));
    m_files = std::max(m_files.load(), files(m_pid));
  }
  qint64 m_pid;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_threads{0};
  std::atomic<long> m_rss{0};
  std::atomic<int> m_files{0};
  std::thread m_thread;
};

struct Library {
  int dataset = 0;
  std::vector<int> images;
  std::vector<int> fields;
  std::vector<std::string> basicSids;
  std::string expertSid;
};

struct WriteKey {
  int image = 0, field = 0;
};

struct LoadResult {
  double seconds = 0;
  long calls = 0;
  std::vector<double> latencies;  // ms
  std::map<int, long> byStatus;
  int lostWrites = 0;
  long acknowledgedWrites = 0;
};

grpc::ChannelArguments plainArgs() {
  return {};
}

// One client: its own connections to the image, info and control ports, one call at a time.
// Connects first (TLS handshakes are not what is measured), then waits for `go`.
void clientLoop(const ServerHarness& server, const Library& lib, int index,
                std::shared_future<Clock::time_point> go, std::chrono::seconds duration,
                std::atomic<int>& connected, std::mutex& mutex, LoadResult& result,
                std::string& lastAcked, std::string& lastTried) {
  const auto deadline = std::chrono::system_clock::now() + 60s;
  auto imageChannel = server.channel(PortRole::Image, plainArgs());
  auto infoChannel = server.channel(PortRole::Info, plainArgs());
  auto controlChannel = server.channel(PortRole::Control, plainArgs());
  for (const auto& c : {imageChannel, infoChannel, controlChannel}) c->WaitForConnected(deadline);
  ++connected;
  auto tiles = tile_service::TileProvider::NewStub(imageChannel);
  auto storage = ::StorageProvider::NewStub(infoChannel);
  auto content = ::DatasetContentProvider::NewStub(infoChannel);
  auto attributes = ::AttributeProvider::NewStub(infoChannel);
  auto data = ::DataControlProvider::NewStub(controlChannel);
  const auto end = go.get() + duration;
  const std::string& sid = lib.basicSids[index % lib.basicSids.size()];
  const WriteKey key{lib.images[index % lib.images.size()],
                     lib.fields[(index / lib.images.size()) % lib.fields.size()]};
  std::mt19937 random(index * 7919 + 1);
  std::vector<double> latencies;
  std::map<int, long> byStatus;
  long acknowledged = 0;
  int seq = 0;
  while (Clock::now() < end) {
    const int kind = static_cast<int>(random() % 100);
    auto ctx = ServerHarness::context(kind >= 95 ? lib.expertSid : sid);
    grpc::Status status;
    const auto begin = Clock::now();
    if (kind < 50) {
      tile_service::TileRequest r;
      // Viewers look at a few slides at a time: most tiles come from the encoded-tile cache.
      r.set_imgid(lib.images[random() % 8]);
      r.set_z(1 << (random() % 2));
      r.set_y(random() % 3);
      r.set_x(random() % 3);
      r.set_quality(tile_service::MQ);
      tile_service::Tile t;
      status = tiles->getTile(ctx.get(), r, &t);
    } else if (kind < 65) {
      ::DatasetIdentificator r;
      r.set_datasetid(lib.dataset);
      auto reader = content->getImages(ctx.get(), r);
      ::Image img;
      while (reader->Read(&img)) {
      }
      status = reader->Finish();
    } else if (kind < 75) {
      ::DatasetIdentificator r;
      r.set_datasetid(lib.dataset);
      ::DatasetAttributes a;
      status = attributes->getAttributes(ctx.get(), r, &a);
    } else if (kind < 85) {
      ::DatasetIdentificator r;
      r.set_datasetid(lib.dataset);
      ::Dataset d;
      status = storage->getDataset(ctx.get(), r, &d);
    } else if (kind < 95) {
      ::ImagePreviewRequest r;
      r.set_imageid(lib.images[random() % lib.images.size()]);
      r.set_size(::PREVIEW_SIZE_S);
      ::ImageData p;
      status = content->getImagePreview(ctx.get(), r, &p);
    } else {
      ::UpdateImageFieldRequest r;
      r.set_imageid(key.image);
      r.set_fieldid(key.field);
      r.set_value("client " + std::to_string(index) + " write " + std::to_string(++seq));
      lastTried = r.value();
      ::ControlActionResponse resp;
      status = data->updateImageField(ctx.get(), r, &resp);
      if (status.ok() && resp.success()) {
        lastAcked = r.value();
        ++acknowledged;
      }
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    ++byStatus[status.error_code()];
  }
  std::lock_guard lock(mutex);
  result.latencies.insert(result.latencies.end(), latencies.begin(), latencies.end());
  for (const auto& [code, n] : byStatus) result.byStatus[code] += n;
  result.acknowledgedWrites += acknowledged;
}

LoadResult mixedLoad(const ServerHarness& server, const Library& lib, int clients,
                     std::chrono::seconds duration,
                     const std::function<void()>& whenConnected = {}) {
  LoadResult result;
  std::mutex mutex;
  std::vector<std::string> acked(clients), tried(clients);
  std::vector<std::thread> threads;
  std::promise<Clock::time_point> start;
  std::shared_future<Clock::time_point> go = start.get_future().share();
  std::atomic<int> connected{0};
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      clientLoop(server, lib, i, go, duration, connected, mutex, result, acked[i], tried[i]);
    });
  }
  while (connected < clients) std::this_thread::sleep_for(50ms);
  if (whenConnected) whenConnected();
  start.set_value(Clock::now());
  for (auto& t : threads) t.join();
  result.seconds = std::chrono::duration<double>(Clock::now() - go.get()).count();
  for (const auto& [code, n] : result.byStatus) result.calls += n;

  // Every acknowledged write is there: the value now is the client's last acknowledged one, or a
  // later one it tried whose answer it did not get.
  auto attributes = ::AttributeProvider::NewStub(server.channel(PortRole::Info, plainArgs()));
  for (int i = 0; i < clients; ++i) {
    if (acked[i].empty()) continue;
    ::ImageFieldsRequest r;
    r.set_imageid(lib.images[i % lib.images.size()]);
    ::ImageFieldsValues values;
    grpc::Status status;
    for (int attempt = 0; attempt < 10; ++attempt) {
      auto ctx = ServerHarness::context(lib.expertSid);
      status = attributes->getImageFields(ctx.get(), r, &values);
      if (status.ok()) break;
      std::this_thread::sleep_for(500ms);
    }
    const int field = lib.fields[(i / lib.images.size()) % lib.fields.size()];
    std::string now;
    for (const auto& v : values.fields()) {
      if (v.fieldid() == field) now = v.value();
    }
    if (now != acked[i] && now != tried[i]) ++result.lostWrites;
  }
  return result;
}

void printLoad(const char* label, const LoadResult& r, const ProcessWatch& watch) {
  std::printf(
      "%-22s %8.0f req/s  p50 %7.1f ms  p99 %7.1f ms  threads %5d  RSS %6.0f MB  files %5d"
      "  writes %ld acknowledged, %d lost\n",
      label, double(r.calls) / r.seconds, percentile(r.latencies, 0.5),
      percentile(r.latencies, 0.99), watch.peakThreads(), watch.peakRssKb() / 1024.0,
      watch.peakFiles(), r.acknowledgedWrites, r.lostWrites);
  std::printf("%-22s statuses:", "");
  for (const auto& [code, n] : r.byStatus) std::printf(" %s %ld", codeName(code), n);
  std::printf("\n");
  std::fflush(stdout);
}

bool serving(const ServerHarness& server, const Library& lib) {
  auto storage = ::StorageProvider::NewStub(server.channel(PortRole::Info, plainArgs()));
  ::DatasetIdentificator r;
  r.set_datasetid(lib.dataset);
  ::Dataset d;
  auto ctx = ServerHarness::context(lib.basicSids[0]);
  return storage->getDataset(ctx.get(), r, &d).ok();
}

Library makeLibrary(ServerHarness& server, int images, int users) {
  Library lib;
  const ContentBuilder content(server);
  lib.dataset = content.dataset("Load");
  kestrova::testing::ProceduralImage like;
  like.seed = 7;
  like.width = 4000;
  like.height = 3000;
  for (int id : content.images(lib.dataset, ContentBuilder::numbered(images, "slide %03d", like)))
    lib.images.push_back(id);
  for (int f = 0; f < 8; ++f) {
    lib.fields.push_back(content.field(lib.dataset, QString("Field %1").arg(f)));
  }
  for (int u = 0; u < users; ++u) lib.basicSids.push_back(server.loginSid(server.createUser(0)));
  lib.expertSid = server.loginSid(server.createUser(2));
  return lib;
}

void stalledStreams(ServerHarness& server, const Library& lib, int streams, long idleRssKb) {
  const qint64 pid = server.pid();
  ProcessWatch watch(pid);
  grpc::ChannelArguments small;
  small.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  small.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 64 * 1024);
  struct Stalled {
    std::unique_ptr<grpc::ClientContext> context;
    std::unique_ptr<grpc::ClientReader<::ImagePreview>> reader;
  };
  std::vector<std::unique_ptr<::DatasetContentProvider::Stub>> stubs;
  std::vector<Stalled> open;
  const auto start = Clock::now();
  for (int i = 0; i < streams; ++i) {
    if (i % 32 == 0) {
      stubs.push_back(::DatasetContentProvider::NewStub(server.channel(PortRole::Info, small)));
    }
    ::AllImgPreviewsRequest r;
    r.set_datasetid(lib.dataset);
    r.set_size(::PREVIEW_SIZE_L);
    Stalled s{std::make_unique<grpc::ClientContext>(), nullptr};
    s.context->set_deadline(std::chrono::system_clock::now() + 600s);
    s.context->AddMetadata("sid", lib.basicSids[i % lib.basicSids.size()]);
    s.reader = stubs.back()->getPreviews(s.context.get(), r);
    open.push_back(std::move(s));
  }
  std::printf("stalled streams: %d opened in %.1f s\n", streams,
              std::chrono::duration<double>(Clock::now() - start).count());
  std::fflush(stdout);
  // Past the stall limit (30 s) and the watcher's period.
  std::this_thread::sleep_for(40s);
  const bool servesDuring = serving(server, lib);
  std::map<int, long> byStatus;
  for (auto& s : open) {
    s.context->TryCancel();  // what was not ended by the server is given up now
    ::ImagePreview p;
    while (s.reader->Read(&p)) {
    }
    ++byStatus[s.reader->Finish().error_code()];
  }
  open.clear();
  stubs.clear();
  std::this_thread::sleep_for(5s);
  watch.stop();
  const long after = ProcessWatch::rssKb(pid);
  std::printf(
      "stalled streams        peak threads %d  peak RSS %.0f MB  files %d;"
      " serving after the limit: %s; RSS now %.0f MB (idle %.0f MB, %.2f×)\n",
      watch.peakThreads(), watch.peakRssKb() / 1024.0, watch.peakFiles(),
      servesDuring ? "yes" : "NO", after / 1024.0, idleRssKb / 1024.0,
      double(after) / double(idleRssKb));
  std::printf("%-22s statuses as the client saw them after giving up:", "");
  for (const auto& [code, n] : byStatus) std::printf(" %s %ld", codeName(code), n);
  std::printf("\n");
  // The server's own view: how each stream was answered, and how many the stall limit ended.
  const QString log = server.serverLog();
  std::printf("%-22s in the server's log:", "");
  for (const char* status : {"OK", "RESOURCE_EXHAUSTED", "CANCELLED", "UNAVAILABLE"}) {
    std::printf(" %s %lld", status,
                static_cast<long long>(log.count(QString("/getPreviews %1 ").arg(status))));
  }
  std::printf(", ended for a stalled reader %lld\n",
              static_cast<long long>(log.count("its reader took nothing for")));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("kestrova-server under load");
  parser.addHelpOption();
  parser.addOption({"seconds", "Duration of each mixed-load run.", "s", "60"});
  parser.addOption(
      {"clients", "Client counts of the mixed load, comma-separated.", "list", "8,32,128,512"});
  parser.addOption({"stalled", "Preview streams never read.", "n", "4000"});
  parser.addOption({"limited-clients", "Clients at the 1 024-file limit.", "n", "300"});
  parser.addOption({"skip", "Scenarios to leave out: load, stalled, files, idle.", "list", ""});
  parser.process(app);
  const auto seconds = std::chrono::seconds(std::max(1, parser.value("seconds").toInt()));
  const QStringList skip = parser.value("skip").split(',');

  // A fresh server per scenario, so one's leftovers do not count against the next.
  // Then a short warm-up: "idle" is the server at rest with its tile and preview caches filled.
  auto fresh = [](ServerHarness& server) {
    if (!server.start()) std::exit(1);
    auto lib = makeLibrary(server, 64, 16);
    mixedLoad(server, lib, 8, 10s);
    return lib;
  };

  if (!skip.contains("load")) {
    ServerHarness server;
    const Library lib = fresh(server);
    std::printf("idle: RSS %.0f MB, threads %d, files %d\n",
                ProcessWatch::rssKb(server.pid()) / 1024.0, ProcessWatch::threads(server.pid()),
                ProcessWatch::files(server.pid()));
    for (const auto& c : parser.value("clients").split(',')) {
      ProcessWatch watch(server.pid());
      const auto r = mixedLoad(server, lib, c.toInt(), seconds);
      watch.stop();
      printLoad(qPrintable(QString("mixed, %1 clients").arg(c)), r, watch);
    }
  }

  if (!skip.contains("stalled")) {
    ServerHarness server;
    const Library lib = fresh(server);
    const long idle = ProcessWatch::rssKb(server.pid());
    stalledStreams(server, lib, parser.value("stalled").toInt(), idle);
  }

  if (!skip.contains("files")) {
    ServerHarness server;
    const Library lib = fresh(server);
    // As if started where the hard limit is 1 024: the server cannot raise it.
    const rlimit limit{1024, 1024};
    if (prlimit(static_cast<pid_t>(server.pid()), RLIMIT_NOFILE, &limit, nullptr) != 0) {
      std::perror("prlimit");
      return 1;
    }
    const long idle = ProcessWatch::rssKb(server.pid());
    const int clients = parser.value("limited-clients").toInt();
    ProcessWatch watch(server.pid());
    const auto r = mixedLoad(server, lib, clients, seconds);
    watch.stop();
    printLoad(qPrintable(QString("1024 files, %1 clients").arg(clients)), r, watch);
    std::this_thread::sleep_for(5s);
    const long after = ProcessWatch::rssKb(server.pid());
    std::printf("%-22s server alive: %s, serving: %s; RSS now %.0f MB (idle %.0f MB, %.2f×)\n", "",
                server.running() ? "yes" : "NO", serving(server, lib) ? "yes" : "NO",
                after / 1024.0, idle / 1024.0, double(after) / double(idle));
  }

  if (!skip.contains("idle")) {
    ServerHarness server;
    const Library lib = fresh(server);
    const rlimit limit{1024, 1024};
    if (prlimit(static_cast<pid_t>(server.pid()), RLIMIT_NOFILE, &limit, nullptr) != 0) {
      std::perror("prlimit");
      return 1;
    }
    std::vector<std::shared_ptr<grpc::Channel>> idle;
    ProcessWatch watch(server.pid());
    const auto r = mixedLoad(server, lib, 200, seconds, [&] {
      while (idle.size() < 900) {
        auto channel = server.channel(PortRole::Check, plainArgs());
        if (!channel->WaitForConnected(std::chrono::system_clock::now() + 2s)) break;
        idle.push_back(channel);
      }
      std::printf("idle connections: %zu, server files %d\n", idle.size(),
                  ProcessWatch::files(server.pid()));
    });
    watch.stop();
    printLoad("idle-full, 200 clients", r, watch);
    idle.clear();
    std::printf("%-22s server alive: %s, serving: %s\n", "", server.running() ? "yes" : "NO",
                serving(server, lib) ? "yes" : "NO");
  }
  return 0;
}
