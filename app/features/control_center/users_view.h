#pragma once

#include "core/user/user_role.h"
#include "features/control_center/paged_table.h"
#include "features/control_center/users_table.h"

#include <QWidget>

#include <optional>

class CCntrUsersCubit;
class KestrovaDialog;
class CCntrLoadStack;
class Localization;
class QLineEdit;
class QVBoxLayout;

// The accounts for a paged table of twenty rows, all three columns sortable. The search text
// narrows the rows without changing the sort.
class UsersModel : public PagedTableModel {
  Q_OBJECT

 public:
  UsersModel(UsersTable table, QString filter, const Localization& localization,
             QObject* parent = nullptr);

  const UsersTable& table() const { return m_table; }
  // The account shown at a page row.
  const User* userAt(int pageRow) const;
  void setFilter(const QString& filter);

  int totalRows() const override { return int(m_order.size()); }
  int dataColumnCount() const override { return UsersTable::kColumnCount; }
  QString headerTitle(int dataColumn) const override;
  bool isSortable(int) const override { return true; }
  void sortBy(int dataColumn, bool ascending) override;
  QVariant cell(int row, int dataColumn, int role) const override;
  QList<QList<int>> textLengths() const override;

 private:
  void order();

  UsersTable m_table;
  QString m_filter;
  const Localization& m_localization;
  std::optional<int> m_sortColumn;
  bool m_ascending = true;
  QList<int> m_order;
};

// The colour of a role's chip.
QColor roleChipColour(UserRole role);

// The users tab: a progress indicator, the error's text, or the search field, help and reload
// buttons above the users table. Only a different set of accounts recreates the table; the search
// text only narrows it. A click on a role chip offers the roles the logged-in user may give.
class UsersView : public QWidget {
  Q_OBJECT

 public:
  UsersView(CCntrUsersCubit& cubit, UserRole loggedInRole, const Localization& localization,
            QWidget* parent = nullptr);

  PagedTableView* tableView() const { return m_tableView; }
  QLineEdit* searchField() const { return m_search; }
  QString errorText() const;
  // The roles offered on the chip of a page row (what its menu lists).
  QList<UserRole> roleOptionsAt(int pageRow) const;
  // Gives the account of a page row a role, if it is one of its options (a menu choice).
  void chooseRole(int pageRow, UserRole role);
  // Opens the help dialog (what the help button does); answers it.
  KestrovaDialog* openHelp();

 private:
  void render();
  void openRoleMenu(int pageRow);

  CCntrUsersCubit& m_cubit;
  UserRole m_loggedInRole;
  const Localization& m_localization;
  CCntrLoadStack* m_faces;
  QWidget* m_loaded;
  QVBoxLayout* m_loadedLayout;
  QLineEdit* m_search;
  PagedTableView* m_tableView = nullptr;
  std::optional<UsersTable> m_shownTable;
};
