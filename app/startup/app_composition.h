#pragma once

#include "core/app_services.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class KestrovaApp;

// Makes the process-wide services once, in their fixed order, and the root screen. Owns them all
// until the process ends.
class AppComposition : public QObject {
  Q_OBJECT

 public:
  explicit AppComposition(engine::Engine& engine, QObject* parent = nullptr);
  ~AppComposition() override;

  // Builds the services step by step, each asynchronous step awaited before the next, and answers
  // the root screen (not yet shown).
  QCoro::Task<KestrovaApp*> start();
  // Stops the tile processor's background workers; the host calls it when the app quits.
  void shutdown();

  const AppServices& services() const { return m_services; }

 private:
  struct Owned;
  std::unique_ptr<Owned> m_owned;
  AppServices m_services;
};
