/*
 * Applies the theme that the settings ask for and fades visible windows over from their old look.
 * follow() runs at construction and on each settings change, and returns early when neither dark
 * nor mainColor differs. Otherwise it grabs the windows, applies the theme, then covers each
 * window with its old picture. The grab has to come first, or the pictures would already show the
 * new theme.
 */
#include "core/themes/app_theme.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/theme_switcher_button.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

// The window as it looked before the change, fading out over the new theme.
class CrossFade : public QWidget {
 public:
  CrossFade(QWidget* window, QPixmap before) : QWidget(window), m_before(std::move(before)) {
    // Clicks reach the window beneath during the fade.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(AppTheme::kFadeMs);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      m_opacity = v.toDouble();
      update();
    });
    // The overlay removes itself when the fade ends; if the window goes earlier, it is deleted as
    // the window's child.
    connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
    fade->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_before);
  }

 private:
  QPixmap m_before;
  double m_opacity = 1.0;
};

}  // namespace

AppTheme::AppTheme(GlobalSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {
  connect(&m_settings, &GlobalSettings::changed, this, &AppTheme::follow);
  follow();
}

void AppTheme::follow() {
  const KestrovaTheme wanted = mainTheme(m_settings);
  // Other settings change far more often than the look; those changes leave the theme alone.
  if (m_current && m_current->dark == wanted.dark && m_current->mainColor == wanted.mainColor) {
    return;
  }
  // At construction there is no earlier look to fade from, so no pictures are taken.
  const bool first = !m_current;
  QList<QPair<QPointer<QWidget>, QPixmap>> before;
  if (!first) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && !window->size().isEmpty()) before.append({window, window->grab()});
    }
  }
  m_current = std::make_shared<const KestrovaTheme>(wanted);
  theming::applyToApplication(m_current);
  for (const auto& [window, picture] : before) {
    // The QPointer is null if the window was destroyed while the theme was being applied.
    if (window) new CrossFade(window, picture);
  }
}
