/*
 * Draws a hoverable list card and turns mouse input into signals. The outer layout holds a
 * standard row of leading element, texts and trailing element, which setContent() hides in favour
 * of the caller's widget. Setters add or replace parts on demand and schedule the replaced widget
 * for deletion, so callers must not go on using it. The selected, hovered and bordered flags feed
 * the painting, while the pressed flag links a press to its release.
 */
#include "core/widgets/kestrova_list_card.h"

#include "core/themes/decorations.h"
#include "core/themes/theme.h"
#include "core/widgets/delayed_tool_tip.h"
#include "core/widgets/elided_label.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

KestrovaListCard::KestrovaListCard(QWidget* parent)
    : QWidget(parent),
      m_outer(new QVBoxLayout(this)),
      m_row(new QWidget(this)),
      m_rowLayout(new QHBoxLayout(m_row)),
      m_texts(new QVBoxLayout()) {
  setAttribute(Qt::WA_Hover);
  m_outer->addWidget(m_row);
  m_rowLayout->setContentsMargins(0, 0, 0, 0);
  m_rowLayout->setSpacing(m_gap);
  m_texts->setContentsMargins(0, 0, 0, 0);
  m_texts->setSpacing(2);
  m_rowLayout->addLayout(m_texts, 1);
  updateMargins();
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

void KestrovaListCard::updateMargins() {
  // The box is painted inside the outer margin alone, so the inner margin remains as padding
  // within it. The defaults give 2 + 6 = 8 from the widget's edge to the content.
  const int m = m_outerMargin + m_innerMargin;
  m_outer->setContentsMargins(m, m, m, m);
  m_rowLayout->setSpacing(m_gap);
}

void KestrovaListCard::setContent(QWidget* content) {
  if (m_content) m_content->deleteLater();
  m_content = content;
  // Passing null brings the standard row back with the parts it already had.
  m_row->setVisible(!content);
  if (content) m_outer->addWidget(content);
}

// `slot` is a reference to m_title or m_subtitle, so one method serves both. Setting the widget
// already there does nothing, which keeps it from being deleted while still in use.
void KestrovaListCard::placeText(QWidget*& slot, QWidget* widget, int index) {
  if (slot == widget) return;
  if (slot) slot->deleteLater();
  slot = widget;
  // A replaced widget stays in the layout until it is really deleted. Inserting at the same index
  // puts the new one before it, and the clamp keeps the index valid when the layout holds fewer
  // texts.
  if (widget) m_texts->insertWidget(std::min(index, m_texts->count()), widget);
}

ElidedLabel* KestrovaListCard::textLabel(QWidget*& slot, int index, TextRole role) {
  // An existing label is reused, so changing the text builds no new widget. A caller's own widget
  // fails the cast and is replaced by a label.
  if (auto* label = qobject_cast<ElidedLabel*>(slot)) return label;
  auto* label = new ElidedLabel(QString(), role, this);
  label->setMaxLines(2);
  placeText(slot, label, index);
  return label;
}

void KestrovaListCard::setTitle(const QString& title) {
  textLabel(m_title, 0, TextRole::titleMedium)->setText(title);
}

void KestrovaListCard::setTitleWidget(QWidget* title) {
  placeText(m_title, title, 0);
}

void KestrovaListCard::setSubtitle(const QString& subtitle) {
  // A subtitle set before the title starts at 0; the title is later inserted at 0 too and pushes
  // it down, so the order of the calls does not matter.
  textLabel(m_subtitle, m_title ? 1 : 0, TextRole::bodySmall)->setText(subtitle);
}

void KestrovaListCard::setSubtitleWidget(QWidget* subtitle) {
  placeText(m_subtitle, subtitle, m_title ? 1 : 0);
}

QString KestrovaListCard::title() const {
  // The cast gives null for a caller's own title widget, and the result is then an empty string.
  const auto* label = qobject_cast<const ElidedLabel*>(m_title);
  return label ? label->text() : QString();
}

QString KestrovaListCard::subtitle() const {
  const auto* label = qobject_cast<const ElidedLabel*>(m_subtitle);
  return label ? label->text() : QString();
}

void KestrovaListCard::setLeading(QWidget* leading) {
  if (m_leading) m_leading->deleteLater();
  m_leading = leading;
  // Leading goes in at the front and trailing is appended, so the texts stay between them
  // whichever is set first.
  if (leading) m_rowLayout->insertWidget(0, leading, 0, Qt::AlignVCenter);
}

void KestrovaListCard::setTrailing(QWidget* trailing) {
  if (m_trailing) m_trailing->deleteLater();
  m_trailing = trailing;
  if (trailing) m_rowLayout->addWidget(trailing, 0, Qt::AlignVCenter);
}

void KestrovaListCard::setToolTipText(const QString& text) {
  if (!m_toolTip) m_toolTip = new DelayedToolTip(this, 500);
  m_toolTip->setText(text);
}

void KestrovaListCard::setInnerMargin(int margin) {
  m_innerMargin = margin;
  updateMargins();
}

void KestrovaListCard::setGap(int gap) {
  m_gap = gap;
  updateMargins();
}

void KestrovaListCard::setOuterMargin(int margin) {
  m_outerMargin = margin;
  updateMargins();
}

void KestrovaListCard::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  update();
}

void KestrovaListCard::setBordered(bool bordered) {
  if (m_bordered == bordered) return;
  m_bordered = bordered;
  update();
}

QColor KestrovaListCard::fillColor() const {
  return KestrovaTheme::of(this)->colors.cardColor(m_selected, m_hovered);
}

void KestrovaListCard::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  QPainter painter(this);
  const QRectF box =
      QRectF(rect()).adjusted(m_outerMargin, m_outerMargin, -m_outerMargin, -m_outerMargin);
  Decorations::rBoxS(theme.colors.cardColor(m_selected, m_hovered),
                     m_bordered ? std::optional<QColor>(theme.scheme.outline) : std::nullopt)
      .paint(painter, box);
}

void KestrovaListCard::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  m_hovered = true;
  update();
  Q_EMIT pointerEntered();
}

void KestrovaListCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  m_hovered = false;
  // Dropping the press here means that a release arriving after the pointer has left emits no
  // tapped().
  m_pressed = false;
  update();
  Q_EMIT pointerExited();
}

void KestrovaListCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressed = true;
    // Accepting the press keeps it from the parent and makes this card receive the matching
    // release.
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void KestrovaListCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pressed) {
    m_pressed = false;
    // Releasing outside the card cancels the tap, so a user can slide off it to change their mind.
    if (rect().contains(event->position().toPoint())) Q_EMIT tapped();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Qt calls this for each new connection, so a card whose tapped() nobody listens to keeps its
// ordinary cursor.
void KestrovaListCard::connectNotify(const QMetaMethod& signal) {
  // A card that does something when tapped says so with the pointer.
  if (signal == QMetaMethod::fromSignal(&KestrovaListCard::tapped))
    setCursor(Qt::PointingHandCursor);
  QWidget::connectNotify(signal);
}
