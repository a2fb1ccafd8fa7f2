#pragma once

#include <QWidget>

struct AppServices;
class AuthTextField;
class LoginBloc;
class QPushButton;
class ResponseArea;

// The login screen: e-mail and password, "sign_up" and "login", and the way to password recovery.
// Its form holder is made with the screen and closed with it.
class LoginView : public QWidget {
  Q_OBJECT

 public:
  explicit LoginView(const AppServices& services, QWidget* parent = nullptr);
  ~LoginView() override;

  LoginBloc& bloc() const { return *m_bloc; }
  AuthTextField* emailField() const { return m_email; }
  AuthTextField* passwordField() const { return m_password; }
  QPushButton* loginButton() const { return m_login; }
  QPushButton* signupButton() const { return m_signup; }
  QPushButton* forgotPasswordButton() const { return m_forgotPassword; }
  ResponseArea* responseArea() const { return m_response; }

 private:
  LoginBloc* m_bloc;
  AuthTextField* m_email;
  AuthTextField* m_password;
  QPushButton* m_signup;
  QPushButton* m_login;
  QPushButton* m_forgotPassword;
  ResponseArea* m_response;
};
