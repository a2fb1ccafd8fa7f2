#include "translations/localization.h"

#include "platform/preferences_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kLocaleKey = QStringLiteral("locale");

void flatten(const QJsonObject& object, const QString& prefix, QHash<QString, QString>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
    if (it->isObject()) {
      flatten(it->toObject(), key, out);
    } else {
      out.insert(key, it->toString());
    }
  }
}

QHash<QString, QString> loadCatalogue(const QString& language) {
  QFile file(QStringLiteral(":/app/translations/%1.json").arg(language));
  QHash<QString, QString> texts;
  if (file.open(QIODevice::ReadOnly)) flatten(QJsonDocument::fromJson(file.readAll()).object(), {}, texts);
  return texts;
}

QString supportedOrEnglish(const QString& language) {
  return Localization::supportedLanguages().contains(language) ? language : QStringLiteral("en");
}

}  // namespace

Localization::Localization(platform::PreferencesStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
  for (const QString& language : supportedLanguages()) m_catalogue.insert(language, loadCatalogue(language));
  const auto saved = m_store.getString(kLocaleKey);
  m_language = saved ? supportedOrEnglish(*saved) : QStringLiteral("ru");
}

void Localization::setLanguage(const QString& language) {
  const QString chosen = supportedOrEnglish(language);
  m_store.setString(kLocaleKey, chosen);
  if (chosen == m_language) return;
  m_language = chosen;
  Q_EMIT languageChanged();
}

bool Localization::contains(const QString& key) const {
  return m_catalogue.value(m_language).contains(key);
}

QString Localization::tr(const QString& key) const {
  const auto& texts = m_catalogue.value(m_language);
  if (auto it = texts.find(key); it != texts.end()) return *it;
  // The one message the app writes to the console.
  qWarning().noquote() << QStringLiteral("Localization key [") + key + QStringLiteral("] not found");
  return key;
}
