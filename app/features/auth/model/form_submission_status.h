#pragma once

#include <QString>

#include <exception>
#include <variant>

// Where a submitted form stands. Shared by the holders of the login flow's forms.
struct InitialFormStatus {
  bool operator==(const InitialFormStatus&) const = default;
};
struct FormSubmitting {
  bool operator==(const FormSubmitting&) const = default;
};
struct SubmissionSuccess {
  bool operator==(const SubmissionSuccess&) const = default;
};
// The request failed; `error` is the failure as it was raised.
struct SubmissionFailed {
  std::exception_ptr error;

  // What the form shows: an AuthException's message (a translation key of the server), else the
  // failure's own text; a failure without any text reads "errors.unknown_error".
  QString text() const;

  bool operator==(const SubmissionFailed&) const = default;
};
// The server could not be reached in time.
struct ConnectionFailed {
  bool operator==(const ConnectionFailed&) const = default;
};

using FormSubmissionStatus = std::variant<InitialFormStatus, FormSubmitting, SubmissionSuccess,
                                          SubmissionFailed, ConnectionFailed>;
