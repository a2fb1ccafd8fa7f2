#pragma once

#include "core/async/errors.h"

#include <QList>
#include <QString>

// A version text with a part that is no decimal integer ("1.4.x").
class VersionFormatError : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// A comparison needed a part that the version does not have ("1.4" has no patch number).
class VersionPartMissing : public KestrovaError {
 public:
  using KestrovaError::KestrovaError;
};

// A release number: the integers of "major.minor.patch…", in order.
struct Version {
  QList<int> parts;

  // Splits at every "." and reads each part as a decimal integer (VersionFormatError otherwise).
  static Version fromString(const QString& text);
  // Whether `app` is behind `latest` by its major, else minor, else patch number — taking only the
  // parts the comparison reaches. A newer app is not out of date.
  static bool isOutOfDate(const Version& app, const Version& latest);

  // VersionPartMissing when the version is shorter.
  int part(int index) const;
  int major() const { return part(0); }
  int minor() const { return part(1); }
  int patch() const { return part(2); }

  // The first three numbers joined with ".", e.g. "1.4.2".
  QString toString() const;

  bool operator==(const Version&) const = default;
};
