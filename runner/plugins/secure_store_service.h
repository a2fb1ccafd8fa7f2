#pragma once

#include <engine/plugin.h>

#include <QString>

namespace plugins {

// Secrets in the desktop's keychain (the Secret Service on Linux). Where no keychain can be
// reached, nothing is kept: the keychain library's clear-text fallback stays off.
// Replies come later, from the keychain job's completion on the UI thread.
class SecureStoreService : public engine::Plugin {
 public:
  explicit SecureStoreService(QString service = QStringLiteral("kestrova"));

  QString name() const override;
  void registerWith(engine::PluginRegistrar& registrar) override;

 private:
  QString m_service;
};

}  // namespace plugins
