#pragma once

#include "core/user/user_role.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class BaseUserInfo;

// One account as the users tab lists it. The third text is kept for the row layout and is always
// empty.
struct User {
  QString name;
  QString email;
  UserRole role = UserRole::basic;
  QString extra;

  // A role number outside the known ones is taken as the least one: it gives no rights.
  static User fromGRPC(const ::BaseUserInfo& wire);
  bool operator==(const User&) const = default;
};

// The users tab's rows: e-mail, name and role. Equal when it holds the same set of users.
class UsersTable {
 public:
  enum Column { email, name, role };
  static constexpr int kColumnCount = 3;

  explicit UsersTable(QList<User> users = {}) : m_users(std::move(users)) {}

  // The catalogue keys of the column titles, in column order.
  static QStringList titleKeys();

  const QList<User>& users() const { return m_users; }
  int rowCount() const { return int(m_users.size()); }
  // A cell's text: the e-mail, the name, or the role's number (for width estimation).
  QString cellText(int row, int column) const;

  // The users whose e-mail or name holds the filter in any case (an empty filter keeps all),
  // sorted by the column when one is given: texts for e-mail and name, role order for the role;
  // equal keys keep the server's order. Reversed when not ascending.
  QList<int> rows(std::optional<int> sortColumn = std::nullopt, bool ascending = true,
                  const QString& filter = {}) const;

  bool operator==(const UsersTable& other) const;

 private:
  QList<User> m_users;
};

// The roles the logged-in user may give an account that has `target`: admin and developer move
// accounts between basic, advanced and expert; root gives any role but root to anyone who is not
// root; nobody else may change anything. One's own row follows the same rule, which leaves it
// with nothing for everyone who can see the tab.
QList<UserRole> roleOptions(UserRole loggedIn, UserRole target);
