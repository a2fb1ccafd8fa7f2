/*
 * Lays out the code confirmation screen and connects its controls to a ConfirmBloc and to the
 * login flow. A completed code or a resend request becomes an event that carries the type and
 * e-mail given at construction. The bloc's status comes back through a FormStatusFollower to the
 * response area, while the back button goes straight to the flow.
 */
#include "features/auth/views/confirmation_view.h"

#include "features/auth/auth_cubit.h"
#include "features/auth/confirm_bloc.h"
#include "features/auth/views/auth_form.h"
#include "features/auth/views/code_input.h"
#include "core/app_services.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmationView::ConfirmationView(const AppServices& services, ConfirmType type, QString email,
                                   QWidget* parent)
    : QWidget(parent),
      m_bloc(new ConfirmBloc(*services.authCubit, *services.authRepository, this)),
      m_type(type),
      m_email(std::move(email)),
      m_code(new CodeInput) {
  const Localization& localization = *services.localization;
  AuthCubit& flow = *services.authCubit;
  ConfirmBloc& bloc = *m_bloc;

  // The empty key leaves the form without a title, so the instruction comes first.
  auto* form = new AuthForm(QString(), localization);
  auto* instruction = new QLabel;
  instruction->setAlignment(Qt::AlignCenter);
  instruction->setWordWrap(true);
  bindText(instruction, localization, QStringLiteral("instructions.code_from_email"));
  form->body()->addWidget(instruction);
  // The input is made without a parent. It gets one when the form is added to this screen's layout
  // or sooner, and is deleted with it.
  form->body()->addWidget(m_code, 0, Qt::AlignHCenter);
  m_clear = authButton(QStringLiteral("instructions.clear_code"), localization, "text");
  form->body()->addWidget(m_clear, 0, Qt::AlignRight);
  m_resend = authButton(QStringLiteral("instructions.resend_code"), localization, "text");
  form->body()->addWidget(m_resend, 0, Qt::AlignHCenter);
  m_back = authButton(QStringLiteral("instructions.back_to_login"), localization, "outlined");
  form->body()->addWidget(m_back, 0, Qt::AlignHCenter);

  m_response = new ResponseArea(localization);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  layout->addWidget(m_response);

  // There is no submit button, so filling the last cell is what sends the code.
  connect(m_code, &CodeInput::completed, this, [this, &bloc](const QString& code) {
    bloc.add<ConfirmSubmitted>(m_type, m_email, code);
  });
  // A full input ignores further digits, so after a refused code the user has to empty it or take
  // a digit back before another attempt.
  connect(m_clear, &QPushButton::clicked, m_code, &CodeInput::clear);
  connect(m_resend, &QPushButton::clicked, this,
          [this, &bloc] { bloc.add<ResendCodeRequest>(m_type, m_email); });
  // Captures the flow and not this screen, because the navigator replaces the screen while the
  // click is still being handled.
  connect(m_back, &QPushButton::clicked, &flow, [&flow] { flow.showLogin(); });

  FormStatusFollower::follow(
      this, m_response, bloc, [](const auto& state) { return state.status; },
      [&localization] { return localization.tr(QStringLiteral("errors.server.connection_failed")) + QLatin1Char('!'); });
  // Key presses go to the focused widget, so the code can be typed without clicking the cells
  // first.
  m_code->setFocus();
}

ConfirmationView::~ConfirmationView() {
  // The bloc is a child and is deleted only after this body, so it is closed while the response
  // area and the other children still exist.
  m_bloc->close();
}
