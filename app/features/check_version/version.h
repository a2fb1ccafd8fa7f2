#pragma once

#include <QList>
#include <QString>

// A release number: the integers of "major.minor.patch…".
struct Version {
  QList<int> parts;

  int major() const { return parts.value(0); }
  int minor() const { return parts.value(1); }
  // The first three numbers joined with ".".
  QString toString() const;

  bool operator==(const Version&) const = default;
};
