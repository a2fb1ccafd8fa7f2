#include "server/core/serving_limits.h"

#include "server/core/request_log.h"

#include <grpcpp/resource_quota.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_context.h>

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::server {

namespace ex = grpc::experimental;

void applyServingLimits(grpc::ServerBuilder& builder, const ServingLimits& limits,
                        const char* portName) {
  grpc::ResourceQuota quota(std::string("kestrova-") + portName);
  quota.SetMaxThreads(limits.threadsPerPort);
  builder.SetResourceQuota(quota);
  builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, limits.streamsPerConnection);
  // The server pings a connection quiet for a minute and drops it when no answer comes within
  // 20 s, calls or not: a peer that vanished (pulled cable, suspended laptop) frees its file and
  // its calls' threads.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 60'000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20'000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // Clients may ping too, but not more often than every 10 s.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10'000);
  // A connection without calls for 10 minutes is closed; the client's channel reconnects when it
  // next calls. Idle connections otherwise hold a file each for ever.
  builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, 10 * 60'000);
}

// ---- StallWatch

struct StallWatch::State {
  explicit State(std::chrono::milliseconds l) : limit(l) {}

  struct Pending {
    grpc::ServerContextBase* context = nullptr;
    std::chrono::steady_clock::time_point since;
    std::string method;
    bool cancelling = false;  // the watcher is cancelling it outside the lock
  };

  const std::chrono::milliseconds limit;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable cancelled;  // the watcher finished cancelling a batch
  bool stopping = false;
  std::uint64_t nextId = 1;
  std::unordered_map<std::uint64_t, Pending> pending;  // sends not yet taken by the client
  std::thread watcher;

  void watch() {
    const auto period = std::clamp<std::chrono::milliseconds>(
        limit / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    std::unique_lock lock(mutex);
    while (!stopping) {
      wake.wait_for(lock, period);
      const auto cutoff = std::chrono::steady_clock::now() - limit;
      std::vector<std::pair<std::uint64_t, Pending>> expired;
      for (auto& [id, p] : pending) {
        if (p.since >= cutoff || p.cancelling) continue;
        p.cancelling = true;
        expired.emplace_back(id, p);
      }
      if (expired.empty()) continue;
      // TryCancel may run the call's interceptors on this thread, which take the lock. The
      // contexts stay alive meanwhile: an interceptor whose send is being cancelled waits for the
      // batch to finish before its call may end.
      lock.unlock();
      for (const auto& [id, p] : expired) {
        p.context->TryCancel();
        logLine("kestrova-server: " + p.method + ": ended, its reader took nothing for " +
                std::to_string(limit.count()) + " ms");
      }
      lock.lock();
      for (const auto& [id, p] : expired) pending.erase(id);
      cancelled.notify_all();
    }
  }

  void remove(std::uint64_t id) {
    std::unique_lock lock(mutex);
    auto it = pending.find(id);
    if (it == pending.end()) return;
    if (it->second.cancelling && std::this_thread::get_id() != watcher.get_id()) {
      cancelled.wait(lock, [&] { return pending.find(id) == pending.end(); });
      return;
    }
    pending.erase(it);
  }
};

namespace {

class StallInterceptor : public ex::Interceptor {
 public:
  StallInterceptor(std::shared_ptr<StallWatch::State> state, ex::ServerRpcInfo* info)
      : m_state(std::move(state)), m_info(info) {}

  ~StallInterceptor() override { clear(); }

  void Intercept(ex::InterceptorBatchMethods* methods) override {
    using ex::InterceptionHookPoints;
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::PRE_SEND_MESSAGE) &&
        m_id == 0) {
      std::lock_guard lock(m_state->mutex);
      m_id = m_state->nextId++;
      m_state->pending[m_id] = {m_info->server_context(), std::chrono::steady_clock::now(),
                                m_info->method() ? m_info->method() : "?"};
    }
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::POST_SEND_MESSAGE) ||
        methods->QueryInterceptionHookPoint(InterceptionHookPoints::POST_RECV_CLOSE)) {
      clear();
    }
    methods->Proceed();
  }

 private:
  void clear() {
    if (m_id == 0) return;
    m_state->remove(m_id);
    m_id = 0;
  }

  std::shared_ptr<StallWatch::State> m_state;
  ex::ServerRpcInfo* m_info;
  std::uint64_t m_id = 0;  // of the send waiting now
};

class StallFactory : public ex::ServerInterceptorFactoryInterface {
 public:
  explicit StallFactory(std::shared_ptr<StallWatch::State> state) : m_state(std::move(state)) {}
  ex::Interceptor* CreateServerInterceptor(ex::ServerRpcInfo* info) override {
    return new StallInterceptor(m_state, info);
  }

 private:
  std::shared_ptr<StallWatch::State> m_state;
};

}  // namespace

StallWatch::StallWatch(std::chrono::milliseconds limit) : m_state(std::make_shared<State>(limit)) {
  m_state->watcher = std::thread([s = m_state.get()] { s->watch(); });
}

StallWatch::~StallWatch() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->wake.notify_all();
  m_state->watcher.join();
}

std::unique_ptr<ex::ServerInterceptorFactoryInterface> StallWatch::factory() {
  return std::make_unique<StallFactory>(m_state);
}

// ---- files

long raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

// ---- options

namespace {

const QCommandLineOption kThreads{"max-threads",
                                  "Threads serving calls on each port; past them calls are "
                                  "refused (default 64).",
                                  "n", "64"};
const QCommandLineOption kStreams{"max-streams-per-connection",
                                  "Calls one client connection may have open at once "
                                  "(default 32).",
                                  "n", "32"};
const QCommandLineOption kStalled{"stalled-stream-limit",
                                  "End a stream whose reader takes nothing for this long, e.g. "
                                  "30s (default).",
                                  "duration", "30s"};
const QCommandLineOption kDbConnections{
    "db-connections", "Most SQLite connections kept open (default 16).", "n", "16"};

std::optional<int> positive(const QString& text, int max) {
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok || n < 1 || n > max) return std::nullopt;
  return n;
}

}  // namespace

QList<QCommandLineOption> servingLimitOptions() {
  return {kThreads, kStreams, kStalled, kDbConnections};
}

std::optional<QString> readServingLimits(const QCommandLineParser& p, ServingLimits& limits) {
  // gRPC's sync server needs a few threads of its own to poll with.
  auto threads = positive(p.value(kThreads), 10000);
  if (!threads || *threads < 4) return "--max-threads must be 4 to 10000";
  limits.threadsPerPort = *threads;
  auto streams = positive(p.value(kStreams), 100000);
  if (!streams) return "invalid --max-streams-per-connection";
  limits.streamsPerConnection = *streams;
  auto connections = positive(p.value(kDbConnections), 1000);
  if (!connections) return "invalid --db-connections";
  limits.databaseConnections = *connections;
  QString t = p.value(kStalled).trimmed();
  qint64 unit = 1;
  if (t.endsWith('s')) {
    t.chop(1);
  } else if (t.endsWith('m')) {
    unit = 60;
    t.chop(1);
  }
  bool ok = false;
  const qint64 n = t.toLongLong(&ok);
  if (!ok || n < 1 || n * unit > 24 * 3600) return "invalid --stalled-stream-limit";
  limits.stalledStream = std::chrono::seconds(n * unit);
  return std::nullopt;
}

}  // namespace kestrova::server
