/*
 * Turns a version into text, derives from two versions whether an update is critical, and lets the
 * bloc answer its events. The bloc starts in VersionLoading, and a check event emits that state
 * again. A continue event acts only on a current VersionOutOfDate, replacing it with a copy that
 * may go on unless the update is critical.
 */
#include "features/check_version/check_version_bloc.h"

#include <QStringList>

QString Version::toString() const {
  QStringList text;
  // value() gives 0 for a number the list lacks, so 1.4 prints as 1.4.0; a fourth number is
  // dropped.
  for (int i = 0; i < 3; ++i) text << QString::number(parts.value(i));
  return text.join(QLatin1Char('.'));
}

VersionOutOfDate::VersionOutOfDate(Version app, Version latest, bool keepGoing)
    : m_app(std::move(app)), m_latest(std::move(latest)), m_keepGoing(keepGoing) {
  // critical() reads the members, so it has to run after both are set.
  if (critical()) m_keepGoing = false;
}

bool VersionOutOfDate::critical() const {
  return m_app.major() < m_latest.major() ||
         (m_app.major() == m_latest.major() && m_app.minor() < m_latest.minor());
}

QString VersionOutOfDate::toString() const {
  const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("VersionOutOfDate (") + m_app.toString() + QStringLiteral("->") +
         m_latest.toString() + QStringLiteral(", critical: ") + flag(critical()) +
         QStringLiteral(", keepGoing: ") + flag(m_keepGoing) + QStringLiteral(")");
}

CheckVersionBloc::CheckVersionBloc(ServiceConnectionConfig check, RiverStreams& river, QObject* parent)
    : RiverBloc(river, VersionLoading{}, parent), m_service(std::move(check)) {
  on<CheckVersionEvent>([this](std::shared_ptr<const CheckVersionEvent> e) { onCheck(std::move(e)); });
  on<CheckVersionContinueEvent>(
      [this](std::shared_ptr<const CheckVersionContinueEvent> e) { onContinue(std::move(e)); });
}

void CheckVersionBloc::onCheck(std::shared_ptr<const CheckVersionEvent>) { emitState(VersionLoading{}); }

void CheckVersionBloc::onContinue(std::shared_ptr<const CheckVersionContinueEvent>) {
  if (const auto* outOfDate = std::get_if<VersionOutOfDate>(&state())) {
    emitState(outOfDate->withKeepGoing(true));
  }
}
