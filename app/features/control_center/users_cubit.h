#pragma once

#include "core/state/cubit.h"
#include "core/user/user_role.h"
#include "features/control_center/users_table.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <variant>

class CCntrStatusCubit;
class RemoteControlConnector;

struct CCntrUsersStateInitial {
  bool operator==(const CCntrUsersStateInitial&) const = default;
};
// Every account and the search text. Equal when the tables and the search text are.
struct CCntrUsersStateLoaded {
  UsersTable usersTable;
  QString oneFilter;
  bool operator==(const CCntrUsersStateLoaded&) const = default;
};
struct CCntrUsersStateError {
  QString message;
  bool operator==(const CCntrUsersStateError&) const = default;
};
using CCntrUsersState =
    std::variant<CCntrUsersStateInitial, CCntrUsersStateLoaded, CCntrUsersStateError>;

// The users tab's holder: every account of the server, the search text and role changes. A load
// started before a newer one answers nothing. Made only for users who may see the tab. UI thread.
class CCntrUsersCubit : public Cubit<CCntrUsersState> {
  Q_OBJECT

 public:
  // Loads at once.
  CCntrUsersCubit(RemoteControlConnector& connector, CCntrStatusCubit& status,
                  QObject* parent = nullptr);

  QCoro::Task<void> loadUsers();
  // Loaded only.
  QCoro::Task<void> reload();
  // Loaded only.
  void updateFilter(QString text);
  // Loaded only. A change the server refuses or that fails leaves the table as it is and the
  // status bar says why; only a change the server made is shown, after the table is loaded again.
  QCoro::Task<void> changeUserRole(QString email, UserRole role);

 private:
  QPointer<RemoteControlConnector> m_connector;
  CCntrStatusCubit& m_status;
  int m_generation = 0;
};
