#include "core/global_settings/global_settings.h"

#include "platform/preferences_store.h"

GlobalSettings::GlobalSettings(platform::PreferencesStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
  if (auto v = m_store.getInt(QStringLiteral("settings::darkMode"))) m_darkMode = *v == 1;
  if (auto v = m_store.getInt(QStringLiteral("settings::mainColor"))) {
    m_mainColor = QColor::fromRgba(static_cast<QRgb>(*v));
  }
  // A stored number that names no quality reads as the default.
  if (auto v = m_store.getInt(QStringLiteral("settings::imageQuality")); v && *v >= 0 && *v <= 4) {
    m_imageQuality = static_cast<ImageQuality>(*v);
  }
}
