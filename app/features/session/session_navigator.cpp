#include "features/session/session_navigator.h"

#include "core/widgets/progress_indicator.h"
#include "features/auth/views/auth_navigator.h"
#include "features/intro/intro_view.h"
#include "features/session/authenticated_view.h"
#include "features/session/session_cubit.h"
#include "features/session/session_scope.h"

#include <QStackedLayout>

AppLoadingView::AppLoadingView(const AppServices& services, QWidget* parent) : QWidget(parent) {
  auto* layout = new QStackedLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new IntroView(new ProgressIndicator, services));
}

SessionNavigator::SessionNavigator(const AppServices& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_stack(new QStackedLayout(this)),
      m_keep(std::make_unique<AnnotationKeep>()) {
  m_stack->setContentsMargins(0, 0, 0, 0);
  if (m_services.sessionCubit) {
    connect(m_services.sessionCubit, &StateHolder::stateChanged, this, &SessionNavigator::rebuild);
  }
  rebuild();
}

SessionNavigator::~SessionNavigator() {
  // The session's screens and holders go before the annotations they use.
  delete m_page;
  m_page = nullptr;
}

void SessionNavigator::rebuild() {
  std::optional<AuthCredentials> credentials;
  QString shown = QStringLiteral("loading");
  if (m_services.sessionCubit) {
    const SessionState& state = m_services.sessionCubit->state();
    if (const auto* session = std::get_if<Authenticated>(&state)) {
      credentials = session->credentials;
      shown = QStringLiteral("sid:") + session->credentials.sid;
    } else if (std::holds_alternative<Unauthenticated>(state)) {
      shown = QStringLiteral("auth");
    }
  }
  // The same page stays as it is (a login form keeps its input); a new session identity gets
  // a new set of session screens and services.
  if (shown == m_shown) return;
  m_shown = shown;
  // The old session closes before anything of the next page exists: completions and bus
  // deliveries still queued for its holders must find them closed, not act next to the new
  // session's (publishing records whose connector and preview cache go with the old page).
  if (auto* session = qobject_cast<AuthenticatedView*>(m_page)) session->closeSession();
  QWidget* next = nullptr;
  // Signed out, or another user: the annotations kept go — once the old page, whose closed
  // holders and screens still refer to them, is gone.
  if (shown == QLatin1String("auth") ||
      (credentials && credentials->email != m_keep->email && !m_keep->email.isEmpty())) {
    std::shared_ptr<AnnotationKeep> old(m_keep.release());
    if (m_page) connect(m_page, &QObject::destroyed, [old] {});
    m_keep = std::make_unique<AnnotationKeep>();
  }
  if (credentials) {
    next = new AuthenticatedView(m_services, std::move(*credentials), nullptr, m_keep.get());
  } else if (shown == QLatin1String("auth")) {
    next = new AuthNavigator(m_services);
  } else {
    next = new AppLoadingView(m_services);
  }
  // The old page leaves at once; its widgets are deleted once the signal that replaced it is done.
  if (m_page) {
    m_stack->removeWidget(m_page);
    m_page->hide();
    m_page->deleteLater();
  }
  m_page = next;
  m_stack->addWidget(m_page);
  m_stack->setCurrentWidget(m_page);
}
