#include "core/connection/secure_channel.h"

#include "core/async/errors.h"
#include "core/connection/completion.h"
#include "core/connection/housekeeping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <climits>

namespace {

using ChannelPtr = std::shared_ptr<grpc::Channel>;

// Worker thread; `assets` resolved by the caller (the application's paths belong to its thread).
std::string readAsset(const QString& assets, const QString& relativePath) {
  const QString path = QDir(assets).filePath(relativePath);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw ChannelSetupError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  }
  const QByteArray content = file.readAll();
  // An empty trust store would make gRPC fall back to the system's roots; empty files are as good
  // as missing.
  if (content.trimmed().isEmpty()) throw ChannelSetupError(QStringLiteral("%1 is empty").arg(path));
  return content.toStdString();
}

grpc::ChannelArguments channelArguments() {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, 300'000);
  // No keep-alive pings (INT_MAX disables them), a 20-s ping time-out, none without calls.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, INT_MAX);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20'000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
  // Reconnect back-off: 1 s, growing by gRPC's fixed factor 1.6 ± 20 % jitter, at most 120 s.
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 1'000);
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 1'000);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 120'000);
  // Each channel owns its connections: a channel made anew after a failure connects afresh instead
  // of inheriting the back-off of a shared connection.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // Compression, user agent, ALPN ("grpc-exp", "h2") and TCP no-delay are gRPC's defaults.
  return args;
}

// Worker thread.
ChannelPtr makeChannel(const ServiceConnectionConfig& service, const QString& assets) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = readAsset(assets, QStringLiteral("cert/ca-cert.pem"));
  tls.pem_cert_chain = readAsset(assets, QStringLiteral("cert/client-cert.pem"));
  tls.pem_private_key = readAsset(assets, QStringLiteral("cert/client-key.pem"));
  // The target's host is the name the server's certificate is checked against.
  return grpc::CreateCustomChannel(service.target().toStdString(), grpc::SslCredentials(tls),
                                   channelArguments());
}

}  // namespace

QString assetsDirectory() {
  const QString fromEnvironment = qEnvironmentVariable("KESTROVA_ASSETS_DIR");
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
}

QCoro::Task<ChannelPtr> setupChannel(ServiceConnectionConfig service, QObject* context,
                                     std::chrono::milliseconds limit) {
  auto completion = std::make_shared<bridge_detail::Completion<ChannelPtr>>(context);
  const std::weak_ptr<bridge_detail::Completion<ChannelPtr>> weak = completion;
  QTimer::singleShot(limit, completion->guard(), [weak] {
    if (auto waiting = weak.lock()) {
      waiting->fail(
          std::make_exception_ptr(TimeoutError(QStringLiteral("channel set-up too slow"))));
    }
  });
  // Here, not in the task: applicationDirPath() and the environment belong to this thread.
  const QString assets = assetsDirectory();
  const bool started = runHousekeeping([service, assets, weak, poster = completion->poster()] {
    ChannelPtr channel;
    std::exception_ptr error;
    try {
      channel = makeChannel(service, assets);
    } catch (...) {
      error = std::current_exception();
    }
    poster.post([weak, channel = std::move(channel), error]() mutable {
      auto waiting = weak.lock();
      if (!waiting) return;
      if (error) {
        waiting->fail(error);
      } else {
        waiting->succeed(std::move(channel));
      }
    });
  });
  if (!started) throw ChannelSetupError(QStringLiteral("the application is ending"));
  co_await completion->wait();
  co_return completion->take();
}
