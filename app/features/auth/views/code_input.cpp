/*
 * Collects a code of digits and paints it as a row of cells. Typed and pasted text both go through
 * insert(), which keeps m_code to ASCII digits and to at most kLength of them. Each change
 * repaints the cells and then emits codeChanged, and filling the last cell emits completed as
 * well.
 */
#include "features/auth/views/code_input.h"

#include "core/themes/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

CodeInput::CodeInput(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setCursor(Qt::IBeamCursor);
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
}

QSize CodeInput::sizeHint() const {
  // 6 cells of 44 and 5 gaps of 8 make 304 wide, and the height is 52.
  return {kLength * kCellSize.width() + (kLength - 1) * kGap, kCellSize.height()};
}

QRect CodeInput::cellRect(int index) const {
  // Centres the row in the space given: at a width of 320 the first cell starts at 8 and the
  // second at 8 + 52 = 60.
  const int left = (width() - sizeHint().width()) / 2;
  return {left + index * (kCellSize.width() + kGap), (height() - kCellSize.height()) / 2,
          kCellSize.width(), kCellSize.height()};
}

void CodeInput::insert(const QString& text) {
  // A full code takes nothing more, so completed is not emitted again until a digit has been
  // removed.
  if (m_code.size() >= kLength) return;
  QString digits;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  // With "12" entered, pasting "3a45678" filters to "345678", is cut to the 4 free cells and gives
  // "123456".
  digits.truncate(kLength - m_code.size());
  if (digits.isEmpty()) return;
  m_code.append(digits);
  update();
  Q_EMIT codeChanged(m_code);
  // The size is read again after codeChanged, so a slot that clears the code there also prevents
  // completed.
  if (m_code.size() == kLength) Q_EMIT completed(m_code);
}

void CodeInput::clear() {
  if (m_code.isEmpty()) return;
  m_code.clear();
  update();
  Q_EMIT codeChanged(m_code);
}

void CodeInput::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    insert(QGuiApplication::clipboard()->text());
  } else if (event->key() == Qt::Key_Backspace) {
    if (!m_code.isEmpty()) {
      m_code.chop(1);
      update();
      Q_EMIT codeChanged(m_code);
    }
  } else if (!event->text().isEmpty() && event->text().at(0).isDigit()) {
    // isDigit() also accepts digits of other scripts. insert() drops those, so such a key is
    // consumed without changing the code.
    insert(event->text());
  } else {
    // The base class ignores the key, which lets the parent widget handle it.
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void CodeInput::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void CodeInput::focusInEvent(QFocusEvent* event) {
  // The mark on the next cell depends on the focus, so gaining or losing it needs a repaint.
  update();
  QWidget::focusInEvent(event);
}

void CodeInput::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void CodeInput::paintEvent(QPaintEvent*) {
  const auto theme = KestrovaTheme::of(this);
  const ColorScheme& scheme = theme->scheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = theme->text.headlineSmall.font;
  painter.setFont(font);
  for (int i = 0; i < kLength; ++i) {
    // The inset of 1 leaves room for the outer half of the 2 wide pen, which would be cut off at
    // the widget's edge.
    const QRectF cell = QRectF(cellRect(i)).adjusted(1, 1, -1, -1);
    // The cell the next digit goes to is marked while the input has the focus.
    const bool next = hasFocus() && i == m_code.size();
    // A full code marks no cell, because i stops at 5 while the size is 6.
    painter.setPen(QPen(next ? scheme.primary : scheme.outline, next ? 2.0 : 1.0));
    painter.setBrush(scheme.surfaceContainerHighest);
    painter.drawRoundedRect(cell, 8, 8);
    if (i < m_code.size()) {
      painter.setPen(scheme.onSurface);
      painter.drawText(cell, Qt::AlignCenter, m_code.mid(i, 1));
    }
  }
}
