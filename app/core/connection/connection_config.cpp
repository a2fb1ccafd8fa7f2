/*
 * Computes one port per service role while a configuration is being built, then answers lookups by
 * role from that table. Both constructors run initialize(), and the second then swaps in its own
 * ports. Lookups read only the host and the port table, so the group name and the secure flag do
 * not affect them.
 */
#include "core/connection/connection_config.h"

#include "core/async/errors.h"

#include <QtGlobal>

namespace {
const QString kPortGroupUsed = QStringLiteral("main");
}

QString ServiceConnectionConfig::target() const {
  return host + QLatin1Char(':') + QString::number(port);
}

ConnectionConfig::ConnectionConfig(QString groupName, bool secure, QString host)
    : m_groupName(std::move(groupName)), m_secure(secure), m_host(std::move(host)) {
  initialize();
}

ConnectionConfig::ConnectionConfig(QString host, QMap<QString, int> servicePorts)
    : m_groupName(kPortGroupUsed), m_host(std::move(host)) {
  initialize();
  // Must follow initialize(), which fills the table itself. The given map replaces it whole: with
  // only "check" in it, looking up "auth" throws.
  m_servicePorts = std::move(servicePorts);
}

QString ConnectionConfig::defaultServerHost() {
  // Trimmed first, so a value of only blanks counts as unset.
  const QString fromEnvironment = qEnvironmentVariable("KESTROVA_SERVER_HOST").trimmed();
  return fromEnvironment.isEmpty() ? QStringLiteral("localhost") : fromEnvironment;
}

void ConnectionConfig::initialize() {
  m_serviceOffsets = {{QStringLiteral("image"), 1},
                      {QStringLiteral("info"), 2},
                      {QStringLiteral("check"), 4},
                      {QStringLiteral("auth"), 5},
                      {QStringLiteral("control"), 6}};
  setPortGroups({{QStringLiteral("main"), 9000},
                 {QStringLiteral("dev"), 6000},
                 {QStringLiteral("local"), 5000}});
  // Needs the groups set above: value() answers 0 for a missing key, which would give "auth" port
  // 5 instead of 9005.
  const int base = m_portGroups.value(kPortGroupUsed);
  m_servicePorts.clear();
  for (auto it = m_serviceOffsets.cbegin(); it != m_serviceOffsets.cend(); ++it) {
    m_servicePorts.insert(it.key(), base + it.value());
  }
}

void ConnectionConfig::setPortGroups(QMap<QString, int> groups) {
  // An empty map is the only sign of "not set yet".
  if (!m_portGroups.isEmpty()) throw StateError(QStringLiteral("port groups are set once"));
  m_portGroups = std::move(groups);
}

ServiceConnectionConfig ConnectionConfig::configByName(const QString& role) const {
  const auto it = m_servicePorts.constFind(role);
  if (it == m_servicePorts.cend()) {
    throw StateError(QStringLiteral("no port for the service role \"%1\"").arg(role));
  }
  // Every channel is secure, whatever the configuration says.
  return {m_host, it.value(), true};
}
