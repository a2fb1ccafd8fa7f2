#pragma once

#include "core/app_services.h"
#include "features/session/session_services.h"

#include <QWidget>

class ColorPicker;
class ImageQualitySelector;
class KestrovaDialog;
class ScaleSliderTypeSelector;
class TileSpeedTestWidget;
class ToggleSwitch;

// The settings screen: one row per setting, 8 apart — its label on the left, its control in the
// 60-wide slot on the right — in a scrolling column. The rows follow the settings: a change made
// elsewhere (a reset, the theme switch) shows here at once.
class SettingsView : public QWidget {
  Q_OBJECT

 public:
  SettingsView(bool inDialog, const AppServices& app, const SessionServices& session,
               QWidget* parent = nullptr);

  // The dialog form, titled with the settings icon, over `parent`'s window; it deletes itself when
  // closed.
  static KestrovaDialog* openDialog(const AppServices& app, const SessionServices& session,
                                    QWidget* parent);

  ToggleSwitch* darkModeSwitch() const { return m_darkMode; }
  ToggleSwitch* imageGroupsSwitch() const { return m_imageGroups; }
  ToggleSwitch* viewfinderSwitch() const { return m_viewfinder; }
  QWidget* viewfinderRow() const { return m_viewfinderRow; }
  QWidget* resetButton() const { return m_reset; }
  ScaleSliderTypeSelector* scaleSliderTypeSelector() const { return m_scaleSliderType; }
  ImageQualitySelector* imageQualitySelector() const { return m_imageQuality; }
  // Null when the session has no speed-test holder (tests that leave it out).
  TileSpeedTestWidget* speedTestRow() const { return m_speedTest; }

 private:
  QWidget* buildRows();
  void showSettings();
  void checkViewfinder();

  AppServices m_app;
  SessionServices m_session;
  ToggleSwitch* m_darkMode = nullptr;
  ToggleSwitch* m_imageGroups = nullptr;
  ToggleSwitch* m_viewfinder = nullptr;
  QWidget* m_viewfinderRow = nullptr;
  QWidget* m_viewfinderSlot = nullptr;
  QWidget* m_reset = nullptr;
  ScaleSliderTypeSelector* m_scaleSliderType = nullptr;
  ImageQualitySelector* m_imageQuality = nullptr;
  TileSpeedTestWidget* m_speedTest = nullptr;
};
