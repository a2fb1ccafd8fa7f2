#include "core/connection/grpc_bridge.h"

#include <QThreadPool>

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
  if (QThreadPool* pool = QThreadPool::globalInstance()) {
    pool->start([holder = std::move(holder)]() mutable { holder.reset(); });
  } else {
    // The process is ending: keeping it beats aborting.
    new std::shared_ptr<void>(std::move(holder));
  }
}

}  // namespace bridge_detail
