/*
 * A tool button whose list picks a language and whose face shows the current one. A pick only runs
 * the callback; the face changes when Localization signals, so a callback that does not switch the
 * language leaves the flag alone. The list is filled once, since each language's name is the same
 * whatever language is current.
 */
#include "translations/popup_language_menu.h"

#include "translations/localization.h"

#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

constexpr int kFaceFlagSize = 24;
constexpr int kInnerMargin = 8;
constexpr int kListFlagSize = 32;
constexpr int kTitleLargePixels = 25;

// The list's flags are larger than the style's small icons.
class LargeMenuIcons : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // QMenu sizes its icons by this metric, so without the override the flags would be drawn at
    // the style's smaller size.
    if (metric == PM_SmallIconSize) return kListFlagSize;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

QString flagPath(const QString& language) {
  return QStringLiteral(":/assets/images/flags/%1.png").arg(language);
}

QIcon flagIcon(const QString& path, int size) {
  // A new pixmap has undefined contents, so it is cleared before anything is drawn.
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  const QImage image(path);
  if (!image.isNull()) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to the square, whatever its own proportions.
    painter.drawImage(QRect(0, 0, size, size), image);
  }
  return QIcon(picture);
}

PopupLanguageMenu::PopupLanguageMenu(Localization& localization, QWidget* parent)
    : PopupLanguageMenu(
          localization,
          [&localization](const QString& language) { localization.setLanguage(language); },
          parent) {}

PopupLanguageMenu::PopupLanguageMenu(Localization& localization,
                                     std::function<void(const QString&)> onPicked, QWidget* parent)
    : QToolButton(parent), m_localization(localization) {
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setIconSize(QSize(kFaceFlagSize, kFaceFlagSize));
  // 24 + 2 × 8 makes a face 40 pixels square.
  setFixedSize(kFaceFlagSize + 2 * kInnerMargin, kFaceFlagSize + 2 * kInnerMargin);

  auto* menu = new QMenu(this);
  auto* style = new LargeMenuIcons();
  // setStyle() does not take ownership, so the menu is made the parent and deletes the style with
  // itself.
  style->setParent(menu);
  menu->setStyle(style);
  QFont font = menu->font();
  font.setPixelSize(kTitleLargePixels);
  menu->setFont(font);
  for (const QString& language : Localization::supportedLanguages()) {
    QAction* action = menu->addAction(flagIcon(flagPath(language), kListFlagSize),
                                      Localization::languageName(language));
    action->setData(language);
    connect(action, &QAction::triggered, this, [onPicked, language] {
      // Calling an empty std::function would throw, so without a callback a pick does nothing.
      if (onPicked) onPicked(language);
    });
  }
  setMenu(menu);

  // Needed once here, because the signal comes only on a later change.
  showCurrentLanguage();
  connect(&m_localization, &Localization::languageChanged, this,
          &PopupLanguageMenu::showCurrentLanguage);
}

void PopupLanguageMenu::showCurrentLanguage() {
  setIcon(flagIcon(flagPath(m_localization.language()), kFaceFlagSize));
}

void PopupLanguageMenu::paintEvent(QPaintEvent*) {
  // The face is the flag alone: no arrow of the drop-down.
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // Only this paint's copy of the options is changed; the button still opens its menu.
  option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
