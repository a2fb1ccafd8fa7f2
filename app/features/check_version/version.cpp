/*
 * Reads, compares and prints version numbers; a short version is accepted when read and fails only
 * when a missing part is asked for.
 */
#include "features/check_version/version.h"

#include <QStringList>

Version Version::fromString(const QString& text) {
  Version version;
  for (const QString& part : text.split(QLatin1Char('.'))) {
    bool ok = false;
    const int number = part.toInt(&ok, 10);
    // split() keeps empty parts, so "1..2" and "1.4." are refused here too.
    if (!ok) throw VersionFormatError(QStringLiteral("not a version: \"%1\"").arg(text));
    version.parts << number;
  }
  return version;
}

bool Version::isOutOfDate(const Version& app, const Version& latest) {
  // Later parts are read only on a tie: 1.4.2 against 2 is settled by the major number, while
  // against 1 the missing minor throws VersionPartMissing.
  if (app.major() < latest.major()) return true;
  if (app.major() != latest.major()) return false;
  if (app.minor() < latest.minor()) return true;
  if (app.minor() != latest.minor()) return false;
  return app.patch() < latest.patch();
}

int Version::part(int index) const {
  if (index >= parts.size()) {
    throw VersionPartMissing(
        QStringLiteral("version %1 has no part %2").arg(toString()).arg(index + 1));
  }
  return parts.at(index);
}

QString Version::toString() const {
  QStringList text;
  for (int i = 0; i < parts.size() && i < 3; ++i) text << QString::number(parts.at(i));
  return text.join(QLatin1Char('.'));
}
