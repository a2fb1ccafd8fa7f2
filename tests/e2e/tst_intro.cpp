// Whole-program runs under Xvfb: a first start shows the intro frame (the illustration left of
// the form, the rounded border, the theme switch and the Russian flag of the language menu in the
// corner), and a stored dark mode and main colour theme the whole window from the start. (The
// switch itself re-theming every open window at once is shown in-process, in the intro view's
// tests: with no server the frame lies greyed under the connection bar and takes no clicks.)

#include "core/themes/color_scheme.h"
#include "core/themes/colors.h"
#include "features/intro/intro_view.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"

using namespace e2e;

namespace {

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Fraction of the pixels in `area` within `tolerance` of `colour` on every channel.
double share(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  int hits = 0;
  int total = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++total;
      if (near(image.pixelColor(x, y), colour, tolerance)) ++hits;
    }
  }
  return total ? double(hits) / total : 0.0;
}

// `c` as drawn at `opacity` over `ground`.
QColor over(const QColor& c, const QColor& ground, double opacity) {
  const auto mix = [opacity](int a, int b) {
    return static_cast<int>(a * opacity + b * (1 - opacity) + 0.5);
  };
  return QColor(mix(c.red(), ground.red()), mix(c.green(), ground.green()),
                mix(c.blue(), ground.blue()));
}

// Where the intro frame puts its parts, centred in `content`.
struct Frame {
  QRect area;
  QRect illustration;
  QRect form;
  QRect corner;
};

Frame expectedFrame(const QRect& content) {
  const QSize area(2 * IntroView::kWideSize.width(), IntroView::kWideSize.height());
  Frame f;
  f.area = QRect(content.center() - QPoint(area.width() / 2, area.height() / 2), area);
  const int m = IntroView::kIllustrationMargin;
  f.illustration =
      QRect(f.area.topLeft(), QSize(area.width() / 2, area.height())).adjusted(m, m, -m, -m);
  f.form = QRect(f.area.left() + area.width() / 2, f.area.top(), area.width() / 2, area.height());
  f.corner = QRect(content.right() - 70, content.top(), 70, 110);
  return f;
}

// Whether `shot` shows the intro frame in the theme of `dark` and `mainColor`. With no server the
// screen lies greyed under the connection bar: then the frame sits below the bar, drawn at 70 %.
bool showsIntroFrame(const QImage& shot, bool dark, const QColor& mainColor,
                     QRect* cornerOut = nullptr) {
  if (shot.size() != kScreen) return false;
  const ColorScheme scheme = ColorScheme::fromSeed(mainColor, dark);
  QRect content(QPoint(0, 0), kScreen);
  double opacity = 1.0;
  if (share(shot, QRect(0, 0, kScreen.width(), 3), scheme.primary, 40) > 0.6) {
    int top = 0;
    while (top < 100 && share(shot, QRect(0, top, kScreen.width(), 1), scheme.surface, 6) < 0.8)
      ++top;
    content.setTop(top);
    opacity = 0.7;
  }
  const auto drawn = [&](const QColor& c) { return over(c, scheme.surface, opacity); };
  const Frame f = expectedFrame(content);
  if (cornerOut) *cornerOut = f.corner;
  // The surface colour around the frame.
  const QRect below(0, f.area.bottom() + 4, kScreen.width(),
                    kScreen.height() - f.area.bottom() - 4);
  if (share(shot, below, scheme.surface, 4) < 0.95) return false;
  // The rounded border along the area's top edge, in the outline colour.
  const QRect topEdge(f.area.left() + 60, f.area.top() - 1, f.area.width() - 120, 3);
  if (share(shot, topEdge, drawn(scheme.outline), 24) < 0.25) return false;
  // The stained tissue left of the form: pink ground with purple nuclei.
  int stained = 0;
  int purple = 0;
  int samples = 0;
  for (int y = f.illustration.top() + 10; y < f.illustration.bottom() - 10; y += 5) {
    for (int x = f.illustration.left() + 10; x < f.illustration.right() - 10; x += 5) {
      const QColor c = shot.pixelColor(x, y);
      ++samples;
      if (c.red() > c.green() + 8 && c.blue() > c.green() + 4) ++stained;
      if (c.blue() > c.green() + 30 && c.red() > c.green()) ++purple;
    }
  }
  if (stained < samples * 0.7 || purple < samples * 0.03) return false;
  // The title "Kestrova" in the main colour.
  if (share(shot, f.form, drawn(mainColor), 30) < 0.001) return false;
  // The theme switch in the primary colour in the corner.
  return share(shot, f.corner, drawn(scheme.primary), 40) > 0.003;
}

}  // namespace

class TestIntro : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    for (const char* tool : {"Xvfb", "xwininfo"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no %1").arg(QLatin1String(tool))));
      }
    }
    QVERIFY(m_x.start());
  }

  void firstStartShowsTheIntroFrameInRussian() {
    QTemporaryDir home;
    RunningApp app(m_x.environment(isolatedEnvironment(home)));
    QVERIFY(QTest::qWaitFor([&] { return app.windowListed(); }, 15000));
    QImage shot;
    QRect corner;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   shot = app.shot();
                   return showsIntroFrame(shot, false, material_swatches::indigo, &corner);
                 },
                 15000),
             "no intro frame in the light theme of the default colour");
    // The language menu in the corner shows the Russian flag.
    const bool greyed = corner.top() > 0;
    const QColor ground = ColorScheme::fromSeed(material_swatches::indigo, false).surface;
    for (const QColor stripe : {QColor(0xD5, 0x2B, 0x1E), QColor(0x00, 0x39, 0xA6)}) {
      QVERIFY(share(shot, corner, over(stripe, ground, greyed ? 0.7 : 1.0), 40) > 0.002);
    }
  }

  void storedThemeAppliesToTheWholeWindowFromTheStart() {
    // The dark mode and a teal main colour, as the theme switch and the colour picker store them.
    QTemporaryDir home;
    const QProcessEnvironment e = m_x.environment(isolatedEnvironment(home));
    {
      QSettings stored(
          e.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Kestrova/kestrova.ini"),
          QSettings::IniFormat);
      stored.setValue(QStringLiteral("settings::darkMode"), QStringLiteral("1"));
      stored.setValue(QStringLiteral("settings::mainColor"),
                      QString::number(material_swatches::teal.rgba()));
    }
    RunningApp app(e);
    QVERIFY(QTest::qWaitFor([&] { return app.windowListed(); }, 15000));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return showsIntroFrame(app.shot(), true, material_swatches::teal); }, 15000),
             "no intro frame in the dark theme of teal");
  }

 private:
  XServer m_x;
};

QTEST_GUILESS_MAIN(TestIntro)
#include "tst_intro.moc"
