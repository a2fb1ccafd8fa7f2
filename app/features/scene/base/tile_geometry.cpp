#include "features/scene/base/tile_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace {

// Keeps a tile edge that a view boundary only touches out of the visible set.
constexpr double kEdgeEpsilon = 0.00001;

// The sine and cosine of an angle in degrees, exact at multiples of 90° so that a quarter turn
// swaps the sides exactly.
struct SinCos {
  double sin = 0;
  double cos = 1;
};

SinCos sinCosDegrees(double degrees) {
  const double quarter = degrees / 90;
  if (std::isfinite(quarter) && quarter == std::trunc(quarter)) {
    switch (((static_cast<int64_t>(std::fmod(quarter, 4)) % 4) + 4) % 4) {
      case 0:
        return {0, 1};
      case 1:
        return {1, 0};
      case 2:
        return {0, -1};
      default:
        return {-1, 0};
    }
  }
  const double radians = degrees / 180 * std::numbers::pi;
  return {std::sin(radians), std::cos(radians)};
}

// The lower-left corner of the rotated image's bounding box (y up, origin at the image's
// bottom-left corner), as the offsets that bring it to the origin.
struct BoxOffsets {
  double ox = 0;
  double oy = 0;
};

BoxOffsets rotatedBoxOffsets(double rotAngle, double height, double width, DCoord sizeR) {
  // φ = −rotAngle; |sin φ| and |cos φ| do not depend on the sign.
  const SinCos t = sinCosDegrees(rotAngle);
  const double absSin = std::abs(t.sin);
  const double absCos = std::abs(t.cos);
  // The four quadrant rules cover (−180, 180]; an angle outside picks its rule after the same
  // normalisation the descriptors use.
  const double a = (rotAngle > 180 || rotAngle < -180) ? normalizeAngle(rotAngle) : rotAngle;
  if (a > -90 && a <= 0) return {height * absSin, 0};
  if (a >= 0 && a < 90) return {0, width * absSin};
  if (a >= 90 && a <= 180) return {width * absCos, sizeR.y};
  return {sizeR.x, height * absCos};
}

// A view's edge (in level pixels) to a tile index. Floor rather than truncation so that an edge
// above or left of the image gives −1, not row 0. Clamped before the cast so a far position cannot
// overflow.
int64_t tileIndexAt(double levelPixels, int64_t count) {
  const double index = std::floor(levelPixels / kTileSize);
  return static_cast<int64_t>(std::clamp(index, -1.0, static_cast<double>(count)));
}

bool positiveFinite(double v) {
  return std::isfinite(v) && v > 0;
}

}  // namespace

QString doubleToText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  char buffer[64];
  const double magnitude = std::abs(value);
  // Plain digits over the usual range, exponent form for the very large and very small.
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  if (plain) {
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
  }
  // "1e+21" and "1e-07" read as "1e+21" and "1e-7".
  const qsizetype e = text.indexOf(QLatin1Char('e'));
  qsizetype digits = e + 2;
  while (digits < text.size() - 1 && text.at(digits) == QLatin1Char('0')) text.remove(digits, 1);
  return text;
}

template <typename T>
QString TCoord<T>::toString() const {
  if constexpr (std::is_floating_point_v<T>) {
    return QStringLiteral("(%1, %2)").arg(doubleToText(y), doubleToText(x));
  } else {
    return QStringLiteral("(%1, %2)").arg(y).arg(x);
  }
}

template struct TCoord<int64_t>;
template struct TCoord<double>;

double normalizeAngle(double degrees) {
  if (degrees < 180) degrees += 360;
  if (degrees > 180) degrees -= 360;
  return degrees;
}

SceneDescriptor::SceneDescriptor(int64_t dsId, int64_t imgId, ICoord size, DCoord pos, double scale,
                                 double rotAngle, double mag)
    : dsId(dsId), imgId(imgId), size(size), pos(pos), scale(scale), rotAngle(rotAngle), mag(mag) {}

SceneDescriptor SceneDescriptor::copyWith(std::optional<double> posX, std::optional<double> posY,
                                          std::optional<double> newRotAngle,
                                          std::optional<double> newScale) const {
  SceneDescriptor copy = *this;
  copy.pos = DCoord{posY.value_or(pos.y), posX.value_or(pos.x)};
  copy.rotAngle = normalizeAngle(newRotAngle.value_or(rotAngle));
  copy.scale = newScale.value_or(scale);
  return copy;
}

bool SceneDescriptor::equivalent(const SceneDescriptor& other) const {
  return dsId == other.dsId && imgId == other.imgId && pos == other.pos &&
         rotAngle == other.rotAngle && (scale == -1 || other.scale == -1);
}

DCoord SceneDescriptor::sizeR() const {
  const SinCos t = sinCosDegrees(rotAngle);
  const double s = std::abs(t.sin);
  const double c = std::abs(t.cos);
  const double h = static_cast<double>(size.y);
  const double w = static_cast<double>(size.x);
  return {w * s + h * c, w * c + h * s};
}

DCoord SceneDescriptor::posR() const {
  const double h = static_cast<double>(size.y);
  const double w = static_cast<double>(size.x);
  const DCoord boxSize = sizeR();
  // φ = −rotAngle: sin φ = −sin(rotAngle), cos φ = cos(rotAngle).
  const SinCos t = sinCosDegrees(rotAngle);
  const double sinPhi = -t.sin;
  const double cosPhi = t.cos;
  const double px = pos.x * w;
  const double py = (1 - pos.y) * h;
  const double rx = px * cosPhi - py * sinPhi;
  const double ry = px * sinPhi + py * cosPhi;
  const BoxOffsets o = rotatedBoxOffsets(rotAngle, h, w, boxSize);
  return {1 - (ry + o.oy) / boxSize.y, (rx + o.ox) / boxSize.x};
}

DCoord SceneDescriptor::derotate(DCoord q) const {
  const double h = static_cast<double>(size.y);
  const double w = static_cast<double>(size.x);
  const DCoord boxSize = sizeR();
  const SinCos t = sinCosDegrees(rotAngle);
  // Rotating back by −φ = rotAngle.
  const double sinBack = t.sin;
  const double cosBack = t.cos;
  const BoxOffsets o = rotatedBoxOffsets(rotAngle, h, w, boxSize);
  const double bx = q.x * boxSize.x - o.ox;
  const double by = (1 - q.y) * boxSize.y - o.oy;
  const double x = (bx * cosBack - by * sinBack) / w;
  const double y = 1 - (bx * sinBack + by * cosBack) / h;
  return {y, x};
}

QString SceneDescriptor::toString() const {
  return QStringLiteral("[%1:%2, size: %3, pos: %4, scale: %5, rot: %6, mag: %7]")
      .arg(QString::number(dsId), QString::number(imgId), size.toString(), pos.toString(),
           doubleToText(scale), doubleToText(rotAngle), doubleToText(mag));
}

bool SceneDescriptor::operator==(const SceneDescriptor& other) const {
  return dsId == other.dsId && imgId == other.imgId && scale == other.scale && pos == other.pos &&
         rotAngle == other.rotAngle;
}

size_t qHash(const SceneDescriptor& d, size_t seed) noexcept {
  return qHashMulti(seed, d.dsId, d.imgId, d.scale, d.pos.y, d.pos.x, d.rotAngle);
}

QString ScaleSlice::toString() const {
  return QStringLiteral("scale: %1, height: %2, width: %3, (%4 x %5) patches")
      .arg(doubleToText(scale), QString::number(height), QString::number(width),
           QString::number(rows), QString::number(cols));
}

namespace {

ScaleSlice makeSlice(double scale, int64_t height, int64_t width) {
  const auto tiles = [](int64_t side) {
    return side <= 0 ? 0 : (side + kTileSize - 1) / kTileSize;
  };
  return {scale, height, width, tiles(height), tiles(width)};
}

}  // namespace

SizesPyramide::SizesPyramide(int64_t height, int64_t width) {
  if (height <= 0 || width <= 0) {
    // Nothing to halve; one empty level keeps srcSize meaningful.
    slices = {ScaleSlice{1, height, width, 0, 0}};
    byScale.insert(1, slices.first());
    return;
  }
  slices = {makeSlice(1, height, width)};
  byScale.insert(1, slices.first());
  double s = 1;
  while (std::max(slices.first().height, slices.first().width) > kTileSize) {
    s /= 2;
    // Halves away from zero, as the server cuts its levels.
    const ScaleSlice level = makeSlice(s, std::llround(static_cast<double>(height) * s),
                                       std::llround(static_cast<double>(width) * s));
    slices.prepend(level);
    byScale.insert(s, level);
  }
}

double SizesPyramide::bestScale(double viewScale) const {
  for (const ScaleSlice& level : slices) {
    if (level.scale >= viewScale) return level.scale;
  }
  return 1;
}

ICoord SizesPyramide::srcSize() const {
  if (slices.isEmpty()) return {};
  return {slices.last().height, slices.last().width};
}

const ScaleSlice* SizesPyramide::slice(double scale) const {
  const auto it = byScale.constFind(scale);
  return it == byScale.cend() ? nullptr : &*it;
}

QString TileCode::toString() const {
  return QStringLiteral("%1::[%2, %3]")
      .arg(toShortString(), QString::number(size.y), QString::number(size.x));
}

QString TileCode::toShortString() const {
  return QStringLiteral("%1::%2_%3_%4")
      .arg(QString::number(imgId), QString::number(z), QString::number(y), QString::number(x));
}

size_t qHash(const TileCode& code, size_t seed) noexcept {
  return qHashMulti(seed, code.imgId, code.z, code.y, code.x);
}

ICoord getPatchSize(ICoord srcSize, int64_t z, int64_t row, int64_t column) {
  if (z <= 0) return {};
  // The level's rounded side, then what is left of it from the tile's first pixel, at most a tile.
  const auto side = [z](int64_t full, int64_t index) -> int64_t {
    if (full <= 0 || index < 0) return 0;
    const int64_t level = std::llround(static_cast<double>(full) / static_cast<double>(z));
    if (index > level / kTileSize) return 0;
    return std::clamp<int64_t>(level - index * kTileSize, 0, kTileSize);
  };
  return {side(srcSize.y, row), side(srcSize.x, column)};
}

ClipRes clipPosAccordingToContent(DCoord viewSize, DCoord contentSize, DCoord position,
                                  double scale) {
  ClipRes res;
  const auto clip = [&res, scale](double view, double p, double content) {
    const double half = view / scale / 2;
    const double lo = half / content;
    const double hi = (content - half) / content;
    // Content no larger than the view on this axis: centre it, and say so even if it already was.
    if (lo >= hi) {
      res.changed = true;
      return 0.5;
    }
    if (p > hi) {
      res.changed = true;
      return hi;
    }
    if (p < lo) {
      res.changed = true;
      return lo;
    }
    return p;
  };
  res.pos.y = clip(viewSize.y, position.y, contentSize.y);
  res.pos.x = clip(viewSize.x, position.x, contentSize.x);
  return res;
}

VisibleGrid visibleTiles(const SceneDescriptor& d, DCoord viewport, const SizesPyramide& pyramid) {
  VisibleGrid grid;
  if (!positiveFinite(d.scale) || !positiveFinite(viewport.y) || !positiveFinite(viewport.x) ||
      !std::isfinite(d.pos.y) || !std::isfinite(d.pos.x) || !std::isfinite(d.rotAngle) ||
      d.size.y <= 0 || d.size.x <= 0) {
    return grid;
  }
  const double a = d.scale;
  const double s = pyramid.bestScale(a);
  const auto z = static_cast<int64_t>(1 / s);
  grid.levelScale = s;
  grid.z = z;

  const double levelH = static_cast<double>(d.size.y) * s;
  const double levelW = static_cast<double>(d.size.x) * s;
  const ScaleSlice level = makeSlice(s, std::llround(levelH), std::llround(levelW));

  const double vh = viewport.y * s / a;
  const double vw = viewport.x * s / a;
  const SinCos t = sinCosDegrees(d.rotAngle);
  const double sinA = std::abs(t.sin);
  const double cosA = std::abs(t.cos);
  const double cy = levelH * d.pos.y;
  const double cx = levelW * d.pos.x;
  // Half extents of the turned viewport's bounding box.
  const double hy = (sinA * vw + cosA * vh) / 2;
  const double hx = (cosA * vw + sinA * vh) / 2;

  grid.firstRow =
      std::max<int64_t>(tileIndexAt(std::max(cy - hy, 0.0) + kEdgeEpsilon, level.rows), 0);
  grid.firstCol =
      std::max<int64_t>(tileIndexAt(std::max(cx - hx, 0.0) + kEdgeEpsilon, level.cols), 0);
  grid.lastRow =
      std::min(tileIndexAt(std::min(cy + hy, levelH) - kEdgeEpsilon, level.rows), level.rows - 1);
  grid.lastCol =
      std::min(tileIndexAt(std::min(cx + hx, levelW) - kEdgeEpsilon, level.cols), level.cols - 1);
  if (grid.firstRow > grid.lastRow || grid.firstCol > grid.lastCol) {
    grid.firstRow = grid.firstCol = 0;
    grid.lastRow = grid.lastCol = -1;
    return grid;
  }

  // Placement ignores the rotation: the layer turns the whole set about the viewport's centre.
  const double top = std::max(cy - vh / 2, 0.0) + kEdgeEpsilon;
  const double left = std::max(cx - vw / 2, 0.0) + kEdgeEpsilon;
  const double padTop = std::max(vh / 2 - cy, 0.0);
  const double padLeft = std::max(vw / 2 - cx, 0.0);
  const double toView = a / s;
  grid.tiles.reserve((grid.lastRow - grid.firstRow + 1) * (grid.lastCol - grid.firstCol + 1));
  for (int64_t row = grid.firstRow; row <= grid.lastRow; ++row) {
    for (int64_t col = grid.firstCol; col <= grid.lastCol; ++col) {
      TilePlacement tile;
      tile.code = TileCode{d.imgId, z, row, col, getPatchSize(d.size, z, row, col)};
      tile.pos = {(static_cast<double>(row * kTileSize) - top + padTop) * toView,
                  (static_cast<double>(col * kTileSize) - left + padLeft) * toView};
      // One pixel more than exact, so neighbours overlap and no seam shows.
      tile.size = {static_cast<double>(tile.code.size.y) * toView + 1,
                   static_cast<double>(tile.code.size.x) * toView + 1};
      grid.tiles.append(tile);
    }
  }
  return grid;
}

std::optional<DCoord> viewToImage(const SceneDescriptor& d, DCoord viewport, double dx, double dy) {
  if (!(viewport.y > 0) || !(viewport.x > 0)) return std::nullopt;
  const DCoord boxSize = d.sizeR();
  const DCoord centre = d.posR();
  const DCoord q{centre.y + (dy - viewport.y / 2) / (boxSize.y * d.scale),
                 centre.x + (dx - viewport.x / 2) / (boxSize.x * d.scale)};
  return d.derotate(q);
}

QTransform imagePixelsToView(const SceneDescriptor& d, DCoord viewport) {
  // viewToImage: image offset = R(−θ) · (view offset) / s. Its inverse: view offset =
  // s · R(θ) · image offset, about the view's centre.
  const double w = static_cast<double>(d.size.x);
  const double h = static_cast<double>(d.size.y);
  QTransform t;
  t.translate(viewport.x / 2, viewport.y / 2);
  t.rotate(d.rotAngle);
  t.scale(d.scale, d.scale);
  t.translate(-d.pos.x * w, -d.pos.y * h);
  return t;
}

QPointF imageToView(const SceneDescriptor& d, DCoord viewport, DCoord position) {
  return imagePixelsToView(d, viewport)
      .map(QPointF(position.x * static_cast<double>(d.size.x),
                   position.y * static_cast<double>(d.size.y)));
}
