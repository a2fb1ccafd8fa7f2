#pragma once

#include "core/connection/connection_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

class QObject;

// Asks the server's status service for the latest released version of the app.
class CheckVersionRepository {
 public:
  explicit CheckVersionRepository(ServiceConnectionConfig check) : m_service(std::move(check)) {}

  const ServiceConnectionConfig& service() const { return m_service; }

  // Sets up a new channel and client for this one call: nothing is kept between checks. `limit`
  // covers set-up and call together. Fails with ChannelSetupError, RpcError or TimeoutError.
  // UI thread; never resumes once `context` is gone.
  QCoro::Task<QString> getLatestVersion(QObject* context,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  ServiceConnectionConfig m_service;
};
