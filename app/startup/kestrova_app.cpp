#include "startup/kestrova_app.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/app_theme.h"
#include "platform/window_control.h"
#include "startup/app_navigator.h"

#include <QVBoxLayout>

KestrovaApp::KestrovaApp(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_navigator(new AppNavigator(services, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_navigator);
  setAutoFillBackground(true);
  connect(m_services.settings, &GlobalSettings::changed, this, &KestrovaApp::applyTheme);
  applyTheme();
  // The theme of every window follows the dark mode and the main colour from now on.
  new AppTheme(*m_services.settings, this);
}

void KestrovaApp::applyTheme() {
  m_services.windowControl->setMinWindowSize(300.0, 300.0);
}
