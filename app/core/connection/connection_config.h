#pragma once

#include <QMap>
#include <QString>

// The address of one service role: where its channel connects.
struct ServiceConnectionConfig {
  QString host;
  int port = 0;
  bool secure = true;

  // "host:port", the channel's target.
  QString target() const;

  bool operator==(const ServiceConnectionConfig&) const = default;
};

// Where the server's services listen: one host, and one port per service role — the base port of
// the port group "main" plus the role's offset ("image" 9001, "info" 9002, "check" 9004,
// "auth" 9005, "control" 9006). The default host is "localhost", or KESTROVA_SERVER_HOST, which a
// deployment sets in its launcher. One instance per process; UI thread.
class ConnectionConfig {
 public:
  // The app's configuration: ports from the group "main", whatever `groupName` says.
  ConnectionConfig(QString groupName, bool secure, QString host);
  // Tests only: a server on other ports, e.g. {"check", 40123}. Roles left out are unknown.
  ConnectionConfig(QString host, QMap<QString, int> servicePorts);

  static QString defaultServerHost();

  const QString& groupName() const { return m_groupName; }
  // Ports stay as they were computed: they always come from the group "main".
  void setGroupName(QString groupName) { m_groupName = std::move(groupName); }
  bool secure() const { return m_secure; }
  const QString& host() const { return m_host; }
  const QMap<QString, int>& serviceOffsets() const { return m_serviceOffsets; }
  const QMap<QString, int>& portGroups() const { return m_portGroups; }
  const QMap<QString, int>& servicePorts() const { return m_servicePorts; }

  // The address of a role; a role without a port is a programming error (StateError).
  ServiceConnectionConfig configByName(const QString& role) const;

  ServiceConnectionConfig imageService() const { return configByName(QStringLiteral("image")); }
  ServiceConnectionConfig infoService() const { return configByName(QStringLiteral("info")); }
  ServiceConnectionConfig checkService() const { return configByName(QStringLiteral("check")); }
  ServiceConnectionConfig authService() const { return configByName(QStringLiteral("auth")); }
  ServiceConnectionConfig controlService() const { return configByName(QStringLiteral("control")); }

 private:
  void initialize();
  // Set once: a second call is a programming error (StateError).
  void setPortGroups(QMap<QString, int> groups);

  QString m_groupName;
  bool m_secure = true;
  QString m_host;
  QMap<QString, int> m_serviceOffsets;
  QMap<QString, int> m_portGroups;
  QMap<QString, int> m_servicePorts;
};
