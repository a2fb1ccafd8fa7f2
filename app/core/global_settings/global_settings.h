#pragma once

#include "core/global_settings/app_mode.h"
#include "core/global_settings/image_quality.h"
#include "core/global_settings/property.h"
#include "core/global_settings/setting_enums.h"
#include "core/user/auth_credentials.h"

#include <QColor>
#include <QObject>

#include <array>
#include <optional>

namespace platform {
class PreferencesStore;
}

// The user's preferences for the whole process, each kept in the preferences store under
// "settings::" + its key as an integer. Any change tells the listeners (`changed()`) on the next
// turn of the event loop and then writes all preferences back, without waiting for the store.
// Also carries the logged-in user's credentials, to which the app mode is held. UI thread.
//
//   settings.darkMode().value();            settings.darkMode().switchValue();
//   settings.imageQuality().setValue(ImageQuality::hq);
//   settings.mainColor().value();           // the primary colour of the main swatch
class GlobalSettings : public QObject {
  Q_OBJECT

 public:
  // Builds every preference from what the store holds; a stored integer that names nothing
  // reads as the default.
  explicit GlobalSettings(platform::PreferencesStore& store, QObject* parent = nullptr);
  ~GlobalSettings() override;

  BinaryProperty& imageGrouping() { return m_imageGrouping; }
  BinaryProperty& darkMode() { return m_darkMode; }
  BinaryProperty& benchmarkMode() { return m_benchmarkMode; }
  BinaryProperty& showViewfinder() { return m_showViewfinder; }
  BinaryProperty& showAppModeSelectorOnStart() { return m_showAppModeSelectorOnStart; }
  Property<SliderScaleType>& scaleSlider() { return m_scaleSlider; }
  Property<TagDialogView>& tagDialogView() { return m_tagDialogView; }
  Property<LayerDialogView>& layerDialogView() { return m_layerDialogView; }
  Property<ImageQuality>& imageQuality() { return m_imageQuality; }
  Property<QColor>& mainColor() { return m_mainColor; }

  const BinaryProperty& imageGrouping() const { return m_imageGrouping; }
  const BinaryProperty& darkMode() const { return m_darkMode; }
  const BinaryProperty& benchmarkMode() const { return m_benchmarkMode; }
  const BinaryProperty& showViewfinder() const { return m_showViewfinder; }
  const BinaryProperty& showAppModeSelectorOnStart() const { return m_showAppModeSelectorOnStart; }
  const Property<SliderScaleType>& scaleSlider() const { return m_scaleSlider; }
  const Property<TagDialogView>& tagDialogView() const { return m_tagDialogView; }
  const Property<LayerDialogView>& layerDialogView() const { return m_layerDialogView; }
  const Property<ImageQuality>& imageQuality() const { return m_imageQuality; }
  const Property<QColor>& mainColor() const { return m_mainColor; }

  // All eleven preferences in the order in which they are saved.
  const std::array<PropertyBase*, 11>& props() const { return m_props; }

  // The current mode, held to the modes of the user's role (basic without credentials): a mode
  // the user may not use is replaced by the first available one, which is then saved.
  AppMode appMode();
  // Sets `mode` if the user may use it, else the first available mode.
  void setAppMode(AppMode mode);

  // Every preference back to its default, then one notification and one save of all.
  void resetAllSettings();

  // None before the first login; replaced when a session starts, kept after logging out.
  const std::optional<AuthCredentials>& credentials() const { return m_credentials; }
  void setCredentials(AuthCredentials credentials) { m_credentials = std::move(credentials); }

  // Indigo, shade 500: the primary colour of the default main swatch.
  static QColor defaultMainColor() { return QColor::fromRgba(0xFF3F51B5); }

 Q_SIGNALS:
  // A preference changed (or all were reset); emitted before the preferences are saved.
  void changed();

 private:
  // Tells the listeners, then writes every preference back.
  void notify();
  QList<AppMode> availableModesOfUser() const;

  platform::PreferencesStore& m_store;
  std::optional<AuthCredentials> m_credentials;
  BinaryProperty m_imageGrouping;
  BinaryProperty m_darkMode;
  Property<SliderScaleType> m_scaleSlider;
  Property<QColor> m_mainColor;
  BinaryProperty m_benchmarkMode;
  BinaryProperty m_showViewfinder;
  Property<TagDialogView> m_tagDialogView;
  Property<LayerDialogView> m_layerDialogView;
  BinaryProperty m_showAppModeSelectorOnStart;
  Property<AppMode> m_appMode;
  Property<ImageQuality> m_imageQuality;
  std::array<PropertyBase*, 11> m_props;
};
