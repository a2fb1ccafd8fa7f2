#pragma once

#include <QString>

#include <optional>

class Localization;

// The rules of the login flow's fields. Each answers nothing for a valid text, else the error
// text of its translation key.
class Validator {
 public:
  explicit Validator(const Localization& localization) : m_localization(localization) {}

  // Contains "@" and is longer than 3 characters.
  std::optional<QString> validateEmail(const QString& text) const;
  // At least 6 characters, then a Latin letter, then a digit: the first rule that fails.
  std::optional<QString> validatePassword(const QString& text) const;
  // The retyped password equals the first.
  std::optional<QString> validatePasswordPair(const QString& first, const QString& second) const;

  // The translation keys behind the texts.
  static std::optional<QString> emailError(const QString& text);
  static std::optional<QString> passwordError(const QString& text);
  static std::optional<QString> passwordPairError(const QString& first, const QString& second);

 private:
  std::optional<QString> translated(std::optional<QString> key) const;

  const Localization& m_localization;
};
