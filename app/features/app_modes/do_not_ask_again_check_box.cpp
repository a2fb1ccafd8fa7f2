/*
 * Keeps a check box and one boolean setting in step: a toggle writes the setting, and a settings
 * change reads it back into the box.
 */
#include "features/app_modes/do_not_ask_again_check_box.h"

#include "core/global_settings/global_settings.h"
#include "translations/text_binding.h"

#include <QSignalBlocker>

DoNotAskAgainCheckBox::DoNotAskAgainCheckBox(GlobalSettings& settings,
                                             const Localization& localization, QWidget* parent)
    : QCheckBox(parent), m_settings(settings) {
  setCursor(Qt::PointingHandCursor);
  bindText(this, localization, QStringLiteral("app_modes.show_on_start"));
  showSetting();
  connect(this, &QCheckBox::toggled, this,
          [this](bool on) { m_settings.showAppModeSelectorOnStart().setValue(on); });
  connect(&m_settings, &GlobalSettings::changed, this, &DoNotAskAgainCheckBox::showSetting);
}

void DoNotAskAgainCheckBox::showSetting() {
  // Without the blocker, setChecked() would emit toggled() and write back the value just read.
  const QSignalBlocker quiet(this);
  setChecked(m_settings.showAppModeSelectorOnStart().value());
}
