#include "core/connection/grpc_bridge.h"

#include "core/connection/housekeeping.h"

#include <QThreadPool>

namespace {

// Two threads: a set-up reads three small files and makes a channel in milliseconds, and dropping a
// context is quicker still; two keep one slow release from delaying a set-up.
class HousekeepingPool : public QThreadPool {
 public:
  HousekeepingPool() {
    setMaxThreadCount(2);
    setObjectName(QStringLiteral("grpc-housekeeping"));
  }
};

Q_GLOBAL_STATIC(HousekeepingPool, housekeepingPool)

}  // namespace

bool runHousekeeping(std::function<void()> work) {
  QThreadPool* pool = housekeepingPool();
  if (!pool) return false;
  pool->start(std::move(work));
  return true;
}

std::exception_ptr errorFromStatus(const grpc::Status& status) {
  const QString message = QString::fromStdString(status.error_message());
  if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) {
    return std::make_exception_ptr(TimeoutError(message));
  }
  return std::make_exception_ptr(RpcError(static_cast<int>(status.error_code()), message));
}

void applyCallOptions(grpc::ClientContext& context, const CallOptions& options) {
  for (const auto& [key, value] : options.metadata) {
    context.AddMetadata(key.toStdString(), value.toStdString());
  }
}

namespace bridge_detail {

void releaseOffCallbackThread(std::shared_ptr<void> holder) {
  if (!holder) return;
  // Shared so that a refused task leaves the holder here: the process is ending, and keeping it
  // beats aborting.
  auto kept = std::make_shared<std::shared_ptr<void>>(std::move(holder));
  if (!runHousekeeping([kept] { kept->reset(); })) new std::shared_ptr<void>(std::move(*kept));
}

}  // namespace bridge_detail
