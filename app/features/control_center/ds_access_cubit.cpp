/*
 * Keeps the list of dataset access grants and the form that adds one. The list cubit fetches the
 * datasets first, then the grants that refer to them, and a counter drops a load that a newer one
 * overtook. The form cubit fetches the datasets, lets its setters edit a Loaded state and turns
 * that state into a request; after a success it asks the list cubit to reload. Coroutines that use
 * their holder after a wait take an OpenGuard first and test it, since the holder may be gone by
 * then.
 */
#include "features/control_center/ds_access_cubit.h"

#include "core/async/errors.h"
#include "core/async/with_timeout.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"

#include <algorithm>

using namespace std::chrono_literals;
using records::DatasetPtr;

namespace {

constexpr std::chrono::milliseconds kDatasetsLimit = 10s;

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

}  // namespace

// CCntrDsAccessCubit

CCntrDsAccessCubit::CCntrDsAccessCubit(RemoteControlConnector& connector, DataRepository& dataRepo,
                                       CCntrStatusCubit& status, QObject* parent)
    : Cubit(CCntrDsAccessStateInitial{}, parent),
      m_connector(&connector),
      m_dataRepo(dataRepo),
      m_status(status) {
  // Left unawaited: a QCoro task starts at once and goes on by itself. loadGrants catches its own
  // exceptions, so none is lost with the task.
  loadGrants();
}

QCoro::Task<void> CCntrDsAccessCubit::loadGrants() {
  const OpenGuard open = openGuard();
  const int generation = ++m_generation;
  // Tests `open` first, so m_generation is not read once the holder is gone. If load 1 still waits
  // when load 2 starts, m_generation is 2 and load 1 returns without touching state or status.
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  try {
    const std::shared_ptr<DatasetMap> datasets =
        co_await withTimeout(this, m_dataRepo.allDatasets(true), kDatasetsLimit);
    if (!current()) co_return;
    // The QPointer can turn null during the wait above; throwing sends that case down the same
    // path as a failed call.
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    QList<records::AccessGrant> grants = co_await m_connector->getAccessGrants(datasets);
    if (!current()) co_return;
    // Built before the list is moved into the state, which would leave nothing to build from.
    AccessGrantsTable table(grants);
    m_status.updated();
    emitState(CCntrDsAccessStateLoaded{std::move(grants), std::move(table)});
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message =
        QStringLiteral("CCntrDsAccessCubit. Load grants error: ") + errorText(e);
    emitState(CCntrDsAccessStateError{message});
    m_status.error(message);
  }
}

// Shows an empty Loaded state until the new grants arrive. That state passes the check too, so a
// second reload may start meanwhile, and loadGrants drops the older one. From Initial or Error
// nothing happens.
QCoro::Task<void> CCntrDsAccessCubit::reload() {
  if (!std::holds_alternative<CCntrDsAccessStateLoaded>(state())) co_return;
  m_status.updating();
  emitState(CCntrDsAccessStateLoaded{});
  co_await loadGrants();
}

// The list is not edited locally: a success fetches it again. A failure ends in the Error state,
// from which reload does nothing, so only a direct loadGrants leads out of it.
QCoro::Task<void> CCntrDsAccessCubit::deleteAccessGrant(qint64 id) {
  const OpenGuard open = openGuard();
  m_status.updating();
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    const records::ModifyingResult result = co_await m_connector->deleteAccessGrant(id);
    if (!open) co_return;
    if (!result.success) {
      const QString message = QStringLiteral("delete access grant error");
      emitState(CCntrDsAccessStateError{message});
      m_status.error(failureText(message, result.message));
      co_return;
    }
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    const QString message = QStringLiteral("delete access grant error: ") + errorText(e);
    emitState(CCntrDsAccessStateError{message});
    m_status.error(message);
    co_return;
  }
  co_await reload();
}

// CCntrDsAccessNewCubit

CCntrDsAccessNewCubit::CCntrDsAccessNewCubit(CCntrDsAccessCubit& access,
                                             RemoteControlConnector& connector,
                                             DataRepository& dataRepo, CCntrStatusCubit& status,
                                             QObject* parent)
    : Cubit(CCntrDsAccessNewStateInitial{}, parent),
      m_access(&access),
      m_connector(&connector),
      m_dataRepo(dataRepo),
      m_status(status) {
  loadDatasets();
}

QDate CCntrDsAccessNewCubit::defaultExpirationDate() {
  // Adds 172800 elapsed seconds, then drops the time of day: 10 March 15:00 gives 12 March.
  return QDateTime::currentDateTime().addSecs(kDefaultLimit.count()).date();
}

QDateTime CCntrDsAccessNewCubit::expirationMoment(const QDate& date) {
  // Runs to the last millisecond, so the whole chosen day counts. Today's date gives tonight
  // 23:59:59.999; yesterday's end has already passed and gives now.
  const QDateTime endOfDay(date, QTime(23, 59, 59, 999), Qt::LocalTime);
  const QDateTime now = QDateTime::currentDateTime();
  return endOfDay < now ? now : endOfDay;
}

QCoro::Task<void> CCntrDsAccessNewCubit::loadDatasets() {
  const OpenGuard open = openGuard();
  m_status.updating();
  try {
    const std::shared_ptr<DatasetMap> datasets =
        co_await withTimeout(this, m_dataRepo.allDatasets(true), kDatasetsLimit);
    if (!open) co_return;
    CCntrDsAccessNewStateLoaded loaded;
    loaded.datasets = datasets;
    // No dataset at all: a form with nothing selected, whose grant button stays disabled.
    loaded.selectedDataset = datasets->isEmpty() ? nullptr : datasets->begin()->second;
    loaded.expirationDate = defaultExpirationDate();
    emitState(std::move(loaded));
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    const QString message =
        QStringLiteral("CCntrDsAccessNewCubit. Load datasets error: ") + errorText(e);
    emitState(CCntrDsAccessNewStateError{message});
    m_status.error(message);
  }
}

// Edits a copy and emits it only when it differs, so setting an equal value makes no new state.
// Outside Loaded, as while a request runs, the edit is dropped. `loaded` points into the current
// state and must not be used after emitState.
template <typename F>
void CCntrDsAccessNewCubit::changeLoaded(F change) {
  const auto* loaded = std::get_if<CCntrDsAccessNewStateLoaded>(&state());
  if (!loaded) return;
  CCntrDsAccessNewStateLoaded next = *loaded;
  change(next);
  if (next == *loaded) return;
  emitState(std::move(next));
}

void CCntrDsAccessNewCubit::selectDataset(DatasetPtr dataset) {
  if (!dataset) return;
  changeLoaded([&](CCntrDsAccessNewStateLoaded& s) { s.selectedDataset = dataset; });
}

void CCntrDsAccessNewCubit::updateComment(QString comment) {
  changeLoaded([&](CCntrDsAccessNewStateLoaded& s) {
    // Empty text becomes none, so a cleared comment equals one never entered.
    s.comment = comment.isEmpty() ? std::nullopt : std::optional<QString>(comment);
  });
}

void CCntrDsAccessNewCubit::updateWatermark(bool on) {
  changeLoaded([&](CCntrDsAccessNewStateLoaded& s) { s.watermark = on; });
}

void CCntrDsAccessNewCubit::updateRestrictedScope(bool restricted) {
  changeLoaded([&](CCntrDsAccessNewStateLoaded& s) { s.restrictedScope = restricted; });
}

void CCntrDsAccessNewCubit::updateExpirationDate(QDate date) {
  if (!date.isValid()) return;
  const QDate today = QDate::currentDate();
  changeLoaded([&](CCntrDsAccessNewStateLoaded& s) {
    // Without a limit the date stays none and the pick is ignored. If today is 10 March, 8 March
    // becomes 10 March and 12 March stays.
    if (s.timeLimited) s.expirationDate = std::max(date, today);
  });
}

void CCntrDsAccessNewCubit::updateExpirationDateIfNotSet(QDate date) {
  const auto* loaded = std::get_if<CCntrDsAccessNewStateLoaded>(&state());
  if (!loaded || loaded->expirationDate) return;
  updateExpirationDate(date);
}

void CCntrDsAccessNewCubit::updateTimeLimited(bool on) {
  changeLoaded([&](CCntrDsAccessNewStateLoaded& s) {
    // Without this return, repeating "on" would replace a date already picked with the default.
    if (s.timeLimited == on) return;
    s.timeLimited = on;
    // Switched back on, the limit proposes its default again: a limited grant always has an end.
    s.expirationDate = on ? std::optional<QDate>(defaultExpirationDate()) : std::nullopt;
  });
}

// A grant without a code warns by itself. A grant with a code warns when the dataset already has
// one without, since the dataset is then open anyway. The second check reads the list cubit's
// state, not the server, and gives no warning while that list is not loaded.
std::optional<GrantAccessWarning> CCntrDsAccessNewCubit::checkGrantAccessWarning() const {
  const auto* loaded = std::get_if<CCntrDsAccessNewStateLoaded>(&state());
  if (!loaded || !loaded->selectedDataset) return std::nullopt;
  const QString name = loaded->selectedDataset->name();
  if (!loaded->restrictedScope) {
    return GrantAccessWarning{
        QStringLiteral("control_center.section.access_new.grant_free_warning_p1"), name,
        QStringLiteral("control_center.section.access_new.grant_free_warning_p2")};
  }
  const auto* grants =
      m_access ? std::get_if<CCntrDsAccessStateLoaded>(&m_access->state()) : nullptr;
  if (!grants) return std::nullopt;
  const int datasetId = loaded->selectedDataset->id();
  const bool hasFree = std::any_of(
      grants->grants.begin(), grants->grants.end(),
      [&](const auto& g) { return g.dataset && g.dataset->id() == datasetId && !g.hasCode; });
  if (!hasFree) return std::nullopt;
  return GrantAccessWarning{
      QStringLiteral("control_center.section.access_new.ds_has_free_grant_p1"), name,
      QStringLiteral("control_center.section.access_new.ds_has_free_grant_p2")};
}

QCoro::Task<void> CCntrDsAccessNewCubit::grantAccess() {
  const auto* current = std::get_if<CCntrDsAccessNewStateLoaded>(&state());
  if (!current || !current->selectedDataset) co_return;
  // A copy, since `current` points into the state that the next emitState replaces. It also
  // travels in the Request and RequestFailed states, which keeps the entered values.
  const CCntrDsAccessNewStateLoaded loaded = *current;
  const OpenGuard open = openGuard();
  emitState(CCntrDsAccessNewStateRequest{loaded});
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    std::optional<QDateTime> expiration;
    if (loaded.timeLimited) {
      expiration = expirationMoment(loaded.expirationDate.value_or(defaultExpirationDate()));
    }
    const records::AccessGrant grant = co_await m_connector->newAccessGrant(
        loaded.comment, loaded.datasets, loaded.selectedDataset->id(), expiration,
        loaded.restrictedScope, loaded.watermark);
    if (!open) co_return;
    emitState(CCntrDsAccessNewStateRequestSuccess{grant});
    if (m_access) m_access->reload();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    emitState(CCntrDsAccessNewStateRequestFailed{loaded, errorText(e)});
  }
}
