/*
 * Nests three widgets that bring up one session and take it down in order. The outer one owns the
 * credentials and the content navigation, the middle one passes the credentials to the tile
 * processor, and the inner one owns the service scope and the content built on it. A close request
 * travels inwards to the scope and leaves the widgets standing; destruction removes the widgets
 * first and then what they refer to.
 */
#include "features/session/authenticated_view.h"

#include "features/content_navigator/app_content_navigator.h"
#include "features/content_navigator/content_navigation_cubit.h"
#include "features/scene/base/tile_processor.h"
#include "features/session/session_scope.h"

#include <QVBoxLayout>

namespace {

// The layout belongs to `widget`, which deletes it; without the zeroed margins each nested level
// would inset the content further.
QVBoxLayout* bareColumn(QWidget* widget) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

// The initialisers depend on the member order in the class: the credentials are moved in first,
// and the navigation and the session view are then built from the member, since the parameter has
// been moved from.
AuthenticatedView::AuthenticatedView(const AppServices& app, AuthCredentials credentials,
                                     QWidget* parent, AnnotationKeep* keep)
    : QWidget(parent),
      m_credentials(std::move(credentials)),
      m_navigation(std::make_unique<ContentNavigationCubit>(m_credentials, *app.settings)),
      m_sessionView(new SessionView(app, m_credentials, *m_navigation, this, keep)) {
  bareColumn(this)->addWidget(m_sessionView);
}

AuthenticatedView::~AuthenticatedView() {
  // The screens go first; then nothing listens to the holder any more.
  delete m_sessionView;
  m_navigation->close();
}

void AuthenticatedView::closeSession() {
  // The services close before the navigation they were shown with.
  m_sessionView->closeSession();
  m_navigation->close();
}

SessionView::SessionView(const AppServices& app, const AuthCredentials& credentials,
                         ContentNavigationCubit& navigation, QWidget* parent, AnnotationKeep* keep)
    : QWidget(parent),
      m_stateful(new SessionInternalStateful(app, credentials, navigation, this, keep)) {
  // Tiles fetched from now on carry this session.
  if (app.tileProcessor) app.tileProcessor->setCredentials(credentials);
  bareColumn(this)->addWidget(m_stateful);
}

void SessionView::closeSession() {
  m_stateful->closeSession();
}

SessionInternalStateful::SessionInternalStateful(const AppServices& app,
                                                 const AuthCredentials& credentials,
                                                 ContentNavigationCubit& navigation,
                                                 QWidget* parent, AnnotationKeep* keep)
    : QWidget(parent),
      m_scope(std::make_unique<SessionScope>(*app.settings, credentials, *app.connectionConfig,
                                             *app.river, keep)) {
  // This is a copy: the navigation pointer is added here for the content, while the scope's own
  // set keeps it null.
  SessionServices services = m_scope->services();
  services.contentNavigation = &navigation;
  m_content = new AppContentNavigator(app, services, this);
  bareColumn(this)->addWidget(m_content);
}

void SessionInternalStateful::closeSession() {
  m_scope->close();
}

// Deleting by hand is needed because members are destroyed before the QWidget base deletes its
// children, so the content would otherwise outlive the scope.
SessionInternalStateful::~SessionInternalStateful() {
  // The screens that show the services go before the services.
  delete m_content;
  m_scope.reset();
}
