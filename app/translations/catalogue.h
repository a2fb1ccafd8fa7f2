#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The texts of the interface for each language: trees of nested names whose leaves are texts,
// addressed by the path of names joined with "." ("errors.password.length"). A plural key is a
// map of forms ("images.one", "images.other", …).
class Catalogue {
 public:
  // The English and Russian trees compiled into the library (read once per process).
  static const Catalogue& builtIn();
  // Trees given as JSON documents, language code → document; for tests and tools.
  static Catalogue fromJson(const QHash<QString, QByteArray>& documents);

  std::optional<QString> text(const QString& language, const QString& key) const;
  // Every leaf key of the language, sorted.
  QStringList keys(const QString& language) const;

 private:
  QHash<QString, QHash<QString, QString>> m_texts;  // language → key → text
};
