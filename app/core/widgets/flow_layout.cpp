/*
 * Places items from left to right and starts a new row when the next one does not fit. doLayout()
 * does the work for both uses: heightForWidth() only measures with it, setGeometry() also moves
 * the items, so both follow the same rules.
 */
#include "core/widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  return m_items.takeAt(index);
}

void FlowLayout::reorder(const QList<QWidget*>& widgets) {
  QList<QLayoutItem*> ordered;
  ordered.reserve(m_items.size());
  for (QWidget* widget : widgets) {
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [widget](QLayoutItem* item) { return item->widget() == widget; });
    // A widget that is not in this layout, or is listed a second time, is skipped; items not named
    // keep their order and go to the end.
    if (it == m_items.end()) continue;
    ordered.append(*it);
    m_items.erase(it);
  }
  ordered.append(m_items);
  m_items = std::move(ordered);
  invalidate();
}

int FlowLayout::heightForWidth(int width) const {
  return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : m_items) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;  // hidden
    const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    // right() is x + width - 1, hence the + 1. In a width of 100 with a gap of 10, items 40 wide
    // start at 0 and 50; the third would reach 140 and wraps. The first in a row never wraps,
    // however wide.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + m_gap;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + m_gap;
    rowHeight = std::max(rowHeight, hint.height());
  }
  // y started below the top margin, so only the bottom one is missing; no gap was added after the
  // last row.
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}
