// The slide view's geometry: the pyramid and its levels, tile sizes and text forms, descriptor
// values, the rotated box and its inverse, clamping, and the tiles that cover a turned view.

#include "features/scene/base/tile_geometry.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// Pins the arithmetic that decides which tiles the slide view draws and where. The chain runs from
// an image size to a pyramid of levels, from the view's scale to the best level, and from a
// descriptor and a viewport to placed tiles; a further pair of functions maps points between
// screen and image. Expected values are either written out in data rows or come from cross-checks
// in which one function has to agree with another. ICoord and DCoord put y before x, and positions
// are fractions of the image, so {0.5, 0.5} is its centre.
Q_DECLARE_METATYPE(ICoord)
Q_DECLARE_METATYPE(DCoord)
Q_DECLARE_METATYPE(SceneDescriptor)
Q_DECLARE_METATYPE(ScaleSlice)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both comparisons are false for NaN, so a NaN result fails the test instead of slipping through.
bool near(DCoord a, DCoord b, double tolerance = 1e-9) {
  return std::abs(a.y - b.y) <= tolerance && std::abs(a.x - b.x) <= tolerance;
}

// Fixes dataset 3, image 17 and magnification 40 so that a test states only the geometry;
// placementFigures looks for the 17 in its tile codes.
SceneDescriptor descriptor(ICoord size, DCoord pos, double scale, double rot = 0) {
  return SceneDescriptor(3, 17, size, pos, scale, rot, 40);
}

}  // namespace

class TestTileGeometry : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void doubleText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1.0 << "1.0";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("minus one") << -1.0 << "-1.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // The text has enough digits to read back as the same double and no more: sixteen here, one
    // for 0.1.
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
    QTest::newRow("large whole") << 123456789.0 << "123456789.0";
    QTest::newRow("fraction") << -2.75 << "-2.75";
    QTest::newRow("power of two level") << 0.00390625 << "0.00390625";
    // Plain digits give way to an exponent for very large and very small values, and the exponent
    // is not padded: 1.5e-7, not 1.5e-07.
    QTest::newRow("huge") << 1e21 << "1e+21";
    QTest::newRow("tiny") << 1.5e-7 << "1.5e-7";
    QTest::newRow("nan") << kNaN << "NaN";
    QTest::newRow("-inf") << -kInf << "-Infinity";
  }
  void doubleText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(doubleToText(value), text);
    if (std::isfinite(value)) QCOMPARE(text.toDouble(), value);
  }

  void pyramid_data() {
    QTest::addColumn<ICoord>("size");
    QTest::addColumn<QList<ScaleSlice>>("slices");
    // The fields are scale, height, width, rows and columns. Levels run from coarsest to finest,
    // and halving stops once both sides fit in one 512-pixel tile: 512 × 512 needs a single level,
    // while 513 × 100 gets a 0.5 level as well.
    QTest::newRow("one tile") << ICoord{512, 512} << QList<ScaleSlice>{{1, 512, 512, 1, 1}};
    QTest::newRow("one pixel over")
        << ICoord{513, 100} << QList<ScaleSlice>{{0.5, 257, 50, 1, 1}, {1, 513, 100, 2, 1}};
    // Odd sides: each level rounds H·s and W·s, halves away from zero.
    QTest::newRow("large slide") << ICoord{41003, 99999}
                                 << QList<ScaleSlice>{
                                        {0.00390625, 160, 391, 1, 1}, {0.0078125, 320, 781, 1, 2},
                                        {0.015625, 641, 1562, 2, 4},  {0.03125, 1281, 3125, 3, 7},
                                        {0.0625, 2563, 6250, 6, 13},  {0.125, 5125, 12500, 11, 25},
                                        {0.25, 10251, 25000, 21, 49}, {0.5, 20502, 50000, 41, 98},
                                        {1, 41003, 99999, 81, 196}};
    // An image with a side of zero or less keeps one full-scale level with no rows or columns, so
    // loops over its tiles do nothing.
    QTest::newRow("zero side") << ICoord{0, 100000} << QList<ScaleSlice>{{1, 0, 100000, 0, 0}};
    QTest::newRow("negative side") << ICoord{-5, 9000} << QList<ScaleSlice>{{1, -5, 9000, 0, 0}};
  }
  void pyramid() {
    QFETCH(ICoord, size);
    QFETCH(QList<ScaleSlice>, slices);
    const SizesPyramide p(size.y, size.x);
    QCOMPARE(p.slices, slices);
    QCOMPARE(p.srcSize(), size);
    QCOMPARE(p.byScale.size(), slices.size());
    for (const ScaleSlice& s : slices) {
      QVERIFY(p.slice(s.scale));
      QCOMPARE(*p.slice(s.scale), s);
    }
    // Lookup is by exact scale: 0.3 is no power of two and gives null, not the nearest level.
    QVERIFY(!p.slice(0.3));
  }

  void bestScale_data() {
    QTest::addColumn<double>("viewScale");
    QTest::addColumn<double>("level");
    QTest::newRow("exactly a level") << 0.25 << 0.25;
    // The level chosen is the smallest one not below the view's scale, so tiles are shrunk rather
    // than stretched: 0.26 skips 0.25 and takes 0.5. Beyond either end the last level is used, 1.0
    // for 3.0 and 0.00390625 for 0.0001.
    QTest::newRow("just above a level") << 0.26 << 0.5;
    QTest::newRow("magnified") << 3.0 << 1.0;
    QTest::newRow("full") << 1.0 << 1.0;
    QTest::newRow("below the coarsest") << 0.0001 << 0.00390625;
    QTest::newRow("between the two coarsest") << 0.005 << 0.0078125;
  }
  void bestScale() {
    QFETCH(double, viewScale);
    QFETCH(double, level);
    QCOMPARE(SizesPyramide(41003, 99999).bestScale(viewScale), level);
  }

  void patchSize_data() {
    QTest::addColumn<ICoord>("src");
    QTest::addColumn<int>("z");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<ICoord>("size");
    // z is the factor by which the level is reduced, so z=2 is the 0.5 level. The rounded level is
    // cut into 512-pixel tiles: 2000 wide at z=2 is 1000, which leaves 1000 − 512 = 488 for column
    // 1; at z=1, column 3 holds 2000 − 1536 = 464.
    QTest::newRow("inner tile") << ICoord{5000, 5000} << 1 << 2 << 3 << ICoord{512, 512};
    QTest::newRow("2000 wide, z=2, second column")
        << ICoord{300, 2000} << 2 << 0 << 1 << ICoord{150, 488};
    QTest::newRow("2000 wide, z=1, last column")
        << ICoord{300, 2000} << 1 << 0 << 3 << ICoord{300, 464};
    // 1025 / 2 = 512.5 rounds to 513 as the server's level does: one pixel in the second row.
    QTest::newRow("1025 at z=2, second row") << ICoord{1025, 600} << 2 << 1 << 0 << ICoord{1, 300};
    QTest::newRow("1023 at z=2 fills one tile")
        << ICoord{1023, 1023} << 2 << 0 << 0 << ICoord{512, 512};
    QTest::newRow("1023 at z=2 has no second row")
        << ICoord{1023, 1023} << 2 << 1 << 0 << ICoord{0, 512};
    QTest::newRow("coarse level") << ICoord{41003, 99999} << 256 << 0 << 0 << ICoord{160, 391};
    // Outside the grid the size along that axis is 0, not negative: 1000 − 2 · 512 = −24 becomes
    // 0, and row −1 has no height. The other axis keeps its own value. A z of zero gives an empty
    // tile instead of a division by zero.
    QTest::newRow("past the last column") << ICoord{1000, 1000} << 1 << 0 << 2 << ICoord{512, 0};
    QTest::newRow("negative row") << ICoord{1000, 1000} << 1 << -1 << 0 << ICoord{0, 512};
    QTest::newRow("z of zero") << ICoord{1000, 1000} << 0 << 0 << 0 << ICoord{0, 0};
  }
  void patchSize() {
    QFETCH(ICoord, src);
    QFETCH(int, z);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(ICoord, size);
    QCOMPARE(getPatchSize(src, z, row, col), size);
  }

  // Every tile of every level matches the size of the pyramid's level it belongs to.
  void patchSizesAddUpToTheLevels() {
    for (const ICoord src : {ICoord{41003, 99999}, ICoord{1025, 513}, ICoord{3, 70001}}) {
      const SizesPyramide p(src.y, src.x);
      for (const ScaleSlice& level : p.slices) {
        // Level scales are powers of two, so 1 / scale is exact and the cast loses nothing.
        const auto z = static_cast<int64_t>(1 / level.scale);
        int64_t height = 0;
        int64_t width = 0;
        // Column 0 and row 0 run the full length of the level, so the sums along them must equal
        // its height and width. If tile sizes were rounded by another rule than the pyramid's
        // levels, the sums would be off by a pixel.
        for (int64_t r = 0; r < level.rows; ++r) height += getPatchSize(src, z, r, 0).y;
        for (int64_t c = 0; c < level.cols; ++c) width += getPatchSize(src, z, 0, c).x;
        QCOMPARE(height, level.height);
        QCOMPARE(width, level.width);
        QCOMPARE(getPatchSize(src, z, level.rows, level.cols), ICoord{});
      }
    }
  }

  void textForms() {
    const TileCode code{7, 2, 3, 4, {512, 488}};
    QCOMPARE(code.toString(), QStringLiteral("7::2_3_4::[512, 488]"));
    QCOMPARE(code.toShortString(), QStringLiteral("7::2_3_4"));
    QCOMPARE(ICoord({-3, 12}).toString(), QStringLiteral("(-3, 12)"));
    QCOMPARE(DCoord({0.5, 1}).toString(), QStringLiteral("(0.5, 1.0)"));
    QCOMPARE(ScaleSlice({0.5, 257, 50, 1, 1}).toString(),
             QStringLiteral("scale: 0.5, height: 257, width: 50, (1 x 1) patches"));
    const SceneDescriptor d(1, 2, {100, 200}, {0.5, 0.25}, -1, 90, 40);
    QCOMPARE(d.toString(), QStringLiteral("[1:2, size: (100, 200), pos: (0.5, 0.25), scale: -1.0, "
                                          "rot: 90.0, mag: 40.0]"));
  }

  void tileIdentityIgnoresSize() {
    const TileCode a{7, 2, 3, 4, {512, 488}};
    // The size is left out of both equality and hash. The two have to agree, or a QHash could miss
    // a tile stored with another size. Swapped coordinates, another level and another image still
    // make a different tile.
    const TileCode b{7, 2, 3, 4, {0, 0}};
    QCOMPARE(a, b);
    QCOMPARE(qHash(a, 11), qHash(b, 11));
    QVERIFY(!(a == TileCode{7, 2, 4, 3, {512, 488}}));
    QVERIFY(!(a == TileCode{7, 1, 3, 4, {512, 488}}));
    QVERIFY(!(a == TileCode{8, 2, 3, 4, {512, 488}}));
  }

  void descriptorEquality_data() {
    const SceneDescriptor base(1, 2, {100, 200}, {0.5, 0.25}, 0.3, 45, 40);
    QTest::addColumn<SceneDescriptor>("other");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << base << true;
    // Size and magnification take no part in equality: 100 × 200 at 40 equals 999 × 1 at 20.
    QTest::newRow("other size and mag")
        << SceneDescriptor(1, 2, {999, 1}, {0.5, 0.25}, 0.3, 45, 20) << true;
    QTest::newRow("other dataset")
        << SceneDescriptor(9, 2, {100, 200}, {0.5, 0.25}, 0.3, 45, 40) << false;
    QTest::newRow("other image") << SceneDescriptor(1, 9, {100, 200}, {0.5, 0.25}, 0.3, 45, 40)
                                 << false;
    QTest::newRow("other y") << base.copyWith({}, 0.6) << false;
    QTest::newRow("other x") << base.copyWith(0.6) << false;
    QTest::newRow("other scale") << base.copyWith({}, {}, {}, 0.31) << false;
    QTest::newRow("other angle") << base.copyWith({}, {}, 46) << false;
  }
  void descriptorEquality() {
    // The data function builds its rows from this same descriptor, so the two have to change
    // together.
    const SceneDescriptor base(1, 2, {100, 200}, {0.5, 0.25}, 0.3, 45, 40);
    QFETCH(SceneDescriptor, other);
    QFETCH(bool, equal);
    QCOMPARE(base == other, equal);
    // Equal descriptors must share a hash; unequal ones may collide, so nothing is asked of them.
    if (equal) QCOMPARE(qHash(base, 5), qHash(other, 5));
  }

  void copyWithAngle_data() {
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("kept");
    // Angles are kept in (−180, 180]: 540 − 360 = 180, 181 − 360 = −179, and −180 becomes 180 so
    // that one direction has one value.
    QTest::newRow("-180") << -180.0 << 180.0;
    QTest::newRow("540") << 540.0 << 180.0;
    QTest::newRow("181") << 181.0 << -179.0;
    QTest::newRow("180") << 180.0 << 180.0;
    QTest::newRow("-179") << -179.0 << -179.0;
    QTest::newRow("0") << 0.0 << 0.0;
    QTest::newRow("359") << 359.0 << -1.0;
    QTest::newRow("-90") << -90.0 << -90.0;
  }
  void copyWithAngle() {
    QFETCH(double, given);
    QFETCH(double, kept);
    const SceneDescriptor d(1, 2, {100, 200}, {0.1, 0.2}, 0.3, 10, 40);
    const SceneDescriptor turned = d.copyWith({}, {}, given);
    QCOMPARE(turned.rotAngle, kept);
    QCOMPARE(normalizeAngle(given), kept);
    // The angle kept from the source is brought into range too.
    SceneDescriptor raw = d;
    // Written to the field directly because copyWith would normalise it. Copying with only a new x
    // then has to bring the untouched angle into range.
    raw.rotAngle = given;
    QCOMPARE(raw.copyWith(0.7).rotAngle, kept);
  }

  void copyWithValues() {
    const SceneDescriptor d(1, 2, {100, 200}, {0.1, 0.2}, 0.3, 10, 40);
    // copyWith takes x, y, angle and scale in that order, while DCoord puts y first: 0.7 becomes
    // pos.x and 0.1 stays as pos.y. Values left empty come from the source.
    const SceneDescriptor moved = d.copyWith(0.7, {}, {}, 2.0);
    QCOMPARE(moved.pos, DCoord({0.1, 0.7}));
    QCOMPARE(moved.scale, 2.0);
    QCOMPARE(moved.rotAngle, 10.0);
    QCOMPARE(moved.size, d.size);
    QCOMPARE(moved.mag, d.mag);
    QCOMPARE(d.copyWith({}, 0.9).pos, DCoord({0.9, 0.2}));
    QCOMPARE(d.copyWith(), d);
  }

  void equivalent_data() {
    QTest::addColumn<SceneDescriptor>("a");
    QTest::addColumn<SceneDescriptor>("b");
    QTest::addColumn<bool>("equivalent");
    const SceneDescriptor fitted(1, 2, {100, 200}, {0.5, 0.5}, 0.3, 0, 40);
    // A scale of −1 marks an unfitted view. Two descriptors are equivalent when at least one is
    // unfitted and their image, position and angle match. Two fitted ones are not, even when they
    // are equal, so this cannot be used in place of ==.
    const SceneDescriptor unfitted = fitted.copyWith({}, {}, {}, -1);
    QTest::newRow("one unfitted") << fitted << unfitted << true;
    QTest::newRow("other unfitted") << unfitted << fitted << true;
    QTest::newRow("both unfitted") << unfitted << unfitted << true;
    QTest::newRow("both fitted, even equal") << fitted << fitted << false;
    QTest::newRow("other position") << fitted << unfitted.copyWith(0.4) << false;
    QTest::newRow("other angle") << fitted << unfitted.copyWith({}, {}, 90) << false;
    QTest::newRow("other image") << fitted
                                 << SceneDescriptor(1, 3, {100, 200}, {0.5, 0.5}, -1, 0, 40)
                                 << false;
  }
  void equivalent() {
    QFETCH(SceneDescriptor, a);
    QFETCH(SceneDescriptor, b);
    QFETCH(bool, equivalent);
    QCOMPARE(a.equivalent(b), equivalent);
  }

  // A quarter turn swaps the sides; the top-left image corner goes to the top-right corner of the
  // box for a clockwise turn.
  void rotatedBox_data() {
    QTest::addColumn<double>("rot");
    QTest::addColumn<DCoord>("pos");
    QTest::addColumn<DCoord>("sizeR");
    QTest::addColumn<DCoord>("posR");
    QTest::newRow("upright") << 0.0 << DCoord{0.2, 0.7} << DCoord{100, 200} << DCoord{0.2, 0.7};
    QTest::newRow("90, centre") << 90.0 << DCoord{0.5, 0.5} << DCoord{200, 100} << DCoord{0.5, 0.5};
    // At 90° a point (y, x) goes to (x, 1 − y): (0, 0) lands at (0, 1), and the middle of the
    // right edge, (0.5, 1), lands at (1, 0.5), the middle of the bottom.
    QTest::newRow("90, top-left") << 90.0 << DCoord{0, 0} << DCoord{200, 100} << DCoord{0, 1};
    QTest::newRow("-90, top-left") << -90.0 << DCoord{0, 0} << DCoord{200, 100} << DCoord{1, 0};
    QTest::newRow("180, top-left") << 180.0 << DCoord{0, 0} << DCoord{100, 200} << DCoord{1, 1};
    QTest::newRow("90, right edge middle")
        << 90.0 << DCoord{0.5, 1} << DCoord{200, 100} << DCoord{1, 0.5};
  }
  void rotatedBox() {
    QFETCH(double, rot);
    QFETCH(DCoord, pos);
    QFETCH(DCoord, sizeR);
    QFETCH(DCoord, posR);
    const SceneDescriptor d = descriptor({100, 200}, pos, 1, rot);
    QVERIFY2(near(d.sizeR(), sizeR), qPrintable(d.sizeR().toString()));
    QVERIFY2(near(d.posR(), posR), qPrintable(d.posR().toString()));
  }

  void derotateInvertsPosR() {
    // These include angles a hair away from zero and from a half turn, where special handling of
    // exact turns or a division by a tiny sine would show. The loop adds a sweep in steps of 7.5°
    // that ends exactly at 180.
    QList<double> angles{90, -90, 180, -179.999999, 179.999999, 0.000001};
    for (double a = -172.5; a <= 180; a += 7.5) angles.append(a);
    for (const ICoord size : {ICoord{30000, 70001}, ICoord{513, 100}, ICoord{1, 4000}}) {
      for (const DCoord pos :
           {DCoord{0.5, 0.5}, DCoord{0.13, 0.91}, DCoord{1, 0}, DCoord{-0.2, 1.4}}) {
        for (double angle : angles) {
          const SceneDescriptor d = descriptor(size, pos, 0.2, angle);
          const DCoord back = d.derotate(d.posR());
          QVERIFY2(near(back, pos),
                   qPrintable(QStringLiteral("%1 gives %2").arg(d.toString(), back.toString())));
        }
      }
    }
  }

  void clip_data() {
    QTest::addColumn<DCoord>("view");
    QTest::addColumn<DCoord>("content");
    QTest::addColumn<DCoord>("pos");
    QTest::addColumn<double>("scale");
    QTest::addColumn<DCoord>("clipped");
    QTest::addColumn<bool>("changed");
    // 1000 × 2000 content at scale 1 in a 200 × 400 view: y in [0.1, 0.9], x in [0.1, 0.9].
    QTest::newRow("inside") << DCoord{200, 400} << DCoord{1000, 2000} << DCoord{0.3, 0.7} << 1.0
                            << DCoord{0.3, 0.7} << false;
    QTest::newRow("above") << DCoord{200, 400} << DCoord{1000, 2000} << DCoord{0.05, 0.5} << 1.0
                           << DCoord{0.1, 0.5} << true;
    QTest::newRow("right of") << DCoord{200, 400} << DCoord{1000, 2000} << DCoord{0.5, 0.95} << 1.0
                              << DCoord{0.5, 0.9} << true;
    // At 0.1 the content is 100 × 200 on screen: smaller than the view on both axes.
    QTest::newRow("smaller: centred") << DCoord{200, 400} << DCoord{1000, 2000} << DCoord{0.2, 0.8}
                                      << 0.1 << DCoord{0.5, 0.5} << true;
    // The flag is true although the position stays the same: content no larger than the view on an
    // axis is reported as changed even when it was already centred.
    QTest::newRow("smaller, already centred")
        << DCoord{200, 400} << DCoord{1000, 2000} << DCoord{0.5, 0.5} << 0.1 << DCoord{0.5, 0.5}
        << true;
    // Exactly the view's height: no room to move, centred.
    QTest::newRow("as tall as the view") << DCoord{200, 400} << DCoord{200, 2000}
                                         << DCoord{0.5, 0.3} << 1.0 << DCoord{0.5, 0.3} << true;
  }
  void clip() {
    QFETCH(DCoord, view);
    QFETCH(DCoord, content);
    QFETCH(DCoord, pos);
    QFETCH(double, scale);
    QFETCH(DCoord, clipped);
    QFETCH(bool, changed);
    const ClipRes res = clipPosAccordingToContent(view, content, pos, scale);
    QVERIFY2(near(res.pos, clipped), qPrintable(res.pos.toString()));
    QCOMPARE(res.changed, changed);
  }

  // The figures of one view worked out by hand: a 2000 × 2000 image at 0.5 in a 400 × 400 view.
  void placementFigures() {
    const SceneDescriptor d = descriptor({2000, 2000}, {0.5, 0.5}, 0.5);
    const VisibleGrid grid = visibleTiles(d, {400, 400}, SizesPyramide(2000, 2000));
    QCOMPARE(grid.levelScale, 0.5);
    QCOMPARE(grid.z, int64_t(2));
    QCOMPARE(grid.tiles.size(), 4);
    const QList<ICoord> order{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(ICoord({grid.tiles[i].code.y, grid.tiles[i].code.x}), order[i]);
      QCOMPARE(grid.tiles[i].code.imgId, int64_t(17));
      QCOMPARE(grid.tiles[i].code.z, int64_t(2));
    }
    // The level is 1000 × 1000; the view shows [300, 700) on both axes at 1:1.
    const TilePlacement& last = grid.tiles[3];
    // The last tile starts at 512 in a 1000-pixel level, so it is 1000 − 512 = 488 long. The
    // view's centre, 200, shows level pixel 500, which puts the tile at 512 − 500 + 200 = 212. It
    // is drawn 489 long, one pixel more than its size, so neighbouring tiles overlap by a pixel.
    QCOMPARE(last.code.size, ICoord({488, 488}));
    QVERIFY(near(last.pos, {212, 212}, 1e-4));
    QVERIFY(near(last.size, {489, 489}));
    QVERIFY(near(grid.tiles[0].pos, {-300, -300}, 1e-4));
    QVERIFY(near(grid.tiles[0].size, {513, 513}));

    // A view larger than the image pads the image to the view's centre.
    const VisibleGrid whole =
        visibleTiles(d.copyWith({}, {}, {}, 0.1), {400, 400}, SizesPyramide(2000, 2000));
    // At 0.1 the 2000-pixel image is 200 on screen, so it starts at (400 − 200) / 2 = 100. The
    // 0.25 level is 500 long and fits one tile, drawn at 500 · 0.1 / 0.25 = 200 plus the extra
    // pixel.
    QCOMPARE(whole.levelScale, 0.25);
    QCOMPARE(whole.tiles.size(), 1);
    QVERIFY(near(whole.tiles[0].pos, {100, 100}, 1e-4));
    QVERIFY(near(whole.tiles[0].size, {201, 201}));
  }

  // Every point of the view that shows the image lies on a returned tile.
  void tilesCoverTheView_data() {
    QTest::addColumn<SceneDescriptor>("d");
    QTest::addColumn<DCoord>("viewport");
    const QList<std::pair<const char*, SceneDescriptor>> views{
        {"large, fine", descriptor({30000, 50000}, {0.3, 0.6}, 0.13)},
        {"small, centred", descriptor({2000, 3000}, {0.5, 0.5}, 0.7)},
        {"odd side, magnified", descriptor({1025, 700}, {0.1, 0.9}, 2.5)},
        {"whole image in view", descriptor({4000, 9000}, {0.5, 0.5}, 0.05)},
        {"partly off the image", descriptor({6000, 6000}, {1.02, -0.01}, 0.4)},
    };
    const QList<DCoord> viewports{{1080, 1920}, {300, 500}, {777, 333}};
    for (double angle : {0.0, 37.0, 90.0}) {
      for (const auto& [name, d] : views) {
        for (const DCoord& v : viewports) {
          QTest::addRow("%s, %g deg, %gx%g", name, angle, v.y, v.x)
              << d.copyWith({}, {}, angle) << v;
        }
      }
    }
  }
  void tilesCoverTheView() {
    QFETCH(SceneDescriptor, d);
    QFETCH(DCoord, viewport);
    const SizesPyramide pyramid(d.size.y, d.size.x);
    const VisibleGrid grid = visibleTiles(d, viewport, pyramid);
    const double s = grid.levelScale;
    QCOMPARE(s, pyramid.bestScale(d.scale));
    const ScaleSlice* level = pyramid.slice(s);
    QVERIFY(level);

    for (const TilePlacement& tile : grid.tiles) {
      QVERIFY(tile.code.y >= 0 && tile.code.y < level->rows);
      QVERIFY(tile.code.x >= 0 && tile.code.x < level->cols);
      QCOMPARE(tile.code.size, getPatchSize(d.size, grid.z, tile.code.y, tile.code.x));
    }

    // Tile positions are in the unturned layout. The turning is worked out here rather than with
    // the mapping functions tested further down, which keeps this check independent of them.
    const double turn = d.rotAngle / 180 * std::numbers::pi;
    // Rounding can make a level slightly larger or smaller than size · s: 9000 wide at 0.0625 is
    // 562.5, but the level is 563. Taking the smaller value means no point is demanded in the
    // sliver between the two, where a level rounded down has no pixels.
    const double levelH = std::min(static_cast<double>(d.size.y) * s, double(level->height));
    const double levelW = std::min(static_cast<double>(d.size.x) * s, double(level->width));
    const int steps = 40;
    int onImage = 0;
    for (int i = 0; i < steps; ++i) {
      for (int j = 0; j < steps; ++j) {
        // A point of the screen, turned back about the viewport's centre into the tiles' layout.
        const double sy = (i + 0.5) / steps * viewport.y - viewport.y / 2;
        const double sx = (j + 0.5) / steps * viewport.x - viewport.x / 2;
        const double ly = -sx * std::sin(turn) + sy * std::cos(turn) + viewport.y / 2;
        const double lx = sx * std::cos(turn) + sy * std::sin(turn) + viewport.x / 2;
        // The image pixel of the level under it.
        const double py = (ly - viewport.y / 2) * s / d.scale + d.pos.y * d.size.y * s;
        const double px = (lx - viewport.x / 2) * s / d.scale + d.pos.x * d.size.x * s;
        if (py < 0 || px < 0 || py >= levelH || px >= levelW) continue;
        ++onImage;
        const bool covered = std::any_of(grid.tiles.begin(), grid.tiles.end(), [&](const auto& t) {
          return ly >= t.pos.y && ly < t.pos.y + t.size.y && lx >= t.pos.x &&
                 lx < t.pos.x + t.size.x;
        });
        QVERIFY2(covered, qPrintable(QStringLiteral("(%1, %2) on level pixel (%3, %4)")
                                         .arg(ly)
                                         .arg(lx)
                                         .arg(py)
                                         .arg(px)));
      }
    }
    // Points off the image are skipped above, so without this the test would pass for a view that
    // missed the image entirely.
    QVERIFY(onImage > 0);
    QVERIFY(!grid.isEmpty());
  }

  void viewsWithNoTiles_data() {
    QTest::addColumn<SceneDescriptor>("d");
    QTest::addColumn<DCoord>("viewport");
    // At 0.3 this image is drawn 1200 high and 1800 wide. In the row with x = −0.24 the view's
    // centre is 432 pixels left of the image and its right edge 432 − 400 = 32 left of it, about
    // 53 pixels of the 0.5 level. Truncating −53 / 512 toward zero would give column 0, where
    // rounding down gives −1.
    const SceneDescriptor ok = descriptor({4000, 6000}, {0.5, 0.5}, 0.3);
    const DCoord view{600, 800};
    QTest::newRow("NaN scale") << ok.copyWith({}, {}, {}, kNaN) << view;
    QTest::newRow("infinite scale") << ok.copyWith({}, {}, {}, kInf) << view;
    QTest::newRow("zero scale") << ok.copyWith({}, {}, {}, 0) << view;
    QTest::newRow("unfitted scale") << ok.copyWith({}, {}, {}, -1) << view;
    QTest::newRow("zero-height viewport") << ok << DCoord{0, 800};
    QTest::newRow("negative-width viewport") << ok << DCoord{600, -1};
    QTest::newRow("NaN viewport") << ok << DCoord{kNaN, 800};
    QTest::newRow("infinite viewport") << ok << DCoord{600, kInf};
    QTest::newRow("NaN position") << ok.copyWith(kNaN) << view;
    QTest::newRow("infinite position") << ok.copyWith({}, -kInf) << view;
    QTest::newRow("infinite angle") << ok.copyWith({}, {}, kInf) << view;
    QTest::newRow("zero-height image") << descriptor({0, 6000}, {0.5, 0.5}, 0.3) << view;
    QTest::newRow("negative-width image") << descriptor({4000, -6000}, {0.5, 0.5}, 0.3) << view;
    QTest::newRow("view far below the image") << ok.copyWith({}, 5.0) << view;
    QTest::newRow("view far left of the image") << ok.copyWith(-3.0) << view;
    // Its right edge is less than a tile left of the image: still no column.
    QTest::newRow("view just left of the image") << ok.copyWith(-0.24) << view;
    // Finite, so a check for NaN and infinity lets it through, yet far beyond int64_t; converting
    // such a double to an integer is undefined in C++.
    QTest::newRow("far position") << ok.copyWith(1e300, -1e300) << view;
  }
  void viewsWithNoTiles() {
    QFETCH(SceneDescriptor, d);
    QFETCH(DCoord, viewport);
    const VisibleGrid grid = visibleTiles(d, viewport, SizesPyramide(d.size.y, d.size.x));
    QVERIFY(grid.isEmpty());
  }

  void viewPointToImage() {
    const SceneDescriptor d = descriptor({1000, 2000}, {0.5, 0.5}, 1, 90);
    // The viewport is given as height and width but the point as x and then y, so (300, 200) is
    // the centre of {400, 600}. A viewport with a side of zero or less has no answer.
    QVERIFY(!viewToImage(d, {0, 600}, 10, 10));
    QVERIFY(!viewToImage(d, {400, -1}, 10, 10));
    QVERIFY(near(*viewToImage(d, {400, 600}, 300, 200), {0.5, 0.5}));
    // Turned clockwise a quarter, the image's top is on the right: right on screen is up in the
    // image, down on screen is right in the image.
    QVERIFY(near(*viewToImage(d, {400, 600}, 310, 200), {0.49, 0.5}));
    // 20 pixels down over the image's width of 2000 adds 0.01 to x. In the check before it, 10
    // pixels to the right over the height of 1000 takes 0.01 from y.
    QVERIFY(near(*viewToImage(d, {400, 600}, 300, 220), {0.5, 0.51}));
    // Upright and off-centre: plain offsets in image pixels over the scale.
    const SceneDescriptor upright = descriptor({1000, 2000}, {0.25, 0.75}, 0.5);
    // The expected point is (−0.15, 0.45): a place outside the image is returned as it is, neither
    // clamped nor refused.
    QVERIFY(
        near(*viewToImage(upright, {400, 600}, 0, 0), {0.25 - 200 / 500.0, 0.75 - 300 / 1000.0}));
  }

  // The drawing transform is the inverse of the pointer's mapping, whatever the turn and shape.
  void imageToViewRoundTrip_data() {
    QTest::addColumn<ICoord>("size");
    QTest::addColumn<DCoord>("viewport");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("scale");
    const QList<QPair<ICoord, DCoord>> shapes{
        {{1000, 2000}, {1080, 1920}}, {{30000, 4000}, {400, 600}}, {{777, 777}, {1080, 300}}};
    for (const auto& [size, viewport] : shapes) {
      for (double angle : {0.0, 30.0, 90.0, -135.0, 180.0, 271.5}) {
        QTest::addRow("%lldx%lld in %gx%g at %g°", (long long)size.y, (long long)size.x, viewport.y,
                      viewport.x, angle)
            << size << viewport << angle << 0.25;
      }
    }
  }
  void imageToViewRoundTrip() {
    QFETCH(ICoord, size);
    QFETCH(DCoord, viewport);
    QFETCH(double, angle);
    QFETCH(double, scale);
    const SceneDescriptor d = descriptor(size, {0.4, 0.6}, scale, angle);
    for (const DCoord p :
         {DCoord{0.4, 0.6}, DCoord{0, 0}, DCoord{1, 1}, DCoord{0.1, 0.9}, DCoord{-0.5, 1.5}}) {
      const QPointF v = imageToView(d, viewport, p);
      // A round trip cannot notice a mistake both functions share, such as turning the wrong way;
      // imageToViewTurnsClockwise fixes the direction.
      QVERIFY(near(*viewToImage(d, viewport, v.x(), v.y()), p));
    }
    // The view's centre shows the descriptor's position.
    const QPointF centre = imageToView(d, viewport, d.pos);
    QVERIFY(std::abs(centre.x() - viewport.x / 2) < 1e-6);
    QVERIFY(std::abs(centre.y() - viewport.y / 2) < 1e-6);
  }
  void imageToViewTurnsClockwise() {
    // A quarter turn clockwise: the image's right is down on screen, its bottom is left.
    const SceneDescriptor d = descriptor({1000, 2000}, {0.5, 0.5}, 1, 90);
    const QPointF right = imageToView(d, {400, 600}, {0.5, 0.51});
    QVERIFY(std::abs(right.x() - 300) < 1e-6 && std::abs(right.y() - 220) < 1e-6);
    // 0.01 of the 1000-pixel height is 10 pixels, drawn to the left of the centre: x = 300 − 10 =
    // 290.
    const QPointF below = imageToView(d, {400, 600}, {0.51, 0.5});
    QVERIFY(std::abs(below.x() - 290) < 1e-6 && std::abs(below.y() - 200) < 1e-6);
  }
};

// The geometry needs no window, so the test runs without a GUI application and without a display.
QTEST_GUILESS_MAIN(TestTileGeometry)
#include "tst_tile_geometry.moc"
