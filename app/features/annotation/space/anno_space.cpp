/*
 * Makes annotation classes and supplies their hash and the text of the access value. Within a
 * space, a class's number is its place in the list.
 */
#include "features/annotation/space/anno_space.h"

#include <QHashFunctions>

AnnoClass AnnoClass::background(int64_t spaceId) {
  AnnoClass c;
  c.spaceId = spaceId;
  c.isBackground = true;
  c.id = 0;
  c.color = anno_colors::red500;
  return c;
}

// Hashes just the two fields operator== compares, so equal classes get equal hashes.
size_t qHash(const AnnoClass& annoClass, size_t seed) noexcept {
  return qHashMulti(seed, annoClass.spaceId, annoClass.id);
}

QString toString(AnnotationSpaceAccess access) {
  switch (access) {
    case AnnotationSpaceAccess::write:
      return QStringLiteral("AnnotationSpaceAccess.write");
  }
  return {};
}

void AnnoSpace::newAnnotationClass(const QString& shortName, const QColor& color,
                                   const QString& description, const QString& name) {
  AnnoClass c;
  c.spaceId = id;
  c.isBackground = false;
  // With the background at 0, the first added class gets 1. Removing a class would let a later one
  // repeat a number.
  c.id = classes.size();
  c.shortName = shortName;
  c.name = name;
  c.description = description;
  c.color = color;
  classes.append(std::move(c));
}
