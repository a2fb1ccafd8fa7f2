/*
 * Loads the invitation requests, sends decisions on them and issues new invitations, publishing
 * the outcome as a variant state that the views render. Loads and decisions also report to the
 * shared status cubit. A successful decision or a newly issued invitation ends in a reload, so the
 * list shown comes from the server and is not patched locally. The coroutines that call the
 * connector check after the await that their cubit is still open before they emit.
 */
#include "features/control_center/invites_cubit.h"

#include "core/async/errors.h"
#include "core/data_repo/remote_control_connector.h"
#include "features/control_center/ccntr_status_cubit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// An absent key yields an undefined value, which fails isString just as a number or null does, so
// {"name": 5} gives an empty name.
QString stringMember(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  return value.isString() ? value.toString() : QString();
}

}  // namespace

InviteRequestContent InviteRequestContent::parse(const QString& content) {
  InviteRequestContent out;
  // Stored before parsing, so the early return below still carries the text. Valid JSON such as
  // [1] takes that return too, as its top level is an array.
  out.raw = content;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return out;
  const QJsonObject object = document.object();
  out.parsed = true;
  out.name = stringMember(object, "name");
  out.affiliation = stringMember(object, "affiliation");
  out.contacts = stringMember(object, "contacts");
  out.reason = stringMember(object, "reason");
  return out;
}

int invitationUsesSpent(const records::InviteDecision& decision) {
  // 5 in total with 2 left gives 3; 5 with 7 left gives -2, raised to 0.
  return std::max(0, decision.usesTotal - decision.usesLeft);
}

// CCntrInvitesCubit

CCntrInvitesCubit::CCntrInvitesCubit(RemoteControlConnector& connector, CCntrStatusCubit& status,
                                     QObject* parent)
    : Cubit(CCntrInvitesStateInitial{}, parent), m_connector(&connector), m_status(status) {
  // The task starts running inside the constructor and is not awaited. The status is held by plain
  // reference and must outlive this cubit, while the connector's QPointer turns null when the
  // connector is destroyed.
  loadInvites();
}

QCoro::Task<void> CCntrInvitesCubit::loadInvites() {
  const OpenGuard open = openGuard();
  // Each load takes the next number. If load 1 is still waiting when load 2 starts, load 1
  // resumes, finds 1 != 2 and returns without touching state or status, which then belong to load
  // 2.
  const int generation = ++m_generation;
  const auto current = [&] { return open && generation == m_generation; };
  m_status.updating();
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    QList<records::InviteRecord> records = co_await m_connector->loadInviteRecords();
    if (!current()) co_return;
    emitState(CCntrInvitesStateLoaded{std::move(records)});
    m_status.updated();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!current()) co_return;
    const QString message =
        QStringLiteral("CCntrInvitesCubit. Load invites error: ") + errorText(e);
    emitState(CCntrInvitesStateError{message});
    m_status.error(message);
  }
}

QCoro::Task<void> CCntrInvitesCubit::reload() {
  if (!std::holds_alternative<CCntrInvitesStateLoaded>(state())) co_return;
  m_status.updating();
  // Leaving Loaded makes a second reload during the load return at the check above.
  emitState(CCntrInvitesStateInitial{});
  co_await loadInvites();
}

QCoro::Task<void> CCntrInvitesCubit::approveInviteRequest(int requestId, QString comment) {
  return decide(requestId, std::move(comment), true);
}

QCoro::Task<void> CCntrInvitesCubit::rejectInviteRequest(int requestId, QString comment) {
  return decide(requestId, std::move(comment), false);
}

QCoro::Task<void> CCntrInvitesCubit::decide(int requestId, QString comment, bool approve) {
  const OpenGuard open = openGuard();
  m_status.updating();
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    // Awaited one at a time: an await inside a conditional expression is not safe with every
    // compiler.
    records::ModifyingResult result;
    if (approve) {
      result = co_await m_connector->approveInvite(comment, requestId);
    } else {
      result = co_await m_connector->rejectInvite(comment, requestId);
    }
    if (!open) co_return;
    if (!result.success) throw KestrovaError(result.message);
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    const QString message = (approve ? QStringLiteral("CCntrInvitesCubit. Accept invite error: ")
                                     : QStringLiteral("CCntrInvitesCubit. Reject invite error: ")) +
                            errorText(e);
    emitState(CCntrInvitesStateError{message});
    m_status.error(message);
    co_return;
  }
  m_status.updated();
  co_await reload();
}

// CCntrInvitesNewCubit

CCntrInvitesNewCubit::CCntrInvitesNewCubit(RemoteControlConnector& connector,
                                           CCntrInvitesCubit& invites, QObject* parent)
    : Cubit(CCntrInvitesNewStateInitial{}, parent), m_connector(&connector), m_invites(&invites) {
  emitState(CCntrInvitesNewStateFilling{});
}

void CCntrInvitesNewCubit::updateNumUse(int delta) {
  const auto* filling = std::get_if<CCntrInvitesNewStateFilling>(&state());
  if (!filling) return;
  setNumUse(filling->nUse + delta);
}

void CCntrInvitesNewCubit::setNumUse(int value) {
  const auto* filling = std::get_if<CCntrInvitesNewStateFilling>(&state());
  if (!filling) return;
  CCntrInvitesNewStateFilling next = *filling;
  // Clamped here, so the buttons and typed text share one limit: 50 + 1 stays 50, 1 - 1 stays 1.
  next.nUse = std::clamp(value, CCntrInvitesNewStateFilling::kMinUses,
                         CCntrInvitesNewStateFilling::kMaxUses);
  emitState(std::move(next));
}

void CCntrInvitesNewCubit::submitNumUse(const QString& text) {
  bool whole = false;
  const int value = text.trimmed().toInt(&whole);
  // Text such as "3.5" or a number too large for int leaves whole false; "99" passes and is
  // clamped to 50.
  if (whole) setNumUse(value);
}

void CCntrInvitesNewCubit::updateComment(QString comment) {
  const auto* filling = std::get_if<CCntrInvitesNewStateFilling>(&state());
  if (!filling) return;
  CCntrInvitesNewStateFilling next = *filling;
  next.comment = std::move(comment);
  emitState(std::move(next));
}

QCoro::Task<void> CCntrInvitesNewCubit::backdoorInvite() {
  const auto* current = std::get_if<CCntrInvitesNewStateFilling>(&state());
  if (!current) co_return;
  // Copied because the emit below replaces the variant that current points into, and the values
  // are still needed after the await.
  const CCntrInvitesNewStateFilling filling = *current;
  const OpenGuard open = openGuard();
  // Leaving Filling also makes a second submit return at the check above while this one runs.
  emitState(CCntrInvitesNewStateRequest{filling});
  try {
    if (!m_connector) throw StateError(QStringLiteral("the session ended"));
    records::InviteRecord record = co_await m_connector->newInvite(filling.comment, filling.nUse);
    if (!open) co_return;
    emitState(CCntrInvitesNewStateRequestSuccess{std::move(record)});
    // Not awaited: the list refreshes on its own, and only if its cubit still exists and is in
    // Loaded.
    if (m_invites) m_invites->reload();
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& e) {
    if (!open) co_return;
    emitState(CCntrInvitesNewStateRequestFailed{filling, errorText(e)});
  }
}
