#pragma once

#include "core/connection/connection_config.h"
#include "core/global_settings/image_quality.h"

#include <QObject>

// Fetches and caches tiles; owns the background workers. For now it holds its settings and can be
// disposed; fetching arrives with the tile work.
class TileProcessor : public QObject {
  Q_OBJECT

 public:
  TileProcessor(ServiceConnectionConfig image, ImageQuality quality, QObject* parent = nullptr)
      : QObject(parent), m_service(std::move(image)), m_quality(quality) {}

  ImageQuality quality() const { return m_quality; }
  bool isDisposed() const { return m_disposed; }
  // Stops the background workers; called once at shutdown.
  void dispose() { m_disposed = true; }

 private:
  ServiceConnectionConfig m_service;
  ImageQuality m_quality;
  bool m_disposed = false;
};
