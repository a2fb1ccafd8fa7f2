#pragma once

#include "core/state/state_holder.h"
#include "features/auth/model/form_submission_status.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Localization;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A form of the login flow: its title (if any) in the small headline style, 10 above the fields,
// with margins of 30 left and right and 10 above and below.
class AuthForm : public QWidget {
  Q_OBJECT

 public:
  AuthForm(const QString& titleKey, const Localization& localization, QWidget* parent = nullptr);

  // Fields, buttons and texts go here, top to bottom.
  QVBoxLayout* body() const { return m_body; }

 private:
  QVBoxLayout* m_body;
};

// A text field with its hint and, below it, the error its rule found (shown only then).
class AuthTextField : public QWidget {
  Q_OBJECT

 public:
  AuthTextField(const QString& hintKey, const Localization& localization, bool hidden = false,
                QWidget* parent = nullptr);

  QLineEdit* field() const { return m_field; }
  QString text() const;
  void setError(const std::optional<QString>& error);
  QString error() const;

 private:
  QLineEdit* m_field;
  QLabel* m_error;
};

// The 40-high area under a form: a progress indicator while the form is submitted, the failure's
// text in red (as a translation key) after a refusal, else nothing.
class ResponseArea : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 40;
  explicit ResponseArea(const Localization& localization, QWidget* parent = nullptr);

  void showStatus(const FormSubmissionStatus& status);
  bool showsProgress() const;
  // The text shown, empty when none.
  QString text() const;

 private:
  const Localization& m_localization;
  QWidget* m_progress;
  QLabel* m_text;
  std::optional<QString> m_failureKey;
};

// A button of the flow: "filled" (the default), "outlined" or "text", its label kept in the
// current language.
QPushButton* authButton(const QString& key, const Localization& localization,
                        const char* variant = nullptr, QWidget* parent = nullptr);

// Follows a form's status: the response area shows it, and each time it turns to ConnectionFailed
// a bar message with `barText()` appears at the bottom of the window.
class FormStatusFollower : public QObject {
  Q_OBJECT

 public:
  FormStatusFollower(QWidget* screen, ResponseArea* area, std::function<QString()> barText);
  void follow(const FormSubmissionStatus& status);

  // A follower of `holder`'s form status (`statusOf(holder.state())`) from now on.
  template <typename Holder, typename StatusOf>
  static FormStatusFollower* follow(QWidget* screen, ResponseArea* area, Holder& holder,
                                    StatusOf statusOf, std::function<QString()> barText) {
    auto* follower = new FormStatusFollower(screen, area, std::move(barText));
    QObject::connect(&holder, &StateHolder::stateChanged, follower,
                     [follower, &holder, statusOf] { follower->follow(statusOf(holder.state())); });
    return follower;
  }

 private:
  QWidget* m_screen;
  ResponseArea* m_area;
  std::function<QString()> m_barText;
  bool m_connectionFailed = false;
};
