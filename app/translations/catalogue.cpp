/*
 * Turns nested JSON into one flat table of dotted keys per language and answers lookups from it.
 * Both factories end in fromJson(), which flattens each document once; lookups then only read.
 */
#include "translations/catalogue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// {"errors": {"length": "Short"}} gives "errors.length" → "Short". Numbers, arrays and nulls are
// skipped, so their keys count as missing.
void flatten(const QJsonObject& object, const QString& prefix, QHash<QString, QString>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
    if (it->isObject()) {
      flatten(it->toObject(), key, out);
    } else if (it->isString()) {
      out.insert(key, it->toString());
    }
  }
}

}  // namespace

const Catalogue& Catalogue::builtIn() {
  static const Catalogue catalogue = [] {
    QHash<QString, QByteArray> documents;
    for (const char* language : {"en", "ru"}) {
      QFile file(QStringLiteral(":/app/translations/%1.json").arg(QLatin1String(language)));
      // A file that cannot be opened just leaves its language out.
      if (file.open(QIODevice::ReadOnly)) documents.insert(QLatin1String(language), file.readAll());
    }
    return fromJson(documents);
  }();
  return catalogue;
}

Catalogue Catalogue::fromJson(const QHash<QString, QByteArray>& documents) {
  Catalogue catalogue;
  for (auto it = documents.begin(); it != documents.end(); ++it) {
    // Malformed JSON parses to an empty object, so the language is present but has no texts.
    flatten(QJsonDocument::fromJson(it.value()).object(), {}, catalogue.m_texts[it.key()]);
  }
  return catalogue;
}

std::optional<QString> Catalogue::text(const QString& language, const QString& key) const {
  const auto texts = m_texts.find(language);
  if (texts == m_texts.end()) return std::nullopt;
  const auto found = texts->find(key);
  if (found == texts->end()) return std::nullopt;
  return *found;
}

QStringList Catalogue::keys(const QString& language) const {
  // An unknown language gives an empty list. QHash has no stable order, hence the sort.
  QStringList keys = m_texts.value(language).keys();
  std::sort(keys.begin(), keys.end());
  return keys;
}
