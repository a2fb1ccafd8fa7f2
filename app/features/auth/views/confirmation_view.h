#pragma once

#include "features/auth/model/confirm_type.h"

#include <QWidget>

struct AppServices;
class CodeInput;
class ConfirmBloc;
class QPushButton;
class ResponseArea;

// The code confirmation screen for one e-mail and type: the six-cell code input, which submits on
// its sixth digit, a control that empties it, "resend the code" and the way back to login.
class ConfirmationView : public QWidget {
  Q_OBJECT

 public:
  ConfirmationView(const AppServices& services, ConfirmType type, QString email,
                   QWidget* parent = nullptr);
  ~ConfirmationView() override;

  ConfirmBloc& bloc() const { return *m_bloc; }
  ConfirmType type() const { return m_type; }
  const QString& email() const { return m_email; }
  CodeInput* codeInput() const { return m_code; }
  QPushButton* clearButton() const { return m_clear; }
  QPushButton* resendButton() const { return m_resend; }
  QPushButton* backButton() const { return m_back; }
  ResponseArea* responseArea() const { return m_response; }

 private:
  ConfirmBloc* m_bloc;
  ConfirmType m_type;
  QString m_email;
  CodeInput* m_code;
  QPushButton* m_clear;
  QPushButton* m_resend;
  QPushButton* m_back;
  ResponseArea* m_response;
};
