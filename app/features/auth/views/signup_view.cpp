/*
 * Collects the registration form piece by piece in a bloc and asks the bloc to submit it, with no
 * check of its own on the way. Every field sends its edits as a change event holding just its own
 * part, so the bloc gathers the form from separate events. The fields sit in a scroll area, while
 * the buttons and the response area stay outside it and remain in view. The response area follows
 * the bloc's form status, and going back to login bypasses the bloc.
 */
#include "features/auth/views/signup_view.h"

#include "features/auth/auth_cubit.h"
#include "features/auth/signup_bloc.h"
#include "features/auth/text_formatters.h"
#include "features/auth/views/auth_form.h"
#include "core/app_services.h"
#include "translations/localization.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SignupView::SignupView(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_bloc(new SignupBloc(*services.authCubit, *services.authRepository, this)) {
  const Localization& localization = *services.localization;
  AuthCubit& flow = *services.authCubit;
  SignupBloc& bloc = *m_bloc;
  // The formatters are handed over by address and therefore need to outlive the constructor.
  static const TrimTextFormatter trim;
  static const UpperCaseTextFormatter upperCase;

  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Each field sends its own part of the form.
  const auto field = [&](const QString& hint, bool hidden,
                         std::optional<QString> SignupDataChanged::*part) {
    auto* f = new AuthTextField(hint, localization, hidden);
    column->addWidget(f);
    // The context object `this` ends the connection with the view; `part` is copied because it is
    // a parameter of the helper.
    connect(f->field(), &QLineEdit::textChanged, this, [&bloc, part](const QString& text) {
      SignupDataChanged change;
      change.*part = text;
      bloc.add(std::make_shared<const SignupDataChanged>(std::move(change)));
    });
    return f;
  };
  // The order of these calls is the order of the fields on screen, since the helper appends to the
  // column.
  m_invitation =
      field(QStringLiteral("invitation_code"), false, &SignupDataChanged::invitationCode);
  m_email = field(QStringLiteral("email"), false, &SignupDataChanged::email);
  m_password1 = field(QStringLiteral("password"), true, &SignupDataChanged::password1);
  m_password2 =
      field(QStringLiteral("instructions.retype_pass"), true, &SignupDataChanged::password2);
  m_surname = field(QStringLiteral("surname"), false, &SignupDataChanged::surname);
  m_firstName = field(QStringLiteral("first_name"), false, &SignupDataChanged::firstName);
  m_middleName = field(QStringLiteral("middle_name"), false, &SignupDataChanged::middleName);
  applyFormatters(m_email->field(), {&trim});
  // Names are both trimmed and put through the upper-case formatter, the e-mail above is only
  // trimmed. The invitation code and the passwords get no formatter, so spaces in them are kept.
  for (AuthTextField* name : {m_surname, m_firstName, m_middleName}) {
    applyFormatters(name->field(), {&trim, &upperCase});
  }

  auto* scroll = new QScrollArea;
  // Lets the column take the viewport's width; with the horizontal bar switched off, a wider
  // column could not be scrolled sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  // The scroll area takes ownership of the column here, after its layout and fields are in place.
  scroll->setWidget(fields);

  auto* form = new AuthForm(QStringLiteral("sign_up"), localization);
  // The stretch gives spare height to the scrolling fields, not to the button row.
  form->body()->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  m_back = authButton(QStringLiteral("instructions.back_to_login"), localization, "outlined");
  m_submit = authButton(QStringLiteral("instructions.to_sign_up"), localization);
  buttons->addWidget(m_back);
  buttons->addWidget(m_submit);
  form->body()->addLayout(buttons);

  m_response = new ResponseArea(localization);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form, 1);
  layout->addWidget(m_response);

  connect(m_submit, &QPushButton::clicked, this, [&bloc] { bloc.add<SignupSubmitted>(); });
  connect(m_back, &QPushButton::clicked, &flow, [&flow] { flow.showLogin(); });

  FormStatusFollower::follow(
      this, m_response, bloc, [](const auto& state) { return state.formStatus; },
      [&localization] { return localization.tr(QStringLiteral("errors.server.connection_failed")); });
}

SignupView::~SignupView() {
  // Runs ahead of the base destructor, which deletes the child widgets.
  m_bloc->close();
}
