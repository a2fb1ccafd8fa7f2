/*
 * Runs a real gRPC auth service inside the test process, over TLS with client certificates, and
 * lets the test choose its answers. The RPC handlers go through `handle`, which logs the request,
 * copies the script for its method name, waits out the delay and returns the scripted status;
 * those that answer credentials then copy the current ones. The test's thread writes scripts and
 * reads the log while gRPC's threads serve, so both sides meet under one mutex. The server starts
 * in the constructor and must be shut down before the service object goes.
 */
#include "scripted_auth_server.h"

#include "auth_service.grpc.pb.h"

#include <google/protobuf/text_format.h>
#include <grpcpp/grpcpp.h>

#include <QFile>

#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// Throws with the path rather than returning an empty string, so a missing certificate stops the
// constructor instead of surfacing later as a failed handshake.
std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll().toStdString();
}

}  // namespace

// The registered service itself: the server keeps a bare pointer to it, so it must outlive the
// handlers. `mutex` guards the answers, the log, the credentials and the session status. `server`
// is declared last and is therefore destroyed first.
struct ScriptedAuthServer::Impl final : AuthService::Service {
  mutable std::mutex mutex;
  std::map<std::string, ScriptedAnswer> answers;
  std::vector<AuthCall> seen;
  UserCredentials credentials;
  int sessionStatus = 0;
  std::unique_ptr<grpc::Server> server;

  grpc::Status handle(grpc::ServerContext* context, const std::string& method,
                      const google::protobuf::Message& request) {
    AuthCall call{method, {}, {}};
    google::protobuf::TextFormat::PrintToString(request, &call.request);
    for (const auto& [key, value] : context->client_metadata()) {
      const std::string k(key.data(), key.size());
      // `rfind` at position 0 is a prefix test. Dropping the transport's own entries leaves the
      // metadata the client set itself.
      if (k.rfind("grpc-", 0) == 0 || k == "user-agent" || k == ":authority") continue;
      call.metadata.emplace(k, std::string(value.data(), value.size()));
    }
    ScriptedAnswer answer;
    {
      // Logged before the delay, so a test can see a call that is still waiting. The script is
      // copied so that the wait runs without the lock; a method with no script keeps the default,
      // no delay and status 0.
      std::lock_guard lock(mutex);
      seen.push_back(std::move(call));
      if (auto it = answers.find(method); it != answers.end()) answer = it->second;
    }
    const auto until = std::chrono::steady_clock::now() + answer.delay;
    // Short sleeps instead of one long one, so that a call the client cancels, or a shutdown,
    // frees the thread within about 5 ms.
    while (std::chrono::steady_clock::now() < until && !context->IsCancelled()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (answer.statusCode == 0) return grpc::Status::OK;
    return {static_cast<grpc::StatusCode>(answer.statusCode), answer.statusMessage};
  }

  grpc::Status answerCredentials(grpc::ServerContext* context, const std::string& method,
                                 const google::protobuf::Message& request, UserCredentials* out) {
    grpc::Status status = handle(context, method, request);
    // Locked after `handle` returns, because `handle` takes the same non-recursive mutex. The
    // credentials are therefore those set when the delay ends, not when the call arrived.
    std::lock_guard lock(mutex);
    if (status.ok()) *out = credentials;
    return status;
  }

  grpc::Status login(grpc::ServerContext* c, const LoginRequest* r, UserCredentials* o) override {
    return answerCredentials(c, "login", *r, o);
  }
  grpc::Status loginWithToken(grpc::ServerContext* c, const CheckAuthRequest* r,
                              UserCredentials* o) override {
    return answerCredentials(c, "loginWithToken", *r, o);
  }
  grpc::Status checkAuthSession(grpc::ServerContext* c, const CheckAuthRequest* r,
                                CheckAuthResponse* o) override {
    grpc::Status status = handle(c, "checkAuthSession", *r);
    std::lock_guard lock(mutex);
    o->set_status(static_cast<AuthStatus>(sessionStatus));
    return status;
  }
  grpc::Status signup(grpc::ServerContext* c, const SignupRequest* r,
                      google::protobuf::Empty*) override {
    return handle(c, "signup", *r);
  }
  grpc::Status confirmSignup(grpc::ServerContext* c, const ConfirmMessage* r,
                             UserCredentials* o) override {
    return answerCredentials(c, "confirmSignup", *r, o);
  }
  grpc::Status confirmPasswordRecovery(grpc::ServerContext* c, const ConfirmMessage* r,
                                       UserCredentials* o) override {
    return answerCredentials(c, "confirmPasswordRecovery", *r, o);
  }
  grpc::Status recoverPassword(grpc::ServerContext* c, const RecoverPasswordRequest* r,
                               google::protobuf::Empty*) override {
    return handle(c, "recoverPassword", *r);
  }
  grpc::Status resendConfirmation(grpc::ServerContext* c, const ResendConfirmRequest* r,
                                  google::protobuf::Empty*) override {
    return handle(c, "resendConfirmation", *r);
  }
  grpc::Status signout(grpc::ServerContext* c, const SignoutRequest* r,
                       google::protobuf::Empty*) override {
    return handle(c, "signout", *r);
  }
};

ScriptedAuthServer::ScriptedAuthServer() : m_impl(std::make_unique<Impl>()) {
  const QString certs = qEnvironmentVariable("KESTROVA_DEV_CERTS");
  if (certs.isEmpty()) throw std::runtime_error("KESTROVA_DEV_CERTS is not set");
  grpc::SslServerCredentialsOptions tls(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  tls.pem_root_certs = readFile(certs + QStringLiteral("/ca-cert.pem"));
  tls.pem_key_cert_pairs.push_back({readFile(certs + QStringLiteral("/server-key.pem")),
                                    readFile(certs + QStringLiteral("/server-cert.pem"))});
  grpc::ServerBuilder builder;
  // Port 0 lets the system pick a free one; the builder writes the choice to `m_port`, which stays
  // 0 if binding fails.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &m_port);
  builder.RegisterService(m_impl.get());
  m_impl->server = builder.BuildAndStart();
  if (!m_impl->server || m_port == 0) throw std::runtime_error("the auth server did not start");
  setCredentials("ann@lab.org", "Ann Lee", 0, "token-abc123", "sid-xyz789");
}

ScriptedAuthServer::~ScriptedAuthServer() {
  // A deadline of now cancels calls still in their scripted delay instead of waiting for them.
  m_impl->server->Shutdown(std::chrono::system_clock::now());
}

void ScriptedAuthServer::script(const std::string& method, ScriptedAnswer answer) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->answers[method] = std::move(answer);
}

void ScriptedAuthServer::setCredentials(std::string email, std::string fullname, int role,
                                        std::string token, std::string sid) {
  std::lock_guard lock(m_impl->mutex);
  UserCredentials& c = m_impl->credentials;
  c.mutable_userinfo()->set_email(std::move(email));
  c.mutable_userinfo()->set_fullname(std::move(fullname));
  c.mutable_userinfo()->set_role(role);
  c.set_token(std::move(token));
  c.set_sid(std::move(sid));
}

void ScriptedAuthServer::setSessionStatus(int status) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->sessionStatus = status;
}

std::vector<AuthCall> ScriptedAuthServer::calls() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->seen;
}

std::vector<AuthCall> ScriptedAuthServer::calls(const std::string& method) const {
  std::vector<AuthCall> out;
  // The loop runs over a temporary copy, so moving out of it leaves the log intact.
  for (AuthCall& call : calls()) {
    if (call.method == method) out.push_back(std::move(call));
  }
  return out;
}

}  // namespace testing_support
