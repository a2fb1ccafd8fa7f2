/*
 * Settles the device identity for later synchronous reads. ensureInitialized() must finish before
 * deviceId() is called, because the flag is set only once the id is stored. A PlatformError leaves
 * the system GUID empty, so value_or() picks the random identity drawn beforehand.
 */
#include "core/device_info/device_info.h"

#include "platform/device_information.h"

#include <QRandomGenerator>

DeviceInfo::DeviceInfo(platform::DeviceInformation& platform) : m_platform(platform) {}

QString DeviceInfo::randomIdentity() {
  QByteArray bytes(10, '\0');
  for (auto& b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(255));
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<void> DeviceInfo::ensureInitialized() {
  const QString fallback = randomIdentity();
  std::optional<QString> guid;
  try {
    guid = platform::DeviceInformation::systemGuid(co_await m_platform.deviceInfo());
  } catch (const PlatformError&) {
    // No device information: the random identity serves.
  }
  m_deviceId = guid.value_or(fallback);
  m_initialized = true;
}

const QString& DeviceInfo::deviceId() const {
  if (!m_initialized) throw DeviceInfoError();
  return m_deviceId;
}
