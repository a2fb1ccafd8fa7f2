#pragma once

#include <QWidget>

struct AppServices;
class AuthTextField;
class QPushButton;
class ResponseArea;
class SignupBloc;

// The sign-up screen: invitation code, e-mail, the password twice and the three names, in a
// scrolling column of the tall intro frame. The texts go to the server as typed.
class SignupView : public QWidget {
  Q_OBJECT

 public:
  explicit SignupView(const AppServices& services, QWidget* parent = nullptr);
  ~SignupView() override;

  SignupBloc& bloc() const { return *m_bloc; }
  AuthTextField* invitationField() const { return m_invitation; }
  AuthTextField* emailField() const { return m_email; }
  AuthTextField* passwordField() const { return m_password1; }
  AuthTextField* retypedPasswordField() const { return m_password2; }
  AuthTextField* surnameField() const { return m_surname; }
  AuthTextField* firstNameField() const { return m_firstName; }
  AuthTextField* middleNameField() const { return m_middleName; }
  QPushButton* submitButton() const { return m_submit; }
  QPushButton* backButton() const { return m_back; }
  ResponseArea* responseArea() const { return m_response; }

 private:
  SignupBloc* m_bloc;
  AuthTextField* m_invitation;
  AuthTextField* m_email;
  AuthTextField* m_password1;
  AuthTextField* m_password2;
  AuthTextField* m_surname;
  AuthTextField* m_firstName;
  AuthTextField* m_middleName;
  QPushButton* m_back;
  QPushButton* m_submit;
  ResponseArea* m_response;
};
