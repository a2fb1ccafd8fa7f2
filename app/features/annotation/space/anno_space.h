#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>

// The Material Design palette's shades that the annotation classes and screens name.
namespace anno_colors {
inline const QColor red500{0xF4, 0x43, 0x36};
inline const QColor red300{0xE5, 0x73, 0x73};
inline const QColor yellow300{0xFF, 0xF1, 0x76};
inline const QColor orange300{0xFF, 0xB7, 0x4D};
inline const QColor pink300{0xF0, 0x62, 0x92};
inline const QColor purple300{0xBA, 0x68, 0xC8};
inline const QColor green300{0x81, 0xC7, 0x84};
inline const QColor grey300{0xE0, 0xE0, 0xE0};
inline const QColor blue300{0x64, 0xB5, 0xF6};
inline const QColor green100{0xC8, 0xE6, 0xC9};
inline const QColor amber100{0xFF, 0xEC, 0xB3};
inline const QColor deepOrange100{0xFF, 0xCC, 0xBC};
inline const QColor purple100{0xE1, 0xBE, 0xE7};
}  // namespace anno_colors

// One annotation class of one space. A class is identified by its space and its number in that
// space: class 1 of one space is not class 1 of another, so strokes drawn in one space never pass
// for another space's after the selection changes.
struct AnnoClass {
  // The space the class belongs to; kNoSpace for a class made before any space was known.
  static constexpr int64_t kNoSpace = -1;

  int64_t spaceId = kNoSpace;
  bool isBackground = false;
  int64_t id = 0;
  QString shortName;
  QString name;
  QString description;
  QColor color;

  // The background class of `spaceId`: id 0, no texts, the palette's red.
  static AnnoClass background(int64_t spaceId = kNoSpace);

  bool operator==(const AnnoClass& other) const {
    return spaceId == other.spaceId && id == other.id;
  }
};

size_t qHash(const AnnoClass& annoClass, size_t seed = 0) noexcept;

// How a space may be used; every space the system makes is writable.
enum class AnnotationSpaceAccess { write };

// "AnnotationSpaceAccess.write"
QString toString(AnnotationSpaceAccess access);

// One annotation space: a named list of classes, element 0 always the background class.
// Identity equality: compare ids where two spaces must be told apart.
struct AnnoSpace {
  int64_t id = 0;
  QString owner;
  AnnotationSpaceAccess access = AnnotationSpaceAccess::write;
  QString name;
  QList<AnnoClass> classes;

  // Appends a class numbered by the current number of classes.
  void newAnnotationClass(const QString& shortName, const QColor& color, const QString& description,
                          const QString& name);
};

// What the lists show of a space.
struct AnnoSpaceShortInfo {
  int64_t id = 0;
  QString owner;
  QString name;

  static AnnoSpaceShortInfo of(const AnnoSpace& space) {
    return {space.id, space.owner, space.name};
  }
  bool operator==(const AnnoSpaceShortInfo&) const = default;
};
