#pragma once

#include "core/connection/connection_config.h"

#include <chrono>

// The only client of the server's auth service. For now it holds its settings; the calls arrive
// with the wire protocol.
class AuthRepository {
 public:
  AuthRepository(ServiceConnectionConfig service, std::chrono::milliseconds timeout)
      : m_service(std::move(service)), m_timeout(timeout) {}

  const ServiceConnectionConfig& service() const { return m_service; }
  std::chrono::milliseconds timeout() const { return m_timeout; }

 private:
  ServiceConnectionConfig m_service;
  std::chrono::milliseconds m_timeout;
};
