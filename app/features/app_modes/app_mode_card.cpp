/*
 * Builds one app mode's button from child labels and paints the frame, background and hover, press
 * and focus marks itself. Its height depends on its width, because the description may wrap, and
 * the theme's button minimum is the floor. Clicks come from QAbstractButton and do not select the
 * card; the owner does that through setSelected.
 */
#include "features/app_modes/app_mode_card.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

AppModeCard::AppModeCard(AppMode mode, const Localization& localization, QWidget* parent)
    : QAbstractButton(parent),
      m_mode(mode),
      m_icon(new QLabel(this)),
      m_name(new ElidedLabel(QString(), TextRole::titleMedium, this)),
      m_description(new ElidedLabel(QString(), TextRole::bodyMedium, this)) {
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint the card when the pointer enters or leaves, which the hover tint in
  // paintEvent relies on.
  setAttribute(Qt::WA_Hover);
  // A click does not take the focus, so the focus ring is mainly for keyboard users.
  setFocusPolicy(Qt::TabFocus);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Tells the parent layout to ask heightForWidth for the height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto* row = new QHBoxLayout(this);
  // The style has no inner margin of its own; the content keeps clear of the round ends.
  row->setContentsMargins(24, 14, 24, 14);
  row->setSpacing(16);
  m_icon->setFixedSize(30, 30);
  row->addWidget(m_icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  m_name->setMaxLines(1);
  m_description->setMaxLines(3);
  texts->addWidget(m_name);
  texts->addWidget(m_description);
  row->addLayout(texts, 1);
  for (QWidget* w : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_name),
                     static_cast<QWidget*>(m_description)}) {
    // Mouse events over the labels go to the card, so its whole area acts as one button.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  bindText(m_name, localization, appModeNameKey(mode));
  bindText(m_description, localization, appModeDescriptionKey(mode));
  // Copies the label's text, so the name has to be bound first.
  onLanguageChanged(this, localization, [this] { setAccessibleName(m_name->text()); });
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_icon->setPixmap(Icons::pixmap(iconName(m_mode), 30, theme.iconColor, devicePixelRatioF()));
    m_description->setColor(theme.scheme.onSurfaceVariant);
    update();
  });
}

QString AppModeCard::iconName(AppMode mode) {
  switch (mode) {
    case AppMode::view:
      return QStringLiteral("visibility");
    case AppMode::annotation:
      return QStringLiteral("draw");
    case AppMode::study:
      return QStringLiteral("school");
  }
  return QStringLiteral("visibility");
}

void AppModeCard::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  update();
}

QString AppModeCard::name() const {
  return m_name->text();
}
QString AppModeCard::description() const {
  return m_description->text();
}

// Takes the widest of the content, the theme's minimum and 320, then the height for that width.
// Content of 290 and a minimum of 200 give 320.
QSize AppModeCard::sizeHint() const {
  const QSize least = KestrovaTheme::of(this)->bigOutlinedButton.style(m_selected).minimumSize;
  const int width = std::max({layout()->sizeHint().width(), least.width(), 320});
  return {width, heightForWidth(width)};
}

int AppModeCard::heightForWidth(int width) const {
  const int least =
      KestrovaTheme::of(this)->bigOutlinedButton.style(m_selected).minimumSize.height();
  return std::max(layout()->totalHeightForWidth(width), least);
}

QSize AppModeCard::minimumSizeHint() const {
  return KestrovaTheme::of(this)->bigOutlinedButton.style(m_selected).minimumSize;
}

void AppModeCard::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  const ButtonStyle style = theme.bigOutlinedButton.style(m_selected);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A plain outlined button has a thin outline; the selected style brings its own.
  const double borderWidth = style.borderColor ? style.borderWidth : 1.0;
  const QColor border = style.borderColor.value_or(theme.scheme.outlineVariant);
  // A stroke is centred on its path, so half its width is kept inside the widget. A 1-pixel border
  // moves the box in by 0.5.
  const double inset = borderWidth / 2.0;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // Capped at half the height, where the ends become half circles: a box 60 high gets at most 30.
  const double radius = std::min(style.radius, box.height() / 2.0);
  painter.setPen(QPen(border, borderWidth));
  painter.setBrush(style.background ? QBrush(*style.background) : Qt::NoBrush);
  painter.drawRoundedRect(box, radius, radius);
  // Lies over the background and under the labels, which are painted later as children. A press
  // gives the stronger tint even while hovered.
  if (isDown() || underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(theme.scheme.primary, isDown() ? 0.12 : 0.08));
    painter.drawRoundedRect(box, radius, radius);
  }
  // Hidden under the pointer. The radius shrinks by the same 2 pixels as the box, which keeps the
  // ring parallel to the border.
  if (hasFocus() && !underMouse()) {
    painter.setPen(QPen(theme.scheme.secondary, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
  }
}
