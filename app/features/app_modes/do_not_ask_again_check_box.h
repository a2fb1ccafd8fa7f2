#pragma once

#include <QCheckBox>

class GlobalSettings;
class Localization;

// "Show on start": ticked while the modes selector opens each session; ticking writes the setting.
class DoNotAskAgainCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  DoNotAskAgainCheckBox(GlobalSettings& settings, const Localization& localization,
                        QWidget* parent = nullptr);

 private:
  void showSetting();

  GlobalSettings& m_settings;
};
