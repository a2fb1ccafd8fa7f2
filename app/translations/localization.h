#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {
class PreferencesStore;
}

// The catalogue compiled into the library, in English and Russian, and the chosen language.
// A key is the path of nested names joined with "."; a missing key is shown as the key itself.
class Localization : public QObject {
  Q_OBJECT

 public:
  // Reads the saved language (none → Russian; an unsupported one → English).
  explicit Localization(platform::PreferencesStore& store, QObject* parent = nullptr);

  static QStringList supportedLanguages() { return {QStringLiteral("en"), QStringLiteral("ru")}; }

  const QString& language() const { return m_language; }
  // Picks a language and saves the choice under "locale".
  void setLanguage(const QString& language);

  QString tr(const QString& key) const;
  bool contains(const QString& key) const;

 Q_SIGNALS:
  void languageChanged();

 private:
  platform::PreferencesStore& m_store;
  QString m_language;
  QHash<QString, QHash<QString, QString>> m_catalogue;  // language → key → text
};
