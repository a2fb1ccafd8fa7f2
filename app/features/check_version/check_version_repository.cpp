/*
 * Fetches the latest version text in two awaited steps, channel set-up and one unary call, which
 * share a single time budget.
 */
#include "features/check_version/check_version_repository.h"

#include "core/connection/grpc_bridge.h"
#include "core/connection/secure_channel.h"

#include "status_service.grpc.pb.h"

#include <QElapsedTimer>

#include <algorithm>

using std::chrono::milliseconds;

QCoro::Task<QString> CheckVersionRepository::getLatestVersion(QObject* context,
                                                              milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  auto channel = co_await setupChannel(m_service, context, limit);
  // Of 5000 ms, a set-up of 1200 ms leaves 3800 ms for the call; one that used up the limit leaves
  // 0, not a negative time.
  const milliseconds left = std::max(milliseconds(0), limit - milliseconds(clock.elapsed()));
  const VersionResponse response =
      co_await unaryCall(context, std::move(channel), RPC_METHOD(StatusService, getLatestVersion),
                         google::protobuf::Empty(), {}, left);
  co_return QString::fromStdString(response.version());
}
