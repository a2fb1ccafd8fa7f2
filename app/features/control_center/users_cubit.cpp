/*
 * Fetches the accounts through the connector, emits them as a loaded state and tells the status
 * cubit how it went. Each load takes a new generation number, and one that resumes under a newer
 * number, or with its guard no longer open, drops its answer. A role change does not edit the
 * table: once the server accepts it, a fresh load brings the new role in.
 */
#include "features/control_center/users_cubit.h"

#include "core/async/errors.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

}  // namespace

CCntrUsersCubit::CCntrUsersCubit(RemoteControlConnector& connector, CCntrStatusCubit& status,
                                 QObject* parent)
    : Cubit(CCntrUsersStateInitial{}, parent), m_connector(&connector), m_status(status) {
  loadUsers();
}

QCoro::Task<void> CCntrUsersCubit::loadUsers() {
  const OpenGuard open = openGuard();
  // If a second load starts while the first waits, they hold 1 and 2; the first then finds
  // m_generation at 2 and returns without touching state or status.
  const int generation = ++m_generation;
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  try {
    // The QPointer is null once the connector is destroyed. Throwing inside the try turns that
    // into the ordinary error state.
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    const QList<::BaseUserInfo> wire = co_await m_connector->loadUsers();
    if (!current()) co_return;
    QList<User> users;
    users.reserve(wire.size());
    for (const ::BaseUserInfo& info : wire) users.append(User::fromGRPC(info));
    emitState(CCntrUsersStateLoaded{UsersTable(std::move(users)), QString()});
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message = QStringLiteral("CCntrUsersCubit. Load users error: ") + errorText(e);
    emitState(CCntrUsersStateError{message});
    m_status.error(message);
  }
}

QCoro::Task<void> CCntrUsersCubit::reload() {
  if (!std::holds_alternative<CCntrUsersStateLoaded>(state())) co_return;
  m_status.updating();
  // The empty table clears the old rows while the new ones are on their way.
  emitState(CCntrUsersStateLoaded{});
  co_await loadUsers();
}

void CCntrUsersCubit::updateFilter(QString text) {
  const auto* loaded = std::get_if<CCntrUsersStateLoaded>(&state());
  if (!loaded) return;
  emitState(CCntrUsersStateLoaded{loaded->usersTable, std::move(text)});
}

QCoro::Task<void> CCntrUsersCubit::changeUserRole(QString email, UserRole role) {
  if (!std::holds_alternative<CCntrUsersStateLoaded>(state())) co_return;
  const OpenGuard open = openGuard();
  const QString failure = QStringLiteral("change user role error");
  m_status.updating();
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    const records::ModifyingResult result = co_await m_connector->changeUserRole(email, role);
    if (!open) co_return;
    if (!result.success) {
      // The table stays as it was, which is what the server still holds; the bar says why.
      m_status.error(failureText(failure, result.message));
      co_return;
    }
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    m_status.error(failure + QStringLiteral(": ") + errorText(e));
    co_return;
  }
  // Outside the try, because loadUsers reports its own errors.
  co_await loadUsers();
}
