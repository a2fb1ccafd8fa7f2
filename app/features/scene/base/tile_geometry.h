#pragma once

// The geometry of a slide view: the pair type, the view descriptor, the pyramid of levels, tile
// identities and sizes, the tiles that cover a rotated view and where they go, and the mapping
// from view points to image points. Pure values and functions; any thread.
//
// Pairs are vertical first: (y, x), (height, width), (row, column). A relative position is a pair
// of fractions of the image's height and width; the view scale is screen pixels per full-resolution
// image pixel; angles are in degrees, positive turning the image clockwise on screen.

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>

// The edge of a tile in pixels, at every level.
inline constexpr int kTileSize = 512;

// A double as the text forms print it: the shortest digits that read back to the same value, with
// ".0" after a whole number ("1.0", "0.5", "-1.0"); exponent form below 1e-6 and from 1e21 on.
QString doubleToText(double value);

template <typename T>
struct TCoord {
  T y{};
  T x{};

  bool operator==(const TCoord&) const = default;
  // "(y, x)"
  QString toString() const;
};

using ICoord = TCoord<int64_t>;
using DCoord = TCoord<double>;

// What one scene shows and how.
class SceneDescriptor {
 public:
  SceneDescriptor() = default;
  SceneDescriptor(int64_t dsId, int64_t imgId, ICoord size, DCoord pos, double scale,
                  double rotAngle, double mag);

  int64_t dsId = 0;
  int64_t imgId = 0;
  ICoord size;        // full-resolution (height, width)
  DCoord pos;         // relative position shown at the view's centre
  double scale = -1;  // -1: not fitted yet
  double rotAngle = 0;
  double mag = 0;

  // Copies with the named values replaced; the angle (given or kept) is brought into (-180, 180].
  SceneDescriptor copyWith(std::optional<double> posX = {}, std::optional<double> posY = {},
                           std::optional<double> rotAngle = {},
                           std::optional<double> scale = {}) const;
  // Same image, position and angle while at least one of the two is not fitted yet.
  bool equivalent(const SceneDescriptor& other) const;

  // (height, width) of the axis-aligned box holding the rotated image.
  DCoord sizeR() const;
  // The view centre as a relative position in that rotated box.
  DCoord posR() const;
  // A relative position in the rotated box back to a relative position in the image.
  DCoord derotate(DCoord q) const;

  // "[dsId:imgId, size: …, pos: …, scale: …, rot: …, mag: …]"
  QString toString() const;

  // Over dsId, imgId, scale, pos and rotAngle; size and mag take no part.
  bool operator==(const SceneDescriptor& other) const;
};

size_t qHash(const SceneDescriptor& d, size_t seed = 0) noexcept;

// The angle brought into (-180, 180] in the two steps every descriptor uses.
double normalizeAngle(double degrees);

// One resolution level.
struct ScaleSlice {
  double scale = 1;
  int64_t height = 0;
  int64_t width = 0;
  int64_t rows = 0;
  int64_t cols = 0;

  bool operator==(const ScaleSlice&) const = default;
  // "scale: s, height: h, width: w, (rows x cols) patches"
  QString toString() const;
};

// The levels of an image, coarsest first, ending with full resolution.
class SizesPyramide {
 public:
  SizesPyramide() = default;
  SizesPyramide(int64_t height, int64_t width);

  QList<ScaleSlice> slices;
  QMap<double, ScaleSlice> byScale;

  // The coarsest level whose scale is at least `viewScale`; full resolution above 1.
  double bestScale(double viewScale) const;
  ICoord srcSize() const;
  // The slice at `scale`, if the pyramid has it.
  const ScaleSlice* slice(double scale) const;

  bool operator==(const SizesPyramide&) const = default;
};

// The identity of one tile; `size` is its picture's (height, width) at its level.
struct TileCode {
  int64_t imgId = 0;
  int64_t z = 1;  // downsampling factor of the level
  int64_t y = 0;
  int64_t x = 0;
  ICoord size;

  // Over imgId, z, y, x.
  bool operator==(const TileCode& o) const {
    return imgId == o.imgId && z == o.z && y == o.y && x == o.x;
  }
  // "imgId::z_y_x::[height, width]"
  QString toString() const;
  // "imgId::z_y_x"
  QString toShortString() const;
};

size_t qHash(const TileCode& code, size_t seed = 0) noexcept;

// The (height, width) of the tile (row, column) at factor z of an image of `srcSize`, taken from
// the level's rounded size the way the server cuts its pyramid.
ICoord getPatchSize(ICoord srcSize, int64_t z, int64_t row, int64_t column);

struct ClipRes {
  bool changed = false;
  DCoord pos;
};

// Clamps `position` (in the rotated box) so that the view stays over the content.
ClipRes clipPosAccordingToContent(DCoord viewSize, DCoord contentSize, DCoord position,
                                  double scale);

// One tile of a view and where it goes in the viewport (before the view's rotation is applied
// about the viewport's centre).
struct TilePlacement {
  TileCode code;
  DCoord pos;   // top-left corner, viewport pixels
  DCoord size;  // drawn size: one pixel more than exact on each axis
};

// The tiles that cover a view.
struct VisibleGrid {
  double levelScale = 1;
  int64_t z = 1;
  int64_t firstRow = 0, firstCol = 0, lastRow = -1, lastCol = -1;
  // Row by row, columns ascending.
  QList<TilePlacement> tiles;

  bool isEmpty() const { return tiles.isEmpty(); }
};

// The tiles covering the view of `descriptor` in a viewport of `viewport` (height, width) pixels.
// Empty for a scale that is not finite or not above 0, an empty viewport, a non-finite position
// or angle, or an image with a side of 0 or less.
VisibleGrid visibleTiles(const SceneDescriptor& descriptor, DCoord viewport,
                         const SizesPyramide& pyramid);

// The image position (relative) under the viewport point (dx, dy), or none without a viewport.
std::optional<DCoord> viewToImage(const SceneDescriptor& descriptor, DCoord viewport, double dx,
                                  double dy);

// The inverse of viewToImage, as one transform from full-resolution image pixels (x, y) to
// viewport points: scale about the view's centre, then turn by the view's angle. Every drawing
// over a scene maps through it. Identity-free of state; any thread.
QTransform imagePixelsToView(const SceneDescriptor& descriptor, DCoord viewport);
// A relative image position (y, x) to the viewport point over it.
QPointF imageToView(const SceneDescriptor& descriptor, DCoord viewport, DCoord position);
