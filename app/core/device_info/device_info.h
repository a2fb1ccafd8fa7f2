#pragma once

#include "core/async/errors.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace platform {
class DeviceInformation;
}

// Raised when the device identity is read before it was initialised.
class DeviceInfoError : public KestrovaError {
 public:
  DeviceInfoError() = default;
};

// The identity of this machine, sent to the auth service as "device": the system's machine id,
// or where there is none a random identity drawn at every start (it is not stored).
class DeviceInfo {
 public:
  explicit DeviceInfo(platform::DeviceInformation& platform);

  QCoro::Task<void> ensureInitialized();
  bool isInitialized() const { return m_initialized; }
  // Throws DeviceInfoError before ensureInitialized() has finished.
  const QString& deviceId() const;

  // 10 random bytes, each uniform in 0–254, as URL-safe Base64 with padding (16 characters).
  static QString randomIdentity();

 private:
  platform::DeviceInformation& m_platform;
  QString m_deviceId;
  bool m_initialized = false;
};
