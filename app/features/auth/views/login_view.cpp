/*
 * Lays out the login screen and connects it to a LoginBloc. Edits of the two fields are sent to
 * the bloc as they happen, and a submission is an event without data, so the bloc works with the
 * texts it was sent before. Its form status returns through a FormStatusFollower to the response
 * area. The sign-up and password recovery buttons bypass the bloc and change the state of the
 * login flow.
 */
#include "features/auth/views/login_view.h"

#include "features/auth/auth_cubit.h"
#include "features/auth/login_bloc.h"
#include "features/auth/text_formatters.h"
#include "features/auth/views/auth_form.h"
#include "core/app_services.h"
#include "translations/localization.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginView::LoginView(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_bloc(new LoginBloc(*services.authCubit, *services.authRepository, this)) {
  const Localization& localization = *services.localization;
  AuthCubit& flow = *services.authCubit;
  auto* form = new AuthForm(QStringLiteral("login_title"), localization);
  m_email = new AuthTextField(QStringLiteral("email"), localization);
  // The field's validator keeps a pointer to the formatter, so it must outlive the field. It has
  // no state, and one static object serves every login screen.
  static const TrimTextFormatter trim;
  applyFormatters(m_email->field(), {&trim});
  // No formatter is set here: spaces may belong to a password and are kept.
  m_password = new AuthTextField(QStringLiteral("password"), localization, true);
  form->body()->addWidget(m_email);
  form->body()->addWidget(m_password);

  auto* buttons = new QHBoxLayout;
  m_signup = authButton(QStringLiteral("sign_up"), localization, "outlined");
  m_login = authButton(QStringLiteral("login"), localization);
  buttons->addWidget(m_signup);
  buttons->addWidget(m_login);
  form->body()->addLayout(buttons);
  m_forgotPassword =
      authButton(QStringLiteral("instructions.forgot_password"), localization, "text");
  form->body()->addWidget(m_forgotPassword, 0, Qt::AlignHCenter);

  m_response = new ResponseArea(localization);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  layout->addWidget(m_response);

  LoginBloc& bloc = *m_bloc;
  // Each edit sends its own field's text and nullopt for the other, so neither handler has to read
  // both fields.
  connect(m_email->field(), &QLineEdit::textChanged, this,
          [&bloc](const QString& text) { bloc.add<LoginDataChanged>(text, std::nullopt); });
  connect(m_password->field(), &QLineEdit::textChanged, this,
          [&bloc](const QString& text) { bloc.add<LoginDataChanged>(std::nullopt, text); });
  // Both ways to submit share this handler. It takes nothing from the widgets, which makes the two
  // connections above necessary for a login.
  const auto submit = [&bloc] { bloc.add<LoginSubmitted>(); };
  connect(m_login, &QPushButton::clicked, this, submit);
  // Return submits from the password field only; in the e-mail field it is not connected.
  connect(m_password->field(), &QLineEdit::returnPressed, this, submit);
  // The handlers capture the flow alone, as the change of state makes the navigator replace this
  // screen during the click.
  connect(m_signup, &QPushButton::clicked, &flow, [&flow] { flow.showSignup(); });
  connect(m_forgotPassword, &QPushButton::clicked, &flow, [&flow] { flow.showPasswordRecovery(); });

  // Connected last, the follower sees changes from here on. The area already shows the initial
  // status from its own constructor.
  FormStatusFollower::follow(
      this, m_response, bloc, [](const auto& state) { return state.formStatus; },
      [&localization] { return localization.tr(QStringLiteral("errors.server.connection_failed")) + QLatin1Char('!'); });
}

LoginView::~LoginView() {
  // Closed before the base destructor deletes the bloc and the widgets that its status changes
  // reach.
  m_bloc->close();
}
