// The marks over a slide view, drawn offscreen: the staggered text pattern and its text, the logo
// in the corner, the dataset card's bar, and that none of them takes the mouse.

#include "../widgets/settings_fixture.h"

#include "core/themes/theme.h"
#include "core/utils/constants.h"
#include "features/scene/watermarks/kestrova_logo_watermark.h"
#include "features/scene/watermarks/restricted_access_watermark.h"
#include "features/scene/watermarks/watermark_label.h"
#include "features/scene/watermarks/watermark_painter.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

using testing_support::waitUntil;

namespace {

// A plain background of one colour for the marks to be drawn on.
struct Backdrop {
  // The colour is set in the palette's Window role, which the widget fills itself with, so
  // whatever a child mark blends with is known exactly: 255 per channel on the default white, 0 on
  // black.
  explicit Backdrop(QSize size, QColor color = Qt::white) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    widget.resize(size);
  }

  // Puts `overlay` over the whole backdrop.
  void cover(QWidget* overlay) {
    // Reparenting hands the overlay to the backdrop, which deletes it, so the tests create marks
    // with new and never free them. It also hides the overlay, so cover() has to come before
    // show(), which then shows the children too.
    overlay->setParent(&widget);
    overlay->setGeometry(widget.rect());
    overlay->raise();
  }

  // False when the window is not exposed in time; the tests stop there, since clicks and grabs
  // need a window that is up.
  bool show() {
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
  }

  // RGB32 carries no alpha, so a test reads the final blended colour of each pixel and can compare
  // it channel by channel.
  QImage shot() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  QWidget widget;
};

// The match is exact on purpose: even a faint antialiased edge of a mark counts as drawn.
bool isWhite(QRgb pixel) {
  return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

}  // namespace

class TestWatermarks : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before the tests but after QTEST_MAIN has built the application, so only code that reads
  // the variable from here on sees this value.
  void initTestCase() { qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toUtf8()); }

  void patternPositions_data() {
    QTest::addColumn<QSizeF>("text");
    QTest::addColumn<QSizeF>("area");
    QTest::newRow("notice over full HD") << QSizeF(310.5, 38) << QSizeF(1920, 1080);
    QTest::newRow("narrow text, tall area") << QSizeF(40, 19) << QSizeF(333, 777);
    QTest::newRow("text wider than the area") << QSizeF(900, 38) << QSizeF(300, 200);
    QTest::newRow("one pixel") << QSizeF(120, 20) << QSizeF(1, 1);
  }
  void patternPositions() {
    QFETCH(QSizeF, text);
    QFETCH(QSizeF, area);
    const double w = text.width();
    const double h = text.height();
    const QList<QPointF> at = WatermarkPainter::positions(text, area);
    QVERIFY(!at.isEmpty());

    // Grouping is by the exact y value, so all copies of one row must carry the same y. The x
    // values keep the order in which positions() returned them, which makes the spacing check
    // below also a check of left-to-right order.
    std::map<double, QList<double>> rows;  // y → x, in order
    for (const QPointF& p : at) rows[p.y()].append(p.x());
    // The first row starts a whole step above the top edge.
    QCOMPARE(rows.begin()->first, -(h + 100) + h / 2);
    // Starts one step before the first row so that the loop can treat all rows alike. For a text
    // height of 38 the step is 138: previousY is -257 and the rows follow at -119, 19, 157.
    double previousY = rows.begin()->first - (h + 100);
    int k = 0;
    for (const auto& [y, xs] : rows) {
      QCOMPARE(y, previousY + h + 100);
      previousY = y;
      // Odd rows are shifted by half a step.
      QCOMPARE(xs.first(), (w + 80) / 2 * (k % 2) - (w + 80) + w / 2);
      // For a text width of 310.5 the step is 390.5: even rows start at -235.25 and odd rows at
      // -40. The odd start is -40 for any width, because the half widths cancel out.
      for (qsizetype i = 1; i < xs.size(); ++i) QCOMPARE(xs[i] - xs[i - 1], w + 80);
      ++k;
    }
    // The copies and the gaps after them tile the area: every point is in one copy's cell.
    for (double py = 0; py < area.height(); py += area.height() / 23) {
      // The steps are fractions of the area, so the one-pixel case is sampled as densely as the
      // full HD one. A cell includes its left and top edges but not the right and bottom ones, so
      // neighbouring cells share no point.
      for (double px = 0; px < area.width(); px += area.width() / 31) {
        const bool inCell = std::any_of(at.begin(), at.end(), [&](const QPointF& p) {
          return px >= p.x() && px < p.x() + w + 80 && py >= p.y() && py < p.y() + h + 100;
        });
        QVERIFY2(inCell, qPrintable(QStringLiteral("(%1, %2)").arg(px).arg(py)));
      }
    }
    // The copy after the last one of a row, and the row after the last, would lie outside.
    for (const auto& [y, xs] : rows) QVERIFY(xs.last() + (w + 80) >= area.width());
    // Half a text height stricter than plain coverage. For a height of 38 over 1080 the last row
    // must start at 961 or lower; the ninth row, at 985, does.
    QVERIFY(rows.rbegin()->first + (h + 100) - h / 2 >= area.height());
  }

  void noPatternOnAnEmptyArea() {
    // One dimension of zero or less is enough for an empty list, whatever the other one is.
    QVERIFY(WatermarkPainter::positions({200, 30}, {0, 500}).isEmpty());
    QVERIFY(WatermarkPainter::positions({200, 30}, {500, -1}).isEmpty());
  }

  void noticeText_data() {
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const QString address = QLatin1Char('\n') + kProductWebsiteName;
    QTest::newRow("name substituted") << "Access to the dataset # is restricted"
                                      << "Lung 42"
                                      << "Access to the dataset Lung 42 is restricted" + address;
    QTest::newRow("first # only") << "# and # again"
                                  << "Kidney"
                                  << "Kidney and # again" + address;
    // The name itself holds a #, a %1 and an ampersand: replacing again inside the inserted name,
    // or passing the result through QString::arg, would change it.
    QTest::newRow("name kept verbatim") << "Dataset #."
                                        << "#%1 & %2"
                                        << "Dataset #%1 & %2." + address;
    QTest::newRow("no #") << "Restricted"
                          << "Liver"
                          << "Restricted" + address;
  }
  void noticeText() {
    QFETCH(QString, notice);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(RestrictedAccessWatermark::composeText(notice, name), text);
  }

  void noticeFollowsTheLanguage() {
    SettingsFixture f;
    RestrictedAccessWatermark mark(DatasetWatermark{QStringLiteral("Skin 7")}, *f.localization);
    const QStringList lines = mark.text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Access to the dataset Skin 7 is restricted"));
    QCOMPARE(lines[1], kProductWebsiteName);
    f.localization->setLanguage(QStringLiteral("ru"));
    // Read straight after setLanguage, with no event loop in between, so the mark must give the
    // new text at once.
    QCOMPARE(mark.text(),
             QStringLiteral("Доступ к коллекции Skin 7 ограничен\n") + kProductWebsiteName);
  }

  // The pattern is drawn at a quarter of black, from the top rows to the bottom ones.
  void patternIsPainted() {
    SettingsFixture f;
    // Declared after the fixture so that it is destroyed first: the mark it owns goes before the
    // localization that the mark was given.
    Backdrop backdrop({640, 480});
    auto* mark =
        new RestrictedAccessWatermark(DatasetWatermark{QStringLiteral("Colon")}, *f.localization);
    backdrop.cover(mark);
    QVERIFY(backdrop.show());
    const QImage shot = backdrop.shot();
    int darkest = 255;
    int top = 0;
    int bottom = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb pixel = shot.pixel(x, y);
        if (isWhite(pixel)) continue;
        darkest = std::min(darkest, qGray(pixel));
        // The two counters watch the top and bottom 80 lines of the 480, so a pattern that covers
        // only part of the height fails.
        if (y < 80) ++top;
        if (y >= 400) ++bottom;
      }
    }
    QVERIFY(top > 0);
    QVERIFY(bottom > 0);
    // 25 % black over white: about 191 where a glyph fully covers a pixel, never darker.
    QVERIFY2(darkest >= 185 && darkest <= 197, qPrintable(QString::number(darkest)));
  }

  void logoInTheTopRightCorner() {
    Backdrop backdrop({400, 300});
    auto* logo = new KestrovaLogoWatermark();
    backdrop.cover(logo);
    QVERIFY(backdrop.show());
    // The logo may not be there yet when the widget is first shown, so the geometry and the
    // picture are taken only after it has arrived.
    QVERIFY(waitUntil([&] { return logo->hasLogo(); }));

    const QRect mark = logo->markRect();
    // QRect::right() is the last column inside the rectangle, and the last column of a backdrop
    // 400 wide is 399, hence the extra 1.
    QCOMPARE(mark.right(), 400 - 1 - KestrovaLogoWatermark::kInset);
    QCOMPARE(mark.top(), KestrovaLogoWatermark::kInset);
    QVERIFY(mark.width() >= KestrovaLogoWatermark::kLogoSize);
    QVERIFY(mark.height() > KestrovaLogoWatermark::kLogoSize + KestrovaLogoWatermark::kGap);

    const QImage shot = backdrop.shot();
    // Pixels are split by height: those within kLogoSize of the mark's top count as logo, those
    // below as address. Both need a minimum, so neither part can be missing unnoticed.
    int inLogo = 0;
    int inAddress = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb pixel = shot.pixel(x, y);
        if (isWhite(pixel)) continue;
        QVERIFY2(mark.contains(x, y), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        // Half-opaque, so nothing is darker than half black.
        QVERIFY(qGray(pixel) >= 120);
        (y < mark.top() + KestrovaLogoWatermark::kLogoSize ? inLogo : inAddress) += 1;
      }
    }
    QVERIFY(inLogo > 500);
    QVERIFY(inAddress > 20);
  }

  // With a view underneath, that view shows and keeps its clicks; the mark stays on top.
  void logoOverAnUnderlyingView() {
    Backdrop backdrop({400, 300});
    auto* button = new QPushButton(QStringLiteral("under"));
    QPalette red = button->palette();
    red.setColor(QPalette::Button, Qt::red);
    button->setPalette(red);
    auto* logo = new KestrovaLogoWatermark(button);
    QCOMPARE(logo->underlying(), button);
    backdrop.cover(logo);
    QVERIFY(backdrop.show());
    QVERIFY(waitUntil([&] { return logo->hasLogo(); }));
    QCOMPARE(button->geometry(), logo->rect());
    QVERIFY(logo->markRect().intersects(button->geometry()));

    QSignalSpy clicked(button, &QPushButton::clicked);
    // The click goes to the window rather than to the button, so Qt finds the receiver itself and
    // a mark that took the mouse would fail the test. The logo covers the backdrop from (0, 0), so
    // its coordinates are also the window's.
    QTest::mouseClick(backdrop.widget.windowHandle(), Qt::LeftButton, {},
                      logo->markRect().center());
    QCOMPARE(clicked.size(), 1);
  }

  // A click anywhere on a mark reaches what lies under it.
  void marksLetClicksThrough_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("text pattern") << 0;
    QTest::newRow("logo") << 1;
  }
  void marksLetClicksThrough() {
    QFETCH(int, kind);
    SettingsFixture f;
    Backdrop backdrop({400, 300});
    auto* button = new QPushButton(QStringLiteral("under"), &backdrop.widget);
    button->setGeometry(backdrop.widget.rect());
    QWidget* mark = kind == 0 ? static_cast<QWidget*>(new RestrictedAccessWatermark(
                                    DatasetWatermark{QStringLiteral("Bone")}, *f.localization))
                              : new KestrovaLogoWatermark();
    // The button is an older sibling here, not a child of the mark; cover() raises the mark above
    // it, so the clicks have to pass through.
    backdrop.cover(mark);
    QVERIFY(backdrop.show());
    QSignalSpy clicked(button, &QPushButton::clicked);
    for (const QPoint at : {QPoint(390, 10), QPoint(200, 150), QPoint(5, 295)}) {
      QTest::mouseClick(backdrop.widget.windowHandle(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(clicked.size(), 3);
  }

  void datasetCardBar() {
    SettingsFixture f;
    Backdrop backdrop({300, 200}, Qt::black);
    // Without margins the bar starts at (0, 0) and spans all 300 pixels; the stretch below takes
    // the remaining height, which leaves the bar at kHeight.
    auto* column = new QVBoxLayout(&backdrop.widget);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new WatermarkLabel(*f.localization);
    column->addWidget(bar);
    column->addStretch(1);
    QVERIFY(backdrop.show());
    QCOMPARE(bar->geometry(), QRect(0, 0, 300, WatermarkLabel::kHeight));
    QCOMPARE(bar->text(), QStringLiteral("Access with a watermark"));

    // Half of the surface colour over black.
    const QColor surface = KestrovaTheme::of(bar)->scheme.surface;
    // Black adds nothing to the blend, so the pixel is the surface colour times the opacity: a
    // channel of 200 should give 100. The tolerance of 2 absorbs rounding, and the corner is read
    // to stay clear of the text.
    const QColor corner = backdrop.shot().pixelColor(2, 2);
    QVERIFY(std::abs(corner.red() - surface.red() / 2) <= 2);
    QVERIFY(std::abs(corner.blue() - surface.blue() / 2) <= 2);

    f.localization->setLanguage(QStringLiteral("ru"));
    QCOMPARE(bar->text(), QStringLiteral("Доступ с водяным знаком"));
  }
};

QTEST_MAIN(TestWatermarks)
#include "tst_watermarks.moc"
