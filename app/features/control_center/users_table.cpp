/*
 * Keeps the accounts in the order they were given and leaves them there: filtering and sorting
 * produce a list of indices into that order, which a caller follows back to users(). It also
 * builds a User from the wire message and decides which roles one account may give another.
 */
#include "features/control_center/users_table.h"

#include "auth_service.pb.h"

#include <QSet>

#include <algorithm>

User User::fromGRPC(const ::BaseUserInfo& wire) {
  User user;
  user.name = QString::fromStdString(wire.fullname());
  user.email = QString::fromStdString(wire.email());
  user.role = userRoleFromNumber(wire.role()).value_or(UserRole::basic);
  return user;
}

QStringList UsersTable::titleKeys() {
  return {QStringLiteral("control_center.section.users.email"),
          QStringLiteral("control_center.section.users.name"),
          QStringLiteral("control_center.section.users.role")};
}

// `row` indexes the unfiltered list, not a position in the result of rows().
QString UsersTable::cellText(int row, int column) const {
  if (row < 0 || row >= rowCount()) return {};
  const User& user = m_users[row];
  switch (column) {
    case email:
      return user.email;
    case name:
      return user.name;
    case role:
      return QString::number(userRoleNumber(user.role));
    default:
      return {};
  }
}

// For the e-mails c, a, b an ascending sort by e-mail gives the indices 1, 2, 0.
QList<int> UsersTable::rows(std::optional<int> sortColumn, bool ascending,
                            const QString& filter) const {
  QList<int> order;
  order.reserve(m_users.size());
  const QString needle = filter.toLower();
  for (int i = 0; i < rowCount(); ++i) {
    const User& user = m_users[i];
    if (needle.isEmpty() || user.email.toLower().contains(needle) ||
        user.name.toLower().contains(needle)) {
      order.append(i);
    }
  }
  if (!sortColumn || *sortColumn < 0 || *sortColumn >= kColumnCount) return order;
  const int column = *sortColumn;
  const auto less = [&](int a, int b) {
    const User& x = m_users[a];
    const User& y = m_users[b];
    switch (column) {
      case email:
        return x.email < y.email;
      case name:
        return x.name < y.name;
      // Only the role column gets here, since other values returned before the sort.
      default:
        return userRoleNumber(x.role) < userRoleNumber(y.role);
    }
  };
  if (ascending) {
    std::stable_sort(order.begin(), order.end(), less);
  } else {
    // Swapping the arguments, not reversing the result, keeps equal keys in their original order.
    // Role numbers 1, 2, 1 give the indices 1, 0, 2; reversing the ascending result would give 1,
    // 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
  }
  return order;
}

bool UsersTable::operator==(const UsersTable& other) const {
  if (m_users.size() != other.m_users.size()) return false;
  // Copies of one table share their list: the common case (a new search text) costs nothing.
  if (m_users.constData() == other.m_users.constData()) return true;
  // Users are told apart by all their fields; the same accounts in another order are equal.
  const auto key = [](const User& u) {
    // The null character keeps neighbouring fields apart: without it "ab" with "c" and "a" with
    // "bc" would make the same key.
    return u.email + QChar(0) + u.name + QChar(0) + QString::number(userRoleNumber(u.role));
  };
  QSet<QString> mine;
  for (const User& u : m_users) mine.insert(key(u));
  QSet<QString> theirs;
  for (const User& u : other.m_users) theirs.insert(key(u));
  return mine == theirs;
}

// A non-empty result includes the role the target already has.
QList<UserRole> roleOptions(UserRole loggedIn, UserRole target) {
  switch (loggedIn) {
    case UserRole::admin:
    case UserRole::developer:
      if (target == UserRole::basic || target == UserRole::advanced || target == UserRole::expert)
        return {UserRole::basic, UserRole::advanced, UserRole::expert};
      return {};
    case UserRole::root:
      if (target != UserRole::root)
        return {UserRole::basic, UserRole::advanced, UserRole::expert, UserRole::admin,
                UserRole::developer};
      return {};
    default:
      return {};
  }
}
