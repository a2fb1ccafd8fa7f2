#pragma once

#include "features/control_center/ds_table.h"
#include "features/control_center/paged_table.h"

#include <QWidget>

#include <optional>

class CCntrDsTableCubit;
class CCntrDatasetSelector;
class CCntrLoadStack;
class Localization;
class PagedTableView;
class QMenu;
class QVBoxLayout;
class ReloadButton;

// The datasets table's rows for a paged table: sorting and the tag-family filters act on the
// whole list; a page shows ten rows. The tag cells are chips, the other cells text.
class DsTableModel : public PagedTableModel {
  Q_OBJECT

 public:
  DsTableModel(DsTable table, const Localization& localization, QObject* parent = nullptr);

  const DsTable& table() const { return m_table; }
  const TagFamilyFilters& filters() const { return m_filters; }
  void applyFilters(TagFamilyFilters filters);
  // Adds or removes one value of a family's filter (a family without values is dropped).
  void toggleFilter(int familyId, int value, bool on);

  int totalRows() const override { return int(m_order.size()); }
  int dataColumnCount() const override { return m_table.columnCount(); }
  QString headerTitle(int dataColumn) const override;
  bool isSortable(int dataColumn) const override;
  bool isFilterable(int dataColumn) const override;
  void sortBy(int dataColumn, bool ascending) override;
  QVariant cell(int row, int dataColumn, int role) const override;
  QList<QList<int>> textLengths() const override;

 private:
  void recompute();

  DsTable m_table;
  QList<DsTableHeader> m_headers;
  const Localization& m_localization;
  QList<int> m_order;
  std::optional<int> m_sortColumn;
  bool m_ascending = true;
  TagFamilyFilters m_filters;
};

// The datasets table tab: a progress indicator while loading, the error's text, or the dataset
// selector and the reload button above the table. A different table recreates the table part,
// which resets its sorting and filters.
class DatasetTableView : public QWidget {
  Q_OBJECT

 public:
  DatasetTableView(CCntrDsTableCubit& cubit, const Localization& localization,
                   QWidget* parent = nullptr);

  PagedTableView* tableView() const { return m_tableView; }
  CCntrDatasetSelector* selector() const { return m_selector; }
  ReloadButton* reloadButton() const { return m_reload; }
  QString errorText() const;
  // The filter menu of a family column (built on request; also what the header opens).
  QMenu* filterMenu(int section);

 private:
  void render();

  CCntrDsTableCubit& m_cubit;
  const Localization& m_localization;
  CCntrLoadStack* m_faces;
  QWidget* m_loaded;
  QVBoxLayout* m_loadedLayout;
  CCntrDatasetSelector* m_selector = nullptr;
  ReloadButton* m_reload = nullptr;
  PagedTableView* m_tableView = nullptr;
  std::optional<DsTable> m_shownTable;
  QList<records::DatasetPtr> m_shownDatasets;
  records::DatasetPtr m_shownDataset;
  bool m_selectorShown = false;
};
