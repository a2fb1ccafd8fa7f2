#pragma once

#include "core/connection/connection_config.h"

#include <QObject>

class RiverStreams;

// Watches the server's reachability and publishes ConnectionOn / ConnectionOff on the bus.
// For now it only holds its configuration; the periodic probe arrives with the wire protocol.
class ConnectionController : public QObject {
  Q_OBJECT

 public:
  ConnectionController(ServiceConnectionConfig check, RiverStreams& river, QObject* parent = nullptr);

  const ServiceConnectionConfig& service() const { return m_service; }

 private:
  ServiceConnectionConfig m_service;
  RiverStreams& m_river;
};
