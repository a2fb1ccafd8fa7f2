#pragma once

#include <QString>

// Where the services listen. The default host is "localhost", overridable by the environment
// variable KESTROVA_SERVER_HOST (a deployment sets it in its launcher); the ports are those of the
// port group: base port plus a fixed offset per service.
// (The secure channel built on this arrives with the wire-protocol layer.)
struct ServiceConnectionConfig {
  QString host;
  int port = 0;
  bool secure = true;
};

class ConnectionConfig {
 public:
  ConnectionConfig(QString group, bool secure, QString host);

  // The host of this deployment.
  static QString defaultServerHost();

  const QString& group() const { return m_group; }
  bool secure() const { return m_secure; }
  const QString& host() const { return m_host; }
  int basePort() const { return 9000; }

  ServiceConnectionConfig image() const { return service(1); }
  ServiceConnectionConfig info() const { return service(2); }
  ServiceConnectionConfig check() const { return service(4); }
  ServiceConnectionConfig auth() const { return service(5); }
  ServiceConnectionConfig control() const { return service(6); }

 private:
  ServiceConnectionConfig service(int offset) const { return {m_host, basePort() + offset, m_secure}; }

  QString m_group;
  bool m_secure;
  QString m_host;
};
