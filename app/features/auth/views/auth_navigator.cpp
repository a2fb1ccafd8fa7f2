/*
 * Swaps the login flow's screen whenever the auth cubit reports a change. rebuild() picks the
 * screen from the cubit's state, wraps it in an intro frame and makes that frame the current page
 * of the stack. The connection monitor is given the page container once and stays in place through
 * these swaps.
 */
#include "features/auth/views/auth_navigator.h"

#include "core/widgets/connection_monitor.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/views/confirmation_view.h"
#include "features/auth/views/login_view.h"
#include "features/auth/views/password_recovery_view.h"
#include "features/auth/views/signup_view.h"
#include "features/intro/intro_view.h"

#include <QStackedLayout>
#include <QVBoxLayout>

AuthNavigator::AuthNavigator(const AppServices& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_pages(new QWidget),
      m_stack(new QStackedLayout(m_pages)),
      m_monitor(new ConnectionMonitor(m_pages, *services.river, *services.localization, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_monitor);
  m_stack->setContentsMargins(0, 0, 0, 0);
  connect(m_services.authCubit, &StateHolder::stateChanged, this, &AuthNavigator::rebuild);
  // The signal reports changes only, so the screen for the state the flow is already in has to be
  // built here.
  rebuild();
}

QWidget* AuthNavigator::currentScreen() const {
  return m_page ? m_page->content() : nullptr;
}

void AuthNavigator::rebuild() {
  bool tall = false;
  // A state without a branch of its own gets the login screen. The type and e-mail of a
  // confirmation are handed over here, as the new screen needs both.
  QWidget* screen = std::visit(
      [&](const auto& state) -> QWidget* {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, AuthStateSignup>) {
          tall = true;
          return new SignupView(m_services);
        } else if constexpr (std::is_same_v<S, AuthStatePasswordRecovery>) {
          return new PasswordRecoveryView(m_services);
        } else if constexpr (std::is_same_v<S, AuthStateConfirm>) {
          return new ConfirmationView(m_services, state.type, state.email);
        } else {
          return new LoginView(m_services);
        }
      },
      m_services.authCubit->state());
  // The old screen leaves at once and is deleted once the signal that replaced it is done: its
  // holder may be the one that asked for the new screen.
  if (m_page) {
    m_stack->removeWidget(m_page);
    // Removing a widget from a layout does not hide it, so without this the old page could stay
    // visible until its deletion.
    m_page->hide();
    m_page->deleteLater();
  }
  m_page = new IntroView(screen, m_services, tall);
  m_stack->addWidget(m_page);
  m_stack->setCurrentWidget(m_page);
}
