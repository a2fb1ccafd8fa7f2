/*
 * Checks the login flow's texts against fixed rules and turns a broken rule into a message. The
 * static functions decide and answer a translation key, and the member functions pass that key
 * through translated() to the localization. A Validator keeps only a reference, so the
 * localization must outlive it.
 */
#include "features/auth/validator.h"

#include "translations/localization.h"

#include <QRegularExpression>

std::optional<QString> Validator::emailError(const QString& text) {
  // "a@b" has 3 characters and fails, while "a@bc" passes.
  if (text.contains(QLatin1Char('@')) && text.size() > 3) return std::nullopt;
  return QStringLiteral("errors.email.invalid");
}

std::optional<QString> Validator::passwordError(const QString& text) {
  static const QRegularExpression letter(QStringLiteral("[a-zA-Z]"));
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  // "ab1" stops here, while "abcdef" gets as far as the digits rule.
  if (text.size() < 6) return QStringLiteral("errors.password.length");
  if (!text.contains(letter)) return QStringLiteral("errors.password.letters");
  if (!text.contains(digit)) return QStringLiteral("errors.password.digits");
  return std::nullopt;
}

std::optional<QString> Validator::passwordPairError(const QString& first, const QString& second) {
  if (first == second) return std::nullopt;
  return QStringLiteral("errors.password.retype");
}

std::optional<QString> Validator::translated(std::optional<QString> key) const {
  // No key means no error, so nothing is looked up for a valid text.
  if (!key) return std::nullopt;
  return m_localization.tr(*key);
}

std::optional<QString> Validator::validateEmail(const QString& text) const {
  return translated(emailError(text));
}

std::optional<QString> Validator::validatePassword(const QString& text) const {
  return translated(passwordError(text));
}

std::optional<QString> Validator::validatePasswordPair(const QString& first,
                                                       const QString& second) const {
  return translated(passwordPairError(first, second));
}
