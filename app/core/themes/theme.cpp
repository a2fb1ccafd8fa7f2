#include "core/themes/theme.h"

#include "core/themes/kestrova_style.h"

#include <QApplication>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace {

constexpr char kThemeProperty[] = "kestrovaTheme";

QFont roboto(int pixelSize, QFont::Weight weight, double letterSpacing) {
  QFont font(QStringLiteral("Roboto"));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The standard type scale, with the app's own sizes and colours for the styles its screens lean on.
TextTheme makeTextTheme(const ColorScheme& scheme, const QColor& mainColor,
                        const MaterialColor& swatch) {
  const QColor on = scheme.onSurface;
  TextTheme t;
  t.displayLarge = {roboto(57, QFont::Normal, -0.25), on};
  t.displayMedium = {roboto(45, QFont::Normal, 0), on};
  t.displaySmall = {roboto(36, QFont::Normal, 0), on};
  t.headlineLarge = {roboto(30, QFont::Normal, 0), mainColor};
  t.headlineMedium = {roboto(28, QFont::Normal, 0), on};
  t.headlineSmall = {roboto(20, QFont::Normal, 0), swatch.shade(300)};
  t.titleLarge = {roboto(25, QFont::Normal, 0), on};
  t.titleMedium = {roboto(15, QFont::Medium, 0.15), on};
  t.titleSmall = {roboto(14, QFont::Medium, 0.1), on};
  t.bodyLarge = {roboto(14, QFont::Normal, 0.5), on};
  t.bodyMedium = {roboto(13, QFont::Normal, 0.25), on};
  t.bodySmall = {roboto(11, QFont::Normal, -0.2), on};
  t.labelLarge = {roboto(14, QFont::Medium, 0.1), on};
  t.labelMedium = {roboto(12, QFont::Medium, 0.5), on};
  t.labelSmall = {roboto(11, QFont::Medium, 0.5), on};
  return t;
}

ThemePtr fallbackTheme() {
  // Widgets shown outside the app (tests, previews) still get a complete theme.
  static const ThemePtr theme =
      std::make_shared<const KestrovaTheme>(KestrovaTheme::make(false, material_swatches::indigo));
  return theme;
}

ThemePtr themeStoredOn(const QObject* object) {
  const QVariant v = object->property(kThemeProperty);
  return v.isValid() ? v.value<ThemePtr>() : nullptr;
}

void sendThemeChange(QWidget* widget) {
  QEvent event(theming::themeChangeEventType());
  QCoreApplication::sendEvent(widget, &event);
  widget->update();
}

// Runs a callback on theme changes of one widget; a child of that widget, so it dies with it.
class ThemeFollower : public QObject {
 public:
  ThemeFollower(QWidget* widget, std::function<void(const KestrovaTheme&)> apply)
      : QObject(widget), m_widget(widget), m_apply(std::move(apply)) {
    widget->installEventFilter(this);
    run();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_widget && (event->type() == theming::themeChangeEventType() ||
                                event->type() == QEvent::ParentChange)) {
      run();
    }
    return false;
  }

 private:
  void run() {
    if (m_widget) m_apply(*KestrovaTheme::of(m_widget));
  }

  QPointer<QWidget> m_widget;
  std::function<void(const KestrovaTheme&)> m_apply;
};

}  // namespace

BigOutlinedButton BigOutlinedButton::fromScheme(const ColorScheme& scheme) {
  // Every generated scheme has the high surface container; the surface is the fallback for one
  // without it.
  const QColor background =
      scheme.surfaceContainerHigh.isValid() ? scheme.surfaceContainerHigh : scheme.surface;
  return {background, scheme.outline};
}

ButtonStyle BigOutlinedButton::style(bool selected) const {
  ButtonStyle s;
  s.minimumSize = {40, 40};
  s.padding = {};
  s.radius = 30;
  if (selected) {
    s.background = selectedBackground;
    s.borderColor = selectedBorderColor;
    s.borderWidth = 1.5;
  }
  return s;
}

KestrovaTheme KestrovaTheme::make(bool dark, const QColor& mainColor) {
  // A stored main colour that lost its opacity would draw invisible titles; the theme paints with
  // the colour itself.
  QColor opaque = mainColor.toRgb();
  opaque.setAlpha(255);
  KestrovaTheme t;
  t.dark = dark;
  t.mainColor = opaque;
  t.swatch = createMaterialColor(mainColor);
  t.colors = KestrovaColors::make(dark, opaque);
  t.scheme = t.colors.scheme;
  t.text = makeTextTheme(t.scheme, opaque, t.swatch);
  t.iconSize = 30;
  t.iconColor = t.scheme.primary;
  t.tooltip = {withOpacity(t.scheme.surface, 0.8), 20, {t.text.bodySmall.font, t.scheme.onSurface}};
  t.bigOutlinedButton = BigOutlinedButton::fromScheme(t.scheme);
  return t;
}

KestrovaTheme ThemeCreator::mainTheme(bool dark, const QColor& mainColor) {
  return KestrovaTheme::make(dark, mainColor);
}

QPalette KestrovaTheme::palette() const {
  const ColorScheme& s = scheme;
  QPalette p;
  const auto set = [&p](QPalette::ColorRole role, const QColor& c) {
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
  };
  set(QPalette::Window, s.surface);
  set(QPalette::WindowText, s.onSurface);
  set(QPalette::Base, s.surfaceContainerLowest);
  set(QPalette::AlternateBase, s.surfaceContainerLow);
  set(QPalette::Text, s.onSurface);
  set(QPalette::PlaceholderText, s.onSurfaceVariant);
  set(QPalette::Button, s.surfaceContainerLow);
  set(QPalette::ButtonText, s.primary);
  set(QPalette::BrightText, s.error);
  set(QPalette::Highlight, s.primary);
  set(QPalette::HighlightedText, s.onPrimary);
  set(QPalette::Link, s.primary);
  set(QPalette::LinkVisited, s.tertiary);
  set(QPalette::ToolTipBase, s.surface);
  set(QPalette::ToolTipText, s.onSurface);
  set(QPalette::Light, s.surfaceContainerHighest);
  set(QPalette::Midlight, s.surfaceContainerHigh);
  set(QPalette::Mid, s.outlineVariant);
  set(QPalette::Dark, s.outline);
  set(QPalette::Shadow, s.shadow);
  // Disabled content is the on-surface colour at low opacity, on unchanged surfaces.
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
  }
  const QColor disabledText = withOpacity(s.onSurface, 0.38);
  for (const auto r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                       QPalette::HighlightedText, QPalette::PlaceholderText}) {
    p.setColor(QPalette::Disabled, r, disabledText);
  }
  p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(s.onSurface, 0.12));
  p.setColor(QPalette::Disabled, QPalette::Button, withOpacity(s.onSurface, 0.12));
  return p;
}

QFont KestrovaTheme::font() const {
  return text.bodyMedium.font;
}

ThemePtr KestrovaTheme::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (ThemePtr t = themeStoredOn(w)) return t;
  }
  if (qApp) {
    if (ThemePtr t = themeStoredOn(qApp)) return t;
  }
  return fallbackTheme();
}

const TextStyle& textStyle(const TextTheme& theme, TextRole role) {
  switch (role) {
    case TextRole::displayLarge:
      return theme.displayLarge;
    case TextRole::displayMedium:
      return theme.displayMedium;
    case TextRole::displaySmall:
      return theme.displaySmall;
    case TextRole::headlineLarge:
      return theme.headlineLarge;
    case TextRole::headlineMedium:
      return theme.headlineMedium;
    case TextRole::headlineSmall:
      return theme.headlineSmall;
    case TextRole::titleLarge:
      return theme.titleLarge;
    case TextRole::titleMedium:
      return theme.titleMedium;
    case TextRole::titleSmall:
      return theme.titleSmall;
    case TextRole::bodyLarge:
      return theme.bodyLarge;
    case TextRole::bodyMedium:
      return theme.bodyMedium;
    case TextRole::bodySmall:
      return theme.bodySmall;
    case TextRole::labelLarge:
      return theme.labelLarge;
    case TextRole::labelMedium:
      return theme.labelMedium;
    case TextRole::labelSmall:
      return theme.labelSmall;
  }
  return theme.bodyMedium;
}

namespace theming {

QEvent::Type themeChangeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void applyToApplication(ThemePtr theme) {
  if (!theme || !qApp) return;
  qApp->setProperty(kThemeProperty, QVariant::fromValue(theme));
  if (!qobject_cast<KestrovaStyle*>(QApplication::style())) {
    QApplication::setStyle(new KestrovaStyle());
  }
  const QPalette palette = theme->palette();
  QApplication::setPalette(palette);
  QApplication::setFont(theme->font());
  QToolTip::setPalette(palette);
  QToolTip::setFont(theme->tooltip.text.font);
  // Qt hands a new application palette to the windows on a later turn of the event loop; they take
  // it now, so nothing paints the old look in between. No widget is given the palette as its own:
  // one without a parent yet (the app's root while it is being built) would keep it once it sits in
  // a window, and paint the old look after the next change.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(top, &paletteChange);
  }
  for (QWidget* w : QApplication::allWidgets()) sendThemeChange(w);
}

void applyToWidget(QWidget* root, ThemePtr theme) {
  if (!root || !theme) return;
  root->setProperty(kThemeProperty, QVariant::fromValue(theme));
  root->setPalette(theme->palette());
  root->setFont(theme->font());
  sendThemeChange(root);
  for (QWidget* w : root->findChildren<QWidget*>()) sendThemeChange(w);
}

void bind(QWidget* widget, std::function<void(const KestrovaTheme&)> apply) {
  if (!widget) return;
  new ThemeFollower(widget, std::move(apply));
}

void bindTextStyle(QWidget* widget, TextRole role) {
  bind(widget, [widget, role](const KestrovaTheme& theme) {
    const TextStyle& style = textStyle(theme.text, role);
    widget->setFont(style.font);
    // Only the text colours are the widget's own; everything else still follows the theme.
    QPalette p;
    for (const auto r : {QPalette::WindowText, QPalette::Text}) {
      p.setColor(QPalette::Active, r, style.color);
      p.setColor(QPalette::Inactive, r, style.color);
      p.setColor(QPalette::Disabled, r, withOpacity(style.color, 0.38));
    }
    widget->setPalette(p);
  });
}

}  // namespace theming
