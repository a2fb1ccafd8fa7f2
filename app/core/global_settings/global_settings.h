#pragma once

#include "features/auth/model/auth_credentials.h"

#include <QColor>
#include <QObject>

#include <optional>

namespace platform {
class PreferencesStore;
}

// Tile quality asked of the server, lowest first.
enum class ImageQuality { vlq = 0, lq = 1, mq = 2, hq = 3, uhq = 4 };

// The user's preferences for the whole process, read from the preferences store at start.
// This first version carries what start-up and theming read; the full set of properties with
// their saving arrives with the settings screens.
class GlobalSettings : public QObject {
  Q_OBJECT

 public:
  explicit GlobalSettings(platform::PreferencesStore& store, QObject* parent = nullptr);

  bool darkMode() const { return m_darkMode; }
  QColor mainColor() const { return m_mainColor; }
  ImageQuality imageQuality() const { return m_imageQuality; }

  const std::optional<AuthCredentials>& credentials() const { return m_credentials; }
  void setCredentials(AuthCredentials credentials) { m_credentials = std::move(credentials); }

  static QColor defaultMainColor() { return QColor(0xFF3F51B5); }  // indigo, shade 500

 Q_SIGNALS:
  void changed();

 private:
  platform::PreferencesStore& m_store;
  bool m_darkMode = false;
  QColor m_mainColor = defaultMainColor();
  ImageQuality m_imageQuality = ImageQuality::uhq;
  std::optional<AuthCredentials> m_credentials;
};
