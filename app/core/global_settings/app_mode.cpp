/*
 * Maps roles to the modes they may use, and modes to translation keys such as
 * "app_modes.view.name". Each list returned here is non-empty and starts with view; GlobalSettings
 * relies on that when it falls back to first().
 */
#include "core/global_settings/app_mode.h"

QList<AppMode> availableModes(UserRole role) {
  switch (role) {
    case UserRole::basic:
    case UserRole::advanced:
      return {AppMode::view};
    case UserRole::expert:
    case UserRole::admin:
    case UserRole::developer:
    case UserRole::root:
      return {AppMode::view, AppMode::annotation};
  }
  // Reached only by a number that names no listed role.
  return {AppMode::view};
}

namespace {
QString modeKey(AppMode mode) {
  switch (mode) {
    case AppMode::view: return QStringLiteral("app_modes.view");
    case AppMode::annotation: return QStringLiteral("app_modes.annotation");
    case AppMode::study: return QStringLiteral("app_modes.study");
  }
  return QStringLiteral("app_modes.view");
}
}  // namespace

QString appModeNameKey(AppMode mode) { return modeKey(mode) + QStringLiteral(".name"); }
QString appModeDescriptionKey(AppMode mode) { return modeKey(mode) + QStringLiteral(".description"); }
