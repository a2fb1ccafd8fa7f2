/*
 * Turns the state of the version check into the one page on show. The constructor builds the first
 * page, and from then on stateChanged runs rebuild(), which makes a fresh page for the current
 * state and swaps it in. Pages are not reused, so whatever a page keeps in its widgets is lost at
 * the next change. Continuing past the update notice does not swap the page directly: the click
 * becomes an event for the check, and the page changes when the check signals again.
 */
#include "startup/app_navigator.h"

#include "core/widgets/connection_monitor.h"
#include "core/utils/constants.h"
#include "features/check_version/check_version_bloc.h"
#include "features/check_version/check_version_views.h"
#include "features/session/session_navigator.h"

#include <QStackedLayout>

AppNavigator::AppNavigator(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_stack(new QStackedLayout(this)) {
  m_stack->setContentsMargins(0, 0, 0, 0);
  connect(m_services.checkVersionBloc, &StateHolder::stateChanged, this, &AppNavigator::rebuild);
  rebuild();
}

QWidget* AppNavigator::wrapWithConnectionMonitor(QWidget* screen) {
  return new ConnectionMonitor(screen, *m_services.river, *m_services.localization);
}

void AppNavigator::rebuild() {
  CheckVersionBloc& check = *m_services.checkVersionBloc;
  // The explicit QWidget* return type is needed because std::visit wants one type from all
  // branches, and they create different widget classes.
  QWidget* next = std::visit(
      [&](const auto& state) -> QWidget* {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, VersionLoading>) {
          return wrapWithConnectionMonitor(
              new VersionLoadingView(*m_services.settings, *m_services.localization));
        } else if constexpr (std::is_same_v<S, VersionLoadingError>) {
          return wrapWithConnectionMonitor(
              new VersionErrorView(*m_services.settings, *m_services.localization));
        } else if constexpr (std::is_same_v<S, VersionUpToDate>) {
          return new SessionNavigator(m_services);
        } else {
          // An outdated version with keepGoing() set gets the same page as an up-to-date one,
          // without the connection monitor around it.
          if (state.keepGoing()) return new SessionNavigator(m_services);
          auto* notice = new VersionOutOfDateView(kProductWebsiteUrl, state, *m_services.settings,
                                                  *m_services.localization, m_services.urlLauncher);
          // The lambda's reference is to the bloc itself, so it stays valid after this function
          // returns.
          connect(notice, &VersionOutOfDateView::continueRequested, &check,
                  [&check] { check.add<CheckVersionContinueEvent>(); });
          return wrapWithConnectionMonitor(notice);
        }
      },
      check.state());
  // Exactly one page: the old one leaves at once, and is deleted once its own signals are done.
  if (m_page) {
    m_stack->removeWidget(m_page);
    m_page->setParent(nullptr);
    m_page->deleteLater();
  }
  m_page = next;
  m_stack->addWidget(m_page);
  m_stack->setCurrentWidget(m_page);
}
