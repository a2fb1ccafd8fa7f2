#pragma once

#include "core/river_bloc/river_event.h"
#include "features/check_version/version.h"

#include <variant>

struct VersionLoading : RiverState {};
struct VersionLoadingError : RiverState {};
struct VersionUpToDate : RiverState {};

// The app is behind the latest release. A critical update (behind by a major or minor number)
// never lets the user go on: its keepGoing is always false.
class VersionOutOfDate : public RiverState {
 public:
  VersionOutOfDate(Version app, Version latest, bool keepGoing);

  const Version& app() const { return m_app; }
  const Version& latest() const { return m_latest; }
  bool keepGoing() const { return m_keepGoing; }
  bool critical() const;
  VersionOutOfDate withKeepGoing(bool keepGoing) const { return {m_app, m_latest, keepGoing}; }
  // "VersionOutOfDate (1.4.2->1.5.0, critical: true, keepGoing: false)"
  QString toString() const;

 private:
  Version m_app;
  Version m_latest;
  bool m_keepGoing;
};

// No value equality: every emitted state reaches the screens.
using CheckVersionState =
    std::variant<VersionLoading, VersionLoadingError, VersionUpToDate, VersionOutOfDate>;

struct CheckVersionEventAbs : RiverEvent {};
// Run the check.
struct CheckVersionEvent : CheckVersionEventAbs {};
// Go on despite a non-critical update.
struct CheckVersionContinueEvent : CheckVersionEventAbs {};
