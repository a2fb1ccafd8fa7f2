#include "features/auth/model/form_submission_status.h"

#include "core/user/auth_credentials.h"

QString SubmissionFailed::text() const {
  QString text;
  try {
    // Rethrown to learn its type, which picks the source of the text; a null error throws nothing
    // and ends as the unknown-error key.
    if (error) std::rethrow_exception(error);
  } catch (const AuthException& e) {
    return e.message();
  } catch (const KestrovaError& e) {
    text = e.message();
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
  }
  return text.isEmpty() ? QStringLiteral("errors.unknown_error") : text;
}
