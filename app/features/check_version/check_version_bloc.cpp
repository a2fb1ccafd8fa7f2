/*
 * Runs the version check as one coroutine: it fetches the latest version from the server, reads
 * the app's own, compares the two and emits the result. Failures are sorted by type: those caught
 * by name end the check quietly with VersionLoading still showing, the rest become
 * VersionLoadingError and a reported connection problem. VersionOutOfDate itself keeps a critical
 * update from being continued, whoever builds it.
 */
#include "features/check_version/check_version_bloc.h"

#include "platform/package_info.h"

#include <QPointer>
#include <QStringList>

namespace {

// Its own copy of the plug-in wrapper lives in the frame for as long as the call runs.
QCoro::Task<QString> readAppVersion(platform::PackageInfo packageInfo) {
  co_return (co_await packageInfo.packageInfo()).version;
}

}  // namespace

VersionOutOfDate::VersionOutOfDate(Version app, Version latest, bool keepGoing)
    : m_app(std::move(app)), m_latest(std::move(latest)), m_keepGoing(keepGoing) {
  if (critical()) m_keepGoing = false;
}

bool VersionOutOfDate::critical() const {
  // Minor numbers count only when the majors are equal: 1.4.2 against 1.5.0 is critical, 1.4.2
  // against 1.4.3 is not, and neither is 2.0.0 against 2.0.1.
  return m_app.major() < m_latest.major() ||
         (m_app.major() == m_latest.major() && m_app.minor() < m_latest.minor());
}

QString VersionOutOfDate::toString() const {
  const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("VersionOutOfDate (") + m_app.toString() + QStringLiteral("->") +
         m_latest.toString() + QStringLiteral(", critical: ") + flag(critical()) +
         QStringLiteral(", keepGoing: ") + flag(m_keepGoing) + QStringLiteral(")");
}

CheckVersionBloc::AppVersionSource CheckVersionBloc::fromPackageInfo(
    const platform::PackageInfo& packageInfo) {
  // Captures a copy, so the source does not depend on the caller's PackageInfo staying alive.
  return [packageInfo] { return readAppVersion(packageInfo); };
}

CheckVersionBloc::CheckVersionBloc(ServiceConnectionConfig check, RiverStreams& river,
                                   AppVersionSource appVersion, std::chrono::milliseconds waitLimit,
                                   QObject* parent)
    : AutoReconnectingBloc(river, VersionLoading{}, parent),
      m_repository(std::move(check)),
      m_appVersion(std::move(appVersion)),
      m_waitLimit(waitLimit) {
  on<CheckVersionEvent>(
      [this](std::shared_ptr<const CheckVersionEvent> e) { return onCheck(std::move(e)); });
  on<CheckVersionContinueEvent>(
      [this](std::shared_ptr<const CheckVersionContinueEvent> e) { onContinue(std::move(e)); });
}

QCoro::Task<void> CheckVersionBloc::onCheck(std::shared_ptr<const CheckVersionEvent>) {
  QPointer<CheckVersionBloc> self(this);
  emitState(VersionLoading{});
  bool failed = false;
  try {
    // Bound to this holder: once it is gone this resumes with CancelledError, caught below.
    const QString latestText = co_await m_repository.getLatestVersion(this, m_waitLimit);
    if (!m_appVersion) throw StateError(QStringLiteral("no source of the app's version"));
    const QString appText = co_await m_appVersion();
    // This wait, unlike the server call, is not bound to the holder and may resume after its
    // deletion, so no member may be touched before this test.
    if (!self) co_return;
    const Version latest = Version::fromString(latestText);
    const Version app = Version::fromString(appText);
    if (Version::isOutOfDate(app, latest)) {
      emitState(VersionOutOfDate(app, latest, false));
    } else {
      emitState(VersionUpToDate{});
    }
    // Skipped when anything above throws, so a failed check leaves its event unmarked.
    markEventHandled();
  } catch (const TimeoutError&) {
    // The server is out of reach: stay on the waiting screen; the check runs again on return.
  } catch (const RpcError&) {
  } catch (const ChannelSetupError&) {
  } catch (const VersionFormatError&) {
  } catch (const std::exception&) {
    failed = true;
  }
  // A check cancelled because its holder is gone also gets here with `failed` set, so `self` must
  // be tested before emitting.
  if (failed && self) {
    emitState(VersionLoadingError{});
    reportConnectionProblem();
  }
}

void CheckVersionBloc::onContinue(std::shared_ptr<const CheckVersionContinueEvent>) {
  if (const auto* outOfDate = std::get_if<VersionOutOfDate>(&state())) {
    emitState(outOfDate->withKeepGoing(true));
    markEventHandled();
  }
}
