/*
 * Shows a long list one page at a time. The model turns a row of the page into a row of the whole
 * list and asks the subclass's cell() for it, while the header and the delegate paint everything
 * themselves. A page change goes through setPage or listChanged, which reset the model and then
 * emit pageChanged; the view answers by fitting the row heights and refreshing the pager. A header
 * click ends in the view's sortByColumn, which keeps the sort column and direction and hands the
 * work to the subclass. The view's column numbers are one higher than the data columns, because
 * column 0 holds the row number.
 */
#include "features/control_center/paged_table.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/icon_button.h"
#include "features/control_center/column_widths.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHeaderHeight = 56;
constexpr int kChipSpacing = 4;
constexpr int kChipPadding = 6;
constexpr int kChipRadius = 8;
constexpr int kMaxTextLines = 4;
constexpr int kFilterIconSize = 16;
constexpr int kButtonSize = 16;

// `text` in at most `maxLines` lines of `width`, the last one elided when it does not fit.
QString linesOf(const QString& text, const QFont& font, int width, int maxLines) {
  const QFontMetrics metrics(font);
  QStringList lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  int consumed = 0;
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const QString piece = text.mid(line.textStart(), line.textLength());
    consumed = line.textStart() + line.textLength();
    // On the last allowed line with text left over, the elision takes everything from this line's
    // start, not just the piece that fits; otherwise no ellipsis would show that more follows.
    // With maxLines 2 this applies once one line is stored.
    if (lines.size() == maxLines - 1 && consumed < text.size()) {
      lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    // The layout counts the space at a wrap as part of the line, so it is trimmed off here.
    lines << piece.trimmed();
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// PagedTableModel

PagedTableModel::PagedTableModel(int rowsPerPage, QObject* parent)
    : QAbstractTableModel(parent), m_rowsPerPage(std::max(1, rowsPerPage)) {}

// Rounds up: 41 rows at 20 a page give (41 + 19) / 20 = 3 pages. An empty list still counts as one
// page, which keeps the clamp range in setPage valid.
int PagedTableModel::pageCount() const {
  return std::max(1, (totalRows() + m_rowsPerPage - 1) / m_rowsPerPage);
}

// Out-of-range pages are clamped, so the pager may pass page() - 1 or page() + 1 unchecked. Asking
// for the current page resets nothing and emits nothing.
void PagedTableModel::setPage(int page) {
  page = std::clamp(page, 0, pageCount() - 1);
  if (page == m_page) return;
  beginResetModel();
  m_page = page;
  endResetModel();
  Q_EMIT pageChanged();
}

// Resets even when page 0 is already shown, where setPage(0) would return early, because the rows
// themselves are different. The pageChanged listeners read totalRows(), so the subclass must have
// its new list in place before calling.
void PagedTableModel::listChanged() {
  beginResetModel();
  m_page = 0;
  endResetModel();
  Q_EMIT pageChanged();
}

int PagedTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // With 45 rows at 20 a page, page 0 gives 45 clamped to 20 and page 2 gives 45 - 40 = 5. The
  // lower bound covers a list that has become shorter than the current page's start.
  return std::clamp(totalRows() - m_page * m_rowsPerPage, 0, m_rowsPerPage);
}

int PagedTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1 + dataColumnCount();
}

QVariant PagedTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The row in the whole list: page 2 at 20 a page and page row 3 give 43, shown as number 44 in
  // column 0.
  const int row = m_page * m_rowsPerPage + index.row();
  if (index.column() == 0) {
    if (role == Qt::DisplayRole) return row + 1;
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
  }
  return cell(row, index.column() - 1, role);
}

QVariant PagedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    return section == 0 ? QStringLiteral("№") : headerTitle(section - 1);
  }
  // The painted title may be elided, so the tooltip carries it in full.
  if (role == Qt::ToolTipRole && section > 0) return headerTitle(section - 1);
  return {};
}

// FilterHeaderView

FilterHeaderView::FilterHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // A header created by hand is not clickable by default, and the view's sorting depends on
  // sectionClicked.
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setFixedHeight(kHeaderHeight);
  setSortIndicatorShown(true);
}

// Painting and hit testing both use this rectangle, so the icon that is drawn is also the area
// that reacts.
QRect FilterHeaderView::filterIconRect(const QRect& section) {
  return {section.left() + 4, section.center().y() - kFilterIconSize / 2, kFilterIconSize,
          kFilterIconSize};
}

// Paints the whole section without the base class. The filter icon and then the sort arrow each
// take their share of textRect first, and the title is wrapped or elided in what remains.
void FilterHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  auto* paged = qobject_cast<PagedTableModel*>(model());
  const bool filterable = paged && logicalIndex > 0 && paged->isFilterable(logicalIndex - 1);
  const auto theme = KestrovaTheme::of(this);
  painter->save();
  painter->fillRect(rect, theme->scheme.surface);
  painter->setPen(theme->scheme.outlineVariant);
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  QRect textRect = rect.adjusted(4, 0, -4, 0);
  if (filterable) {
    Icons::paint(*painter, filterIconRect(rect), QStringLiteral("filter_list"), kFilterIconSize,
                 theme->scheme.primary);
    // For a section starting at 0 the icon covers 4 to 19, so the title starts at 23.
    textRect.setLeft(filterIconRect(rect).right() + 4);
  }
  if (sortIndicatorSection() == logicalIndex && isSortIndicatorShown()) {
    const bool up = sortIndicatorOrder() == Qt::AscendingOrder;
    const QRect arrow(textRect.right() - 14, rect.center().y() - 7, 14, 14);
    Icons::paint(*painter, arrow,
                 up ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"), 14,
                 theme->scheme.primary);
    textRect.setRight(arrow.left() - 2);
  }
  // One line for the family titles (they share the room with the icon), two for the others.
  const QString title = model()->headerData(logicalIndex, Qt::Horizontal).toString();
  QFont font = painter->font();
  font.setBold(true);
  painter->setFont(font);
  painter->setPen(theme->scheme.primary);
  const QString shown = linesOf(title, font, textRect.width(), filterable ? 1 : 2);
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
  painter->restore();
}

// A press on the filter icon is accepted here and does not reach QHeaderView, so it starts no
// section click and therefore no sort. Other presses go on to the base class.
void FilterHeaderView::mousePressEvent(QMouseEvent* event) {
  const int section = logicalIndexAt(event->position().toPoint());
  auto* paged = qobject_cast<PagedTableModel*>(model());
  // logicalIndexAt gives -1 outside the sections, so section > 0 rules that out together with the
  // row number column.
  if (paged && section > 0 && paged->isFilterable(section - 1)) {
    const QRect rect(sectionViewportPosition(section), 0, sectionSize(section), height());
    if (filterIconRect(rect).contains(event->position().toPoint())) {
      Q_EMIT filterRequested(section, event->globalPosition().toPoint());
      event->accept();
      return;
    }
  }
  QHeaderView::mousePressEvent(event);
}

// CellDelegate

CellDelegate::CellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect CellDelegate::buttonRect(const QRect& cell) {
  return {cell.right() - kButtonSize - 6, cell.center().y() - kButtonSize / 2, kButtonSize,
          kButtonSize};
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const auto theme = KestrovaTheme::of(qobject_cast<QWidget*>(parent()));
  const QVariant chips = index.data(table_roles::kChips);
  const QString buttonIcon = index.data(table_roles::kButtonIcon).toString();
  const QString text = index.data(Qt::DisplayRole).toString();
  painter->save();
  // Chips may start inside the cell and reach below its edge; the clip keeps them off the next
  // row.
  painter->setClipRect(option.rect);
  QRect area = option.rect.adjusted(4, 2, -4, -2);
  if (!buttonIcon.isEmpty()) {
    Icons::paint(*painter, buttonRect(option.rect), buttonIcon, kButtonSize,
                 theme->scheme.onSurfaceVariant);
    // Chips and text end before the button instead of running under it.
    area.setRight(buttonRect(option.rect).left() - 4);
  }
  QFont font = option.font;
  if (index.data(table_roles::kMonospace).toBool()) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
  // Chips take precedence over text: a valid but empty chip list paints nothing, even if the cell
  // has a display text.
  if (chips.isValid()) {
    // Small rounded chips in the primary container colour, wrapped; what does not fit is cut.
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setRenderHint(QPainter::Antialiasing);
    const int chipHeight = metrics.height() + 4;
    int x = area.left();
    int y = area.top();
    for (const QString& name : chips.toStringList()) {
      const int width = std::min(metrics.horizontalAdvance(name) + 2 * kChipPadding, area.width());
      // In an area from 0 to 99, a 60 wide chip puts the next at 64; if that one is 50 wide, 114
      // passes the edge and it wraps. The first test keeps a chip as wide as the area from leaving
      // an empty line above it.
      if (x > area.left() && x + width > area.right()) {
        x = area.left();
        y += chipHeight + kChipSpacing;
      }
      if (y > area.bottom()) break;
      const QRect chip(x, y, width, chipHeight);
      QPainterPath path;
      path.addRoundedRect(chip, kChipRadius, kChipRadius);
      const QVariant colour = index.data(table_roles::kChipColour);
      painter->fillPath(path,
                        colour.isValid() ? colour.value<QColor>() : theme->scheme.primaryContainer);
      // onPrimaryContainer is paired with the theme's own chip background, so a colour given by
      // the model gets black text instead.
      painter->setPen(colour.isValid() ? QColor(Qt::black) : theme->scheme.onPrimaryContainer);
      painter->drawText(chip.adjusted(kChipPadding, 0, -kChipPadding, 0), Qt::AlignCenter,
                        metrics.elidedText(name, Qt::ElideRight, width - 2 * kChipPadding));
      x += width + kChipSpacing;
    }
  } else if (!text.isEmpty()) {
    painter->setFont(font);
    painter->setPen(theme->scheme.onSurface);
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    const int align = alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft);
    painter->drawText(area, align | Qt::AlignVCenter,
                      linesOf(text, font, area.width(), kMaxTextLines));
  }
  painter->restore();
}

// Reacts to the left button's release within 4 pixels around the icon, which makes the 16 pixel
// button a 24 pixel target. Returning true marks the event as handled; anything else goes to the
// base class.
bool CellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease &&
      !index.data(table_roles::kButtonIcon).toString().isEmpty()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        buttonRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
      Q_EMIT buttonPressed(index);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// PagedTableView

PagedTableView::PagedTableView(PagedTableModel* model, Metrics metrics, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_metrics(metrics),
      m_table(new QTableView(this)),
      m_header(new FilterHeaderView(m_table)),
      m_delegate(new CellDelegate(m_table)),
      m_previous(new IconButton(QStringLiteral("chevron_left"), 20, this)),
      m_next(new IconButton(QStringLiteral("chevron_right"), 20, this)),
      m_pageLabel(new QLabel(this)) {
  // QTableView::setModel does not take ownership, so the view adopts the model and deletes it with
  // itself.
  model->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  m_table->setModel(model);
  m_table->setHorizontalHeader(m_header);
  m_table->setItemDelegate(m_delegate);
  m_table->verticalHeader()->hide();
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setWordWrap(true);
  m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->setMouseTracking(true);
  // Must agree with the starting values of m_sortColumn and m_sortAscending.
  m_header->setSortIndicator(0, Qt::AscendingOrder);
  m_header->setStretchLastSection(false);
  column->addWidget(m_table, 1);

  auto* pager = new QHBoxLayout();
  pager->addStretch(1);
  pager->addWidget(m_previous);
  pager->addWidget(m_pageLabel);
  pager->addWidget(m_next);
  column->addLayout(pager);
  connect(m_previous, &QAbstractButton::clicked, this,
          [this] { m_model->setPage(m_model->page() - 1); });
  connect(m_next, &QAbstractButton::clicked, this,
          [this] { m_model->setPage(m_model->page() + 1); });
  // Runs after the model reset has finished, so rowCount() and the heights measured here belong to
  // the new page.
  connect(m_model, &PagedTableModel::pageChanged, this, [this] {
    fitRows();
    updatePager();
  });
  connect(m_header, &QHeaderView::sectionClicked, this, &PagedTableView::sortByColumn);

  // Once per table: the weights come from every row's texts, which do not change with sorting,
  // filtering or paging.
  m_weights = column_widths::weights(m_model->textLengths(), m_model->dataColumnCount());
  fitRows();
  updatePager();
}

// `column` counts the row number column. A newly chosen column starts ascending and a repeated one
// flips: clicking 2, 2, 3 sorts ascending, descending, ascending.
void PagedTableView::sortByColumn(int column) {
  if (column <= 0 || column > m_model->dataColumnCount() || !m_model->isSortable(column - 1)) {
    // The row number column and the unsortable ones keep the current order.
    m_header->setSortIndicator(m_sortColumn,
                               m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    return;
  }
  m_sortAscending = column == m_sortColumn ? !m_sortAscending : true;
  m_sortColumn = column;
  // On a click the header has already moved its indicator by its own rule, so it is set again to
  // match the view's state.
  m_header->setSortIndicator(m_sortColumn,
                             m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  m_model->sortBy(column - 1, m_sortAscending);
}

void PagedTableView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A filled m_widths marks the work as done: later resizes leave the columns alone, including
  // widths the user has dragged.
  if (!m_widths.isEmpty() || width() <= 0) return;
  m_widths = column_widths::colsWidth(m_weights, width() - 8, m_metrics.minColumnWidth);
  for (int i = 0; i < m_widths.size(); ++i) {
    // Column widths are whole pixels; rounding down keeps their sum within the estimate, as three
    // times 133.3 becomes 399.
    m_table->setColumnWidth(i, int(std::floor(m_widths[i])));
  }
}

void PagedTableView::fitRows() {
  // Only the page's rows are measured: a page holds 10 or 20.
  m_table->resizeRowsToContents();
  for (int r = 0; r < m_model->rowCount(); ++r) {
    // Content 64 pixels high is cut to the default maximum of 40. std::clamp needs minRowHeight to
    // be no greater than maxRowHeight.
    const int h = std::clamp(m_table->rowHeight(r), m_metrics.minRowHeight, m_metrics.maxRowHeight);
    m_table->setRowHeight(r, h);
  }
}

// For 45 rows at 20 a page, page 2 reads 41–45 / 45 and the next button is off, since 3 < 3 fails.
// An empty list reads 0–0 / 0 with both buttons off.
void PagedTableView::updatePager() {
  const int total = m_model->totalRows();
  const int first = total == 0 ? 0 : m_model->page() * m_model->rowsPerPage() + 1;
  const int last = std::min(total, (m_model->page() + 1) * m_model->rowsPerPage());
  m_pageLabel->setText(QStringLiteral("%1–%2 / %3").arg(first).arg(last).arg(total));
  m_previous->setEnabled(m_model->page() > 0);
  m_next->setEnabled(m_model->page() + 1 < m_model->pageCount());
}
