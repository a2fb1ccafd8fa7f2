#include "core/connection/connection_config.h"

#include <QtGlobal>

ConnectionConfig::ConnectionConfig(QString group, bool secure, QString host)
    : m_group(std::move(group)), m_secure(secure), m_host(std::move(host)) {}

QString ConnectionConfig::defaultServerHost() {
  const QString fromEnvironment = qEnvironmentVariable("KESTROVA_SERVER_HOST").trimmed();
  return fromEnvironment.isEmpty() ? QStringLiteral("localhost") : fromEnvironment;
}
