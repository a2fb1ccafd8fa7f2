/*
 * Runs a scriptable gRPC server with mutual TLS on loopback, so that a test can steer the answers
 * and inspect what arrived. The service handlers share one path: log the call, wait out the
 * scripted delay while watching for a cancellation, then answer from the ServerBehaviour shared
 * with the test. In the broken modes a generic handler is registered in place of the services. The
 * call log is shared between gRPC's threads and the test under one mutex; a handler keeps the
 * index of its entry to mark it cancelled later.
 */
#include "test_grpc_server.h"

#include "status_service.grpc.pb.h"
#include "tile_service.grpc.pb.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// Throws with the path, so a missing certificate shows up here and not later as an unexplained
// handshake failure.
std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll().toStdString();
}

QString requiredEnvironment(const char* name) {
  const QString value = qEnvironmentVariable(name);
  // An unset variable also reads as an empty string, so both cases end here.
  if (value.isEmpty()) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

}  // namespace

QString devCertsDir() {
  return requiredEnvironment("KESTROVA_DEV_CERTS");
}
QString otherCertsDir() {
  return requiredEnvironment("KESTROVA_OTHER_CERTS");
}

struct TestGrpcServer::Impl {
  std::shared_ptr<ServerBehaviour> behaviour;
  // Guards `calls`; handlers also hold it while they copy the version or the stream script.
  mutable std::mutex mutex;
  // Entries are appended and not removed, so an index from record() stays valid when the vector
  // reallocates, where a pointer would not.
  std::vector<SeenCall> calls;

  std::size_t record(grpc::ServerContextBase* context, const std::string& method) {
    // gRPC reports a call without a deadline as time_point::max(), so the comparison gives false
    // for it.
    SeenCall call{
        method, {}, false, context->deadline() != std::chrono::system_clock::time_point::max()};
    for (const auto& [key, value] : context->client_metadata()) {
      const std::string k(key.data(), key.size());
      // rfind with position 0 is a prefix test: "grpc-accept-encoding" is dropped, "sid" is kept.
      if (k.rfind("grpc-", 0) == 0 || k == "user-agent" || k == ":authority") continue;
      call.metadata.emplace(k, std::string(value.data(), value.size()));
    }
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    // Read under the same lock as the push; otherwise another handler could append in between and
    // the index would name its call.
    return calls.size() - 1;
  }

  void markCancelled(std::size_t index) {
    std::lock_guard lock(mutex);
    calls[index].cancelled = true;
  }

  // Waits `delay`, or less when the client cancels; answers whether it cancelled.
  bool pause(grpc::ServerContext* context, std::size_t index, std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    // With a delay of 0 the loop body does not run, so the result is false without a look at the
    // cancellation.
    while (std::chrono::steady_clock::now() < until) {
      if (context->IsCancelled()) {
        markCancelled(index);
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  grpc::Status statusNow() const {
    // Loaded once, so the test for 0 and the returned code agree even if the test changes the
    // value meanwhile.
    const int code = behaviour->statusCode.load();
    if (code == 0) return grpc::Status::OK;
    return {static_cast<grpc::StatusCode>(code), "scripted failure"};
  }

  class Status final : public StatusService::Service {
   public:
    explicit Status(Impl& impl) : m_impl(impl) {}
    grpc::Status getStatus(grpc::ServerContext* context, const google::protobuf::Empty*,
                           StatusResponse* response) override {
      const auto index = m_impl.record(context, "/StatusService/getStatus");
      if (m_impl.pause(context, index,
                       std::chrono::milliseconds(m_impl.behaviour->delayMs.load()))) {
        return grpc::Status::CANCELLED;
      }
      // Set even when statusNow() then reports a failure; gRPC sends a failing status without the
      // message.
      response->set_alive(m_impl.behaviour->alive.load());
      return m_impl.statusNow();
    }
    grpc::Status getLatestVersion(grpc::ServerContext* context, const google::protobuf::Empty*,
                                  VersionResponse* response) override {
      const auto index = m_impl.record(context, "/StatusService/getLatestVersion");
      if (m_impl.pause(context, index,
                       std::chrono::milliseconds(m_impl.behaviour->delayMs.load()))) {
        return grpc::Status::CANCELLED;
      }
      {
        std::lock_guard lock(m_impl.mutex);
        response->set_version(m_impl.behaviour->latestVersion);
      }
      return m_impl.statusNow();
    }

   private:
    Impl& m_impl;
  };

  class Tiles final : public tile_service::TileProvider::Service {
   public:
    explicit Tiles(Impl& impl) : m_impl(impl) {}
    grpc::Status getTile(grpc::ServerContext* context, const tile_service::TileRequest* request,
                         tile_service::Tile* response) override {
      const auto index = m_impl.record(context, "/tile_service.TileProvider/getTile");
      if (m_impl.pause(context, index,
                       std::chrono::milliseconds(m_impl.behaviour->delayMs.load()))) {
        return grpc::Status::CANCELLED;
      }
      response->set_data("tile " + std::to_string(request->imgid()));
      return m_impl.statusNow();
    }
    grpc::Status speedTest(grpc::ServerContext* context, const tile_service::SpeedTestRequest*,
                           grpc::ServerWriter<tile_service::Tile>* writer) override {
      const auto index = m_impl.record(context, "/tile_service.TileProvider/speedTest");
      std::vector<StreamStep> steps;
      int finalCode = 0;
      {
        std::lock_guard lock(m_impl.mutex);
        // Works on a copy so that the lock is free during the pauses: pause() may call
        // markCancelled(), which takes the same non-recursive mutex.
        steps = m_impl.behaviour->stream;
        finalCode = m_impl.behaviour->streamFinalCode;
      }
      for (const auto& step : steps) {
        if (m_impl.pause(context, index, step.delay)) return grpc::Status::CANCELLED;
        tile_service::Tile tile;
        tile.set_data(step.data);
        tile.set_error(step.error);
        // Write returns false once the call is broken, which catches a cancellation that falls
        // between two pauses.
        if (!writer->Write(tile)) {
          m_impl.markCancelled(index);
          return grpc::Status::CANCELLED;
        }
      }
      if (finalCode != 0) return {static_cast<grpc::StatusCode>(finalCode), "stream broken off"};
      return grpc::Status::OK;
    }

   private:
    Impl& m_impl;
  };

  // Answers every method with bytes that parse as no message, or with no message at all.
  class Garbage final : public grpc::CallbackGenericService {
   public:
    bool withMessage = true;

    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext*) override {
      class Reactor final : public grpc::ServerGenericBidiReactor {
       public:
        // Starting the read here sets the exchange going: its completion triggers the answer,
        // whatever the read brought.
        explicit Reactor(bool withMessage) : m_withMessage(withMessage) { StartRead(&m_request); }
        void OnReadDone(bool) override {
          if (!m_withMessage) {
            Finish(grpc::Status::OK);
            return;
          }
          // A field header with wire type 7, which does not exist.
          static const char bytes[] = {'\x0f', '\xff', '\xff'};
          // 0x0f splits into field number 1 (0x0f >> 3) and wire type 7 (0x0f & 7).
          grpc::Slice slice(bytes, sizeof bytes);
          m_response = grpc::ByteBuffer(&slice, 1);
          // The write runs on after this returns, so the buffer is a member and not a local.
          StartWriteAndFinish(&m_response, grpc::WriteOptions(), grpc::Status::OK);
        }
        // The last callback gRPC makes on a reactor, hence the place to free what CreateReactor
        // allocated.
        void OnDone() override { delete this; }

       private:
        bool m_withMessage;
        grpc::ByteBuffer m_request;
        grpc::ByteBuffer m_response;
      };
      return new Reactor(withMessage);
    }
  };

  // The services merely store the reference to the half-built Impl; they use it once calls arrive.
  explicit Impl(std::shared_ptr<ServerBehaviour> b)
      : behaviour(std::move(b)), status(*this), tiles(*this) {}

  Status status;
  Tiles tiles;
  Garbage garbage;
  // Declared last and so destroyed first, before the handlers it points to.
  std::unique_ptr<grpc::Server> server;
};

TestGrpcServer::TestGrpcServer(const QString& certsDir, int port, Answers answers)
    : m_behaviour(std::make_shared<ServerBehaviour>()),
      m_impl(std::make_unique<Impl>(m_behaviour)) {
  const QDir dir(certsDir);
  grpc::SslServerCredentialsOptions tls(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  tls.pem_root_certs = readFile(dir.filePath(QStringLiteral("ca-cert.pem")));
  tls.pem_key_cert_pairs.push_back({readFile(dir.filePath(QStringLiteral("server-key.pem"))),
                                    readFile(dir.filePath(QStringLiteral("server-cert.pem")))});
  grpc::ServerBuilder builder;
  // BuildAndStart() fills in m_port with the port actually bound; it stays 0 if binding fails.
  builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::SslServerCredentials(tls),
                           &m_port);
  if (answers != Answers::services) {
    m_impl->garbage.withMessage = answers == Answers::garbage;
    builder.RegisterCallbackGenericService(&m_impl->garbage);
  } else {
    builder.RegisterService(&m_impl->status);
    builder.RegisterService(&m_impl->tiles);
  }
  m_impl->server = builder.BuildAndStart();
  // A throw here skips ~TestGrpcServer, but the members already built are still destroyed.
  if (!m_impl->server || m_port == 0) throw std::runtime_error("the test server did not start");
}

TestGrpcServer::~TestGrpcServer() {
  shutdown();
}

void TestGrpcServer::shutdown() {
  // Makes a second call harmless, such as the destructor's after an explicit shutdown.
  if (!m_impl->server) return;
  // Running calls get one second before they are cancelled; Wait() then returns once the handlers
  // are through, and the server may be destroyed.
  m_impl->server->Shutdown(std::chrono::system_clock::now() + 1s);
  m_impl->server->Wait();
  m_impl->server.reset();
}

std::vector<SeenCall> TestGrpcServer::calls() const {
  // Returns a copy made under the lock, so the test can look at it while handlers go on appending.
  std::lock_guard lock(m_impl->mutex);
  return m_impl->calls;
}

int TestGrpcServer::callCount(const std::string& method) const {
  std::lock_guard lock(m_impl->mutex);
  int n = 0;
  for (const auto& call : m_impl->calls) n += call.method == method ? 1 : 0;
  return n;
}

}  // namespace testing_support
