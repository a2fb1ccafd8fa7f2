#pragma once

#include "core/stable_connection/auto_reconnecting_bloc.h"
#include "features/check_version/check_version_repository.h"
#include "features/check_version/check_version_state.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace platform {
class PackageInfo;
}

// Compares the app's version with the latest release that the server knows.
//
// A check that cannot reach the server in time (or reads a version part that is no number) emits
// nothing more: the state stays VersionLoading and the check runs again when the connection
// returns. Any other failure — a comparison that needs a part the latest version lacks, an
// unreadable app version — shows VersionLoadingError and reports a connection problem.
// UI thread.
class CheckVersionBloc : public AutoReconnectingBloc<CheckVersionEventAbs, CheckVersionState> {
 public:
  // Answers the app's own version text.
  using AppVersionSource = std::function<QCoro::Task<QString>()>;

  // The installed application's version, from the package-information plug-in.
  static AppVersionSource fromPackageInfo(const platform::PackageInfo& packageInfo);

  // Without a source of the app's version every check ends in VersionLoadingError.
  CheckVersionBloc(ServiceConnectionConfig check, RiverStreams& river,
                   AppVersionSource appVersion = {},
                   std::chrono::milliseconds waitLimit = std::chrono::seconds(5),
                   QObject* parent = nullptr);

 private:
  QCoro::Task<void> onCheck(std::shared_ptr<const CheckVersionEvent> event);
  void onContinue(std::shared_ptr<const CheckVersionContinueEvent> event);

  CheckVersionRepository m_repository;
  AppVersionSource m_appVersion;
  std::chrono::milliseconds m_waitLimit;
};
