#pragma once

#include "translations/catalogue.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {
class PreferencesStore;
}

// The current language and the lookup of the interface's texts in the compiled catalogue.
// Screens show `tr(key)` / `plural(key, n)` and rebuild their texts on `languageChanged()`;
// text_binding.h does that for single labels and buttons. UI thread.
class Localization : public QObject {
  Q_OBJECT

 public:
  // The language stored under "locale": none → Russian; one that is not supported → English.
  explicit Localization(platform::PreferencesStore& store, QObject* parent = nullptr);
  Localization(platform::PreferencesStore& store, Catalogue catalogue, QObject* parent = nullptr);

  // Language codes, in the order the language menu lists them.
  static QStringList supportedLanguages() { return {QStringLiteral("en"), QStringLiteral("ru")}; }
  // The language's own name ("English", "Русский").
  static QString languageName(const QString& language);

  const QString& language() const { return m_language; }
  // Switches the language (an unsupported code means English), stores its code under "locale"
  // and, when it differs from the current one, emits languageChanged().
  void setLanguage(const QString& language);

  // The text of `key` in the current language; a missing key is shown as itself, with the warning
  // "Localization key [key] not found".
  QString tr(const QString& key) const;
  // The plural form of `key` for `n` — 0 "zero", 1 "one", 2 "two", anything else "other", a
  // missing form read as "other" — with "{}" replaced by n.
  QString plural(const QString& key, qint64 n) const;
  bool contains(const QString& key) const;

 Q_SIGNALS:
  void languageChanged();

 private:
  platform::PreferencesStore& m_store;
  Catalogue m_catalogue;
  QString m_language;
};
