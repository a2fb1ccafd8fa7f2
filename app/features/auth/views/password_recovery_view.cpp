/*
 * Feeds each keystroke to a bloc as a partial change, and at submission checks the text gathered
 * in the bloc's state rather than in the line edits. The constructor builds the fields, each wired
 * to one part of the change event, then the buttons and the response area that follows the bloc's
 * form status. Submit passes through validate(), which puts its findings on the fields and holds
 * back the event if any rule objects. The way back to login goes straight to the auth flow and
 * leaves the bloc alone.
 */
#include "features/auth/views/password_recovery_view.h"

#include "features/auth/auth_cubit.h"
#include "features/auth/password_recovery_bloc.h"
#include "features/auth/text_formatters.h"
#include "features/auth/validator.h"
#include "features/auth/views/auth_form.h"
#include "core/app_services.h"
#include "translations/localization.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordRecoveryView::PasswordRecoveryView(const AppServices& services, QWidget* parent)
    : QWidget(parent),
      m_localization(*services.localization),
      m_bloc(new PasswordRecoveryBloc(*services.authCubit, *services.authRepository, this)) {
  // The lambdas below outlive this constructor. Capturing these references by reference binds to
  // the services and the bloc themselves, not to the locals, so those objects must stay alive as
  // long as the connections do.
  const Localization& localization = *services.localization;
  AuthCubit& flow = *services.authCubit;
  PasswordRecoveryBloc& bloc = *m_bloc;
  // Passed on by address, so static storage keeps the pointer valid after the constructor returns.
  static const TrimTextFormatter trim;

  auto* form = new AuthForm(QStringLiteral("password_recovery"), localization);
  const auto field = [&](const QString& hint, bool hidden,
                         std::optional<QString> PasswordRecoveryDataChanged::*part) {
    auto* f = new AuthTextField(hint, localization, hidden);
    form->body()->addWidget(f);
    // `part` is captured by value because the parameter is gone once the helper returns.
    connect(f->field(), &QLineEdit::textChanged, this, [&bloc, part](const QString& text) {
      PasswordRecoveryDataChanged change;
      // Only the edited part is set. An erased field sends an empty string, which still counts as
      // a present value.
      change.*part = text;
      bloc.add(std::make_shared<const PasswordRecoveryDataChanged>(std::move(change)));
    });
    return f;
  };
  m_email = field(QStringLiteral("email"), false, &PasswordRecoveryDataChanged::email);
  applyFormatters(m_email->field(), {&trim});
  m_password1 = field(QStringLiteral("instructions.enter_new_pass"), true,
                      &PasswordRecoveryDataChanged::password1);
  m_password2 = field(QStringLiteral("instructions.retype_pass"), true,
                      &PasswordRecoveryDataChanged::password2);

  auto* buttons = new QHBoxLayout;
  m_back = authButton(QStringLiteral("instructions.back_to_login"), localization, "outlined");
  m_submit = authButton(QStringLiteral("instructions.recover_password"), localization);
  buttons->addWidget(m_back);
  buttons->addWidget(m_submit);
  form->body()->addLayout(buttons);

  m_response = new ResponseArea(localization);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  layout->addWidget(m_response);

  connect(m_submit, &QPushButton::clicked, this, [this, &bloc] {
    if (validate()) bloc.add<PasswordRecoverySubmitted>();
  });
  connect(m_back, &QPushButton::clicked, &flow, [&flow] { flow.showLogin(); });

  FormStatusFollower::follow(
      this, m_response, bloc, [](const auto& state) { return state.formStatus; },
      [&localization] { return localization.tr(QStringLiteral("errors.server.connection_failed")) + QLatin1Char('!'); });
}

PasswordRecoveryView::~PasswordRecoveryView() {
  // The destructor body runs before the QWidget base deletes child objects, so the bloc is closed
  // while the fields still exist.
  m_bloc->close();
}

bool PasswordRecoveryView::validate() {
  const Validator validator(m_localization);
  const PasswordRecoveryState& form = m_bloc->state();
  // All three rules run before anything returns, so one press can mark several fields. Passing
  // results go to setError too, and a mismatch between the passwords is reported at the second
  // one.
  const auto email = validator.validateEmail(form.email);
  const auto password = validator.validatePassword(form.password1);
  const auto pair = validator.validatePasswordPair(form.password1, form.password2);
  m_email->setError(email);
  m_password1->setError(password);
  m_password2->setError(pair);
  return !email && !password && !pair;
}
