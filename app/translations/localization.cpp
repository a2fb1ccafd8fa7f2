/*
 * Keeps the current language in step with the preferences store and looks keys up in that language
 * alone, never falling back to the other one. The constructor reads the stored code; setLanguage()
 * stores the new one, updates m_language and only then signals, so slots calling tr() already get
 * the new texts.
 */
#include "translations/localization.h"

#include "platform/preferences_store.h"

#include <QDebug>

namespace {

const QString kLocaleKey = QStringLiteral("locale");

// The match is exact: "EN" or "ru_RU" gives "en". Stored and requested codes both pass through
// here, which keeps m_language a supported one.
QString supportedOrEnglish(const QString& language) {
  return Localization::supportedLanguages().contains(language) ? language : QStringLiteral("en");
}

// The one message the app writes to the console.
void warnMissing(const QString& key) {
  qWarning().noquote() << QStringLiteral("Localization key [") + key +
                              QStringLiteral("] not found");
}

}  // namespace

Localization::Localization(platform::PreferencesStore& store, QObject* parent)
    : Localization(store, Catalogue::builtIn(), parent) {}

Localization::Localization(platform::PreferencesStore& store, Catalogue catalogue, QObject* parent)
    : QObject(parent), m_store(store), m_catalogue(std::move(catalogue)) {
  // Something stored that is not a language code (even of another type) is an unknown language.
  m_language = m_store.contains(kLocaleKey)
                   ? supportedOrEnglish(m_store.getString(kLocaleKey).value_or(QString()))
                   : QStringLiteral("ru");
}

QString Localization::languageName(const QString& language) {
  if (language == QLatin1String("en")) return QStringLiteral("English");
  if (language == QLatin1String("ru")) return QStringLiteral("Русский");
  return language;
}

void Localization::setLanguage(const QString& language) {
  const QString chosen = supportedOrEnglish(language);
  // Stored before the comparison, so picking the language already in use, such as the Russian
  // default, still saves it as a choice.
  m_store.setString(kLocaleKey, chosen);
  if (chosen == m_language) return;
  m_language = chosen;
  Q_EMIT languageChanged();
}

// Unlike tr(), gives no warning. The bare name of a plural key is not a text itself, so it gives
// false.
bool Localization::contains(const QString& key) const {
  return m_catalogue.text(m_language, key).has_value();
}

QString Localization::tr(const QString& key) const {
  if (auto text = m_catalogue.text(m_language, key)) return *text;
  warnMissing(key);
  return key;
}

// For "images", 2 looks up "images.two", while 5, 21 and negative numbers look up "images.other".
QString Localization::plural(const QString& key, qint64 n) const {
  // The same rule in both languages: the few/many forms are never chosen.
  const QLatin1String form = n == 0   ? QLatin1String("zero")
                             : n == 1 ? QLatin1String("one")
                             : n == 2 ? QLatin1String("two")
                                      : QLatin1String("other");
  auto text = m_catalogue.text(m_language, key + QLatin1Char('.') + form);
  if (!text) text = m_catalogue.text(m_language, key + QStringLiteral(".other"));
  if (!text) {
    // The warning and the returned text carry the key without its form.
    warnMissing(key);
    return key;
  }
  // Replaces every "{}" in a local copy; the catalogue's text stays as it was.
  return text->replace(QStringLiteral("{}"), QString::number(n));
}
