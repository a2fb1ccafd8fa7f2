/*
 * Shows one dataset's table with a selector and a reload button above it, and computes which rows
 * the table shows and in what order. A state change in the cubit runs render(), which rebuilds the
 * selector row or the table just when its own part of the state differs from what was last drawn.
 * The table's model keeps the full data untouched and a list of row indexes beside it; sorting and
 * filtering replace that list and then announce the change. A filter request from the header opens
 * a menu whose entries toggle values in the model.
 */
#include "features/control_center/ds_table_view.h"

#include "core/widgets/progress_indicator.h"
#include "features/control_center/ccntr_widgets.h"
#include "features/control_center/column_widths.h"
#include "features/control_center/ds_table_cubit.h"
#include "translations/localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowsPerPage = 10;
const PagedTableView::Metrics kMetrics{50, 78, 100};

// Sorts with QString's default comparison, which is case-sensitive: "Zebra" comes before "apple".
QStringList sortedTagNames(const QList<records::Tag>& tags) {
  QStringList names;
  for (const records::Tag& t : tags) names << t.name;
  names.sort();
  return names;
}

}  // namespace

// DsTableModel

DsTableModel::DsTableModel(DsTable table, const Localization& localization, QObject* parent)
    : PagedTableModel(kRowsPerPage, parent),
      m_table(std::move(table)),
      m_headers(m_table.headers()),
      m_localization(localization) {
  // An empty sort column is handed to rowOrder() until sortBy() is called. The recompute() after
  // it is needed even without filters, because m_order starts empty and totalRows() counts
  // m_order, not the table.
  m_sortColumn = std::nullopt;
  recompute();
}

// Every change of sorting or filters ends here. m_order is replaced before listChanged(), so
// whoever reacts to the change already reads the new order.
void DsTableModel::recompute() {
  m_order = m_table.rowOrder(m_sortColumn, m_ascending, m_filters);
  listChanged();
}

void DsTableModel::applyFilters(TagFamilyFilters filters) {
  m_filters = std::move(filters);
  recompute();
}

// Works on a copy and hands it to applyFilters(), so the rows are computed once, from the finished
// filters. With {5, 7} set for a family, switching 7 off leaves {5}; switching 5 off too drops the
// family's entry.
void DsTableModel::toggleFilter(int familyId, int value, bool on) {
  TagFamilyFilters next = m_filters;
  if (on) {
    next[familyId].insert(value);
  } else if (next.contains(familyId)) {
    // The contains() test above matters: operator[] would otherwise create an empty set for a
    // family that has no filter.
    next[familyId].remove(value);
    if (next[familyId].isEmpty()) next.remove(familyId);
  }
  applyFilters(std::move(next));
}

// Needs a valid column, since at() does not accept an index out of range. isSortable() and
// isFilterable() use value() and answer from a default header instead.
QString DsTableModel::headerTitle(int dataColumn) const {
  const DsTableHeader& h = m_headers.at(dataColumn);
  return h.titleIsKey ? m_localization.tr(h.title) : h.title;
}

bool DsTableModel::isSortable(int dataColumn) const {
  return m_headers.value(dataColumn).sortable;
}

bool DsTableModel::isFilterable(int dataColumn) const {
  return m_headers.value(dataColumn).filterable;
}

// There is no way back to the unsorted state: once a column is set, a later call just replaces it.
void DsTableModel::sortBy(int dataColumn, bool ascending) {
  m_sortColumn = dataColumn;
  m_ascending = ascending;
  recompute();
}

// The row is a position in the filtered and sorted list, which m_order turns into an index of the
// table. With m_order {4, 0, 2}, row 1 reads record 0.
QVariant DsTableModel::cell(int row, int dataColumn, int role) const {
  // The bound is the length of m_order, which filters can make shorter than the table.
  if (row < 0 || row >= m_order.size()) return {};
  const int index = m_order[row];
  const DsTableHeader& header = m_headers.at(dataColumn);
  if (header.family) {
    // A tag column answers two roles, the chips and the tooltip; the display role gets an invalid
    // value here.
    if (role != table_roles::kChips && role != Qt::ToolTipRole) return {};
    const records::ImageRecord& record = m_table.record(index);
    QList<records::Tag> tags;
    for (const auto& entry : record.tags) {
      if (entry.first.id == header.family->id) tags = entry.second;
    }
    // An image without an entry for this family leaves the tags empty: the chips are then an empty
    // list and the tooltip an invalid value.
    const QStringList names = sortedTagNames(tags);
    if (role == Qt::ToolTipRole)
      return names.isEmpty() ? QVariant() : names.join(QStringLiteral(", "));
    return names;
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    const QString text = m_table.cellText(index, dataColumn);
    if (role == Qt::ToolTipRole && text.isEmpty()) return {};
    return text;
  }
  return {};
}

// Measures rows of the whole table, not of m_order, so the lengths do not depend on the current
// sorting or filters. The outer list has one entry per measured row, the inner one a length per
// column in UTF-16 units.
QList<QList<int>> DsTableModel::textLengths() const {
  QList<QList<int>> lengths;
  lengths.reserve(m_table.rowCount());
  const int columns = m_table.columnCount();
  for (int i : column_widths::measuredRows(m_table.rowCount())) {
    QList<int> row(columns);
    for (int c = 0; c < columns; ++c) row[c] = int(m_table.cellText(i, c).size());
    lengths.append(std::move(row));
  }
  return lengths;
}

// DatasetTableView

DatasetTableView::DatasetTableView(CCntrDsTableCubit& cubit, const Localization& localization,
                                   QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_faces(new CCntrLoadStack(m_localization, this)),
      m_loaded(m_faces->loaded()),
      m_loadedLayout(new QVBoxLayout(m_loaded)) {
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  faces->addWidget(m_faces);
  connect(&m_cubit, &StateHolder::stateChanged, this, &DatasetTableView::render);
  // Draws the state the cubit already has; the connection above reports later changes alone.
  render();
}

QString DatasetTableView::errorText() const {
  return m_faces->errorText();
}

// Progress and error return early and leave the selector and table built behind them. When an
// equal table comes back afterwards, it is shown again with its sorting and filters kept.
void DatasetTableView::render() {
  const CCntrDsTableState& state = m_cubit.state();
  if (std::holds_alternative<CCntrDsTableStateInitial>(state)) {
    m_faces->showProgress();
    return;
  }
  if (const auto* error = std::get_if<CCntrDsTableStateError>(&state)) {
    m_faces->showError(error->message);
    return;
  }
  const auto& loaded = std::get<CCntrDsTableStateLoaded>(state);
  // The flag is needed for a server without datasets: its empty list and null dataset equal the
  // initial members, so the comparison alone would never build the selector.
  if (!m_selectorShown || loaded.datasets != m_shownDatasets || loaded.dataset != m_shownDataset) {
    auto* row = new QWidget(m_loaded);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    CCntrDsTableCubit* cubit = &m_cubit;
    m_selector = new CCntrDatasetSelector(
        loaded.datasets, loaded.dataset,
        [cubit](records::DatasetPtr d) { cubit->selectDataset(std::move(d)); }, m_localization,
        true, row);
    rowLayout->addWidget(m_selector, 1);
    m_reload = new ReloadButton([cubit] { cubit->reload(); }, m_localization, row);
    m_reload->setEnabled(loaded.dataset != nullptr);
    rowLayout->addWidget(m_reload);
    // The selector row is always item 0, with the table after it. takeAt() hands over the layout
    // item, so it is deleted here, while the widget is deleted later because this call may come
    // from a choice made in that very widget.
    if (QLayoutItem* old = m_loadedLayout->count() > 0 ? m_loadedLayout->takeAt(0) : nullptr) {
      if (old->widget()) old->widget()->deleteLater();
      delete old;
    }
    m_loadedLayout->insertWidget(0, row);
    m_shownDatasets = loaded.datasets;
    m_shownDataset = loaded.dataset;
    m_selectorShown = true;
  }
  if (!m_shownTable || !(*m_shownTable == loaded.tableData) || !m_tableView) {
    if (m_tableView) {
      // Deletion waits for the event loop, so the old table is hidden first; otherwise it would
      // stand beside the new one until then.
      m_tableView->hide();
      m_tableView->deleteLater();
    }
    auto* model = new DsTableModel(loaded.tableData, m_localization);
    m_tableView = new PagedTableView(model, kMetrics, m_loaded);
    connect(m_tableView->header(), &FilterHeaderView::filterRequested, this,
            [this](int section, QPoint at) {
              QMenu* menu = filterMenu(section);
              if (!menu) return;
              // The menu is a child of this view and would stay until the view goes if closing did
              // not delete it.
              menu->setAttribute(Qt::WA_DeleteOnClose);
              menu->popup(at);
            });
    m_loadedLayout->addWidget(m_tableView, 1);
    m_shownTable = loaded.tableData;
  }
  m_faces->showLoaded();
}

// Returns null when there is no table, or when the section is not a tag family's column. The check
// marks are set from the filters in force at the moment of the call.
QMenu* DatasetTableView::filterMenu(int section) {
  if (!m_tableView) return nullptr;
  auto* model = static_cast<DsTableModel*>(m_tableView->model());
  const QList<DsTableHeader> headers = model->table().headers();
  // Section 0 is not a data column, so the data columns are shifted by one: section 3 is column 2.
  const int column = section - 1;
  if (column < 0 || column >= headers.size() || !headers[column].family) return nullptr;
  const records::TagFamily family = *headers[column].family;
  auto* menu = new QMenu(this);
  const QSet<int> selected = model->filters().value(family.id);
  const auto entry = [&](const QString& text, int value) {
    // A server's name is shown as it is: '&' marks no shortcut.
    QAction* action =
        menu->addAction(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setCheckable(true);
    // Set before the signal is connected; otherwise marking an active value would toggle its
    // filter while the menu is being built.
    action->setChecked(selected.contains(value));
    QPointer<DsTableModel> target(model);
    connect(action, &QAction::toggled, model, [target, id = family.id, value](bool on) {
      if (target) target->toggleFilter(id, value, on);
    });
  };
  // Comes first and outside the name sorting; its value shares one set with the tag identifiers of
  // the family.
  entry(QStringLiteral(" - "), kNoTagFilterValue);
  QList<records::Tag> tags = family.tags;
  std::stable_sort(tags.begin(), tags.end(),
                   [](const records::Tag& a, const records::Tag& b) { return a.name < b.name; });
  for (const records::Tag& tag : tags) entry(tag.name, tag.id);
  return menu;
}
