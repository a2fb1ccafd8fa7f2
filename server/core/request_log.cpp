/*
 * Writes the server's log lines to stderr, including one for each gRPC call. The factory gives
 * every call its own interceptor, which starts a clock, looks at the status just before it is sent
 * and logs it; the destructor covers calls that never got that far. A shortage noted on the thread
 * can change the status first, so the log shows what the client is told. Lines from all threads
 * meet in logLine, under one mutex.
 */
#include "server/core/request_log.h"

#include "server/core/call_failure.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace kestrova::server {

namespace {

namespace ex = grpc::experimental;

const char* codeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK: return "OK";
    case grpc::StatusCode::CANCELLED: return "CANCELLED";
    case grpc::StatusCode::UNKNOWN: return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT: return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED: return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND: return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS: return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED: return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED: return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE: return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED: return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL: return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE: return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS: return "DATA_LOSS";
    case grpc::StatusCode::UNAUTHENTICATED: return "UNAUTHENTICATED";
    // A status can carry an integer cast to StatusCode, so values outside the list still need a
    // text.
    default: return "?";
  }
}

// A local static is built on first use, so logLine also works while other globals are still being
// constructed.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Taken from the same instant as the seconds, so the two parts agree: 1700000000123 % 1000 gives
  // ".123".
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // Runs before logLine takes its lock, so it needs the variant that fills the caller's own
  // struct. UTC matches the "Z" in the format.
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

class RequestLogInterceptor : public ex::Interceptor {
 public:
  // The steady clock keeps durations right when the system time is changed during a call.
  explicit RequestLogInterceptor(const char* method)
      : m_method(method ? method : "?"), m_start(std::chrono::steady_clock::now()) {
    takeShortage();  // what an earlier call on this thread left behind is not this call's
  }

  ~RequestLogInterceptor() override {
    // A call that ends without a status of ours (the client went away) is still one line.
    if (!m_logged) write("CANCELLED");
  }

  void Intercept(ex::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(ex::InterceptionHookPoints::PRE_SEND_STATUS)) {
      auto status = methods->GetSendStatus();
      // A handler that turned a shortage into INTERNAL (one that predates the distinction, or
      // one that catches everything) still tells the client to try again.
      if (takeShortage() && status.error_code() == grpc::StatusCode::INTERNAL) {
        status = unavailable();
        // GetSendStatus answered a copy; without this call the client would still receive
        // INTERNAL.
        methods->ModifySendStatus(status);
      }
      write(codeName(status.error_code()));
    }
    // Needed at every hook point, also those ignored above: the call does not move on without it.
    methods->Proceed();
  }

 private:
  void write(const char* status) {
    // Tells the destructor that the line exists, so a call is not logged twice.
    m_logged = true;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                m_start)
                          .count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f ms", ms);
    logLine(timestamp() + " " + m_method + " " + status + " " + duration);
  }

  std::string m_method;
  std::chrono::steady_clock::time_point m_start;
  bool m_logged = false;
};

class RequestLogFactory : public ex::ServerInterceptorFactoryInterface {
 public:
  // gRPC takes ownership of the returned interceptor and deletes it with the call.
  ex::Interceptor* CreateServerInterceptor(ex::ServerRpcInfo* info) override {
    return new RequestLogInterceptor(info->method());
  }
};

}  // namespace

std::unique_ptr<ex::ServerInterceptorFactoryInterface> makeRequestLogFactory() {
  return std::make_unique<RequestLogFactory>();
}

void logLine(std::string_view line) {
  std::lock_guard lock(logMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace kestrova::server
