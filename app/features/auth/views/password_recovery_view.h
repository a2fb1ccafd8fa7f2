#pragma once

#include <QWidget>

struct AppServices;
class Localization;
class AuthTextField;
class PasswordRecoveryBloc;
class QPushButton;
class ResponseArea;

// The password recovery screen: e-mail and the new password twice. Its rules run when
// "instructions.recover_password" is pressed, on the texts the form holds, and the request goes out
// only when all pass.
class PasswordRecoveryView : public QWidget {
  Q_OBJECT

 public:
  explicit PasswordRecoveryView(const AppServices& services, QWidget* parent = nullptr);
  ~PasswordRecoveryView() override;

  PasswordRecoveryBloc& bloc() const { return *m_bloc; }
  AuthTextField* emailField() const { return m_email; }
  AuthTextField* passwordField() const { return m_password1; }
  AuthTextField* retypedPasswordField() const { return m_password2; }
  QPushButton* submitButton() const { return m_submit; }
  QPushButton* backButton() const { return m_back; }
  ResponseArea* responseArea() const { return m_response; }

 private:
  // Runs the rules; true when every one passed.
  bool validate();

  const Localization& m_localization;
  PasswordRecoveryBloc* m_bloc;
  AuthTextField* m_email;
  AuthTextField* m_password1;
  AuthTextField* m_password2;
  QPushButton* m_back;
  QPushButton* m_submit;
  ResponseArea* m_response;
};
