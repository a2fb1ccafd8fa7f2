/*
 * Stacks widgets vertically and sizes the column to fit them. Changes to the list, spacing,
 * margins or a card's own layout go through requestLayout, whose posted event makes event() run
 * layoutCards; a new width runs it directly. Both append and layoutCards get heights from measure,
 * which reuses a stored height while the width is the same.
 */
#include "features/data_selector/card_column.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

CardColumn::CardColumn(QWidget* parent) : QWidget(parent) {}

void CardColumn::append(QWidget* card) {
  card->setParent(this);
  card->installEventFilter(this);
  Entry entry{card};
  // Measured and placed before it is shown, so its texts are laid out once, at their width.
  const int width = std::max(0, this->width() - m_margins.left() - m_margins.right());
  const int height = measure(entry, width);
  card->setGeometry(m_margins.left(), m_nextY, width, height);
  m_nextY += height + m_spacing;
  m_entries.append(entry);
  card->show();
  requestLayout();
}

QList<QWidget*> CardColumn::cards() const {
  QList<QWidget*> out;
  for (const Entry& entry : m_entries) {
    if (entry.card) out << entry.card;
  }
  return out;
}

void CardColumn::setSpacing(int spacing) {
  m_spacing = spacing;
  requestLayout();
}

void CardColumn::setMargins(const QMargins& margins) {
  m_margins = margins;
  requestLayout();
}

QSize CardColumn::sizeHint() const {
  int height = m_margins.top() + m_margins.bottom();
  for (const Entry& entry : m_entries) height += entry.height + m_spacing;
  return {width(), height};
}

int CardColumn::measure(Entry& entry, int width) {
  if (entry.width == width) return entry.height;
  QWidget* card = entry.card;
  int height = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
  if (height < 0) height = card->sizeHint().height();
  // setGeometry applies the same limits, so an unclamped height would put the next card at the
  // wrong y.
  height = std::clamp(height, card->minimumHeight(), card->maximumHeight());
  entry.width = width;
  entry.height = height;
  return height;
}

bool CardColumn::eventFilter(QObject* watched, QEvent* event) {
  // A card's own layout is to be redone: something inside it changed, so may its height.
  if (event->type() == QEvent::LayoutRequest) {
    for (Entry& entry : m_entries) {
      // Layout widths are never negative, so -1 makes measure run again for this card alone.
      if (entry.card == watched) entry.width = -1;
    }
    requestLayout();
  }
  return QWidget::eventFilter(watched, event);
}

bool CardColumn::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // Cleared before the layout so that a request raised during it posts a new event instead of
    // being dropped.
    m_layoutRequested = false;
    layoutCards();
    return true;
  }
  return QWidget::event(event);
}

void CardColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // layoutCards may change the height itself; reacting to width alone keeps it from being run
  // again by its own resize.
  if (event->size().width() != event->oldSize().width()) layoutCards();
}

void CardColumn::requestLayout() {
  if (m_layoutRequested) return;
  m_layoutRequested = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void CardColumn::layoutCards() {
  const int width = std::max(0, this->width() - m_margins.left() - m_margins.right());
  int y = m_margins.top();
  m_entries.removeIf([](const Entry& entry) { return entry.card.isNull(); });
  for (Entry& entry : m_entries) {
    if (entry.card->isHidden()) continue;
    const QRect place(m_margins.left(), y, width, measure(entry, width));
    if (entry.card->geometry() != place) entry.card->setGeometry(place);
    y += place.height() + m_spacing;
  }
  m_nextY = y;
  // The gap after the last card is taken off: with margins of 8, spacing 10 and two cards of 40, y
  // ends at 108 and the height is 98 + 8 = 106.
  const int height = std::max(0, y - (m_entries.isEmpty() ? 0 : m_spacing)) + m_margins.bottom();
  if (height != this->height()) resize(this->width(), height);
}
