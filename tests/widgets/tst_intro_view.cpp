// The intro frame's layout rules at the window widths and heights where they flip, and the whole
// app re-themed at once — every open window, dialogs included — when the dark mode or the main
// colour changes, checked on grabbed pictures of the windows.

#include "settings_fixture.h"

#include "core/themes/app_theme.h"
#include "core/themes/theme.h"
#include "core/themes/theme_switcher_button.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/intro/intro_view.h"

#include <QImage>
#include <QLabel>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Share of the pixels of `area` within a small tolerance of `color`.
double share(const QImage& image, const QRect& area, const QColor& color, int tolerance = 12) {
  int hits = 0;
  int total = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++total;
      if (near(image.pixelColor(x, y), color, tolerance)) ++hits;
    }
  }
  return total ? double(hits) / total : 0.0;
}

}  // namespace

class TestIntroView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void layoutRules_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("tall");
    QTest::addColumn<bool>("illustration");
    QTest::addColumn<bool>("border");
    QTest::addColumn<int>("areaWidth");
    // Wide: the area is twice the wide form (2 × 460) and needs 75 to spare both ways.
    QTest::newRow("800 wide") << QSize(800, 800) << false << false << true << 420;
    QTest::newRow("801 wide") << QSize(801, 800) << false << true << false << 777;
    QTest::newRow("1280 × 800") << QSize(1280, 800) << false << true << true << 920;
    QTest::newRow("wide, 75 to spare") << QSize(995, 800) << false << true << false << 920;
    QTest::newRow("wide, 76 to spare") << QSize(996, 800) << false << true << true << 920;
    QTest::newRow("wide, tall form, low window")
        << QSize(1280, 725) << true << true << false << 920;
    // Narrow: the base form (420 × 540) needs 100 to spare both ways.
    QTest::newRow("narrow, 100 to spare") << QSize(520, 800) << false << false << false << 420;
    QTest::newRow("narrow, 101 to spare") << QSize(521, 641) << false << false << true << 420;
    QTest::newRow("narrow, low") << QSize(700, 640) << false << false << false << 420;
    QTest::newRow("smaller than the form") << QSize(300, 300) << false << false << false << 276;
  }

  void layoutRules() {
    QFETCH(QSize, window);
    QFETCH(bool, tall);
    QFETCH(bool, illustration);
    QFETCH(bool, border);
    QFETCH(int, areaWidth);
    SettingsFixture f;
    IntroView view(new QLabel(QStringLiteral("content")), *f.settings, *f.localization, tall);
    view.resize(window);
    view.show();
    QCOMPARE(view.showsIllustration(), illustration);
    QCOMPARE(view.hasBorder(), border);
    QCOMPARE(view.areaRect().width(), areaWidth);
    const QPoint offCentre = view.areaRect().center() - view.rect().center();
    QVERIFY(offCentre.manhattanLength() <= 2);
    if (illustration) {
      // The illustration fills the left half less its margin; the form takes the right half.
      QCOMPARE(view.illustrationRect().left(),
               view.areaRect().left() + IntroView::kIllustrationMargin);
      QVERIFY(view.formRect().left() >= view.illustrationRect().right());
    } else {
      QCOMPARE(view.formRect(), view.areaRect());
    }
    if (tall) QVERIFY(view.areaRect().height() == IntroView::kTallHeight);
    // The theme switch and the language menu sit in the top right corner.
    const QRect corner = view.themeSwitcher()->parentWidget()->geometry();
    QVERIFY(corner.right() > window.width() - 40 && corner.top() < 40);
    QVERIFY(view.languageMenu()->isVisibleTo(&view));
  }

  void illustrationIsDrawnWhenWide() {
    SettingsFixture f;
    IntroView view(new QLabel(QStringLiteral("content")), *f.settings, *f.localization);
    view.resize(1280, 800);
    view.show();
    // The picture arrives from a worker thread; its stained tissue is pink and purple.
    const QRect picture = view.illustrationRect();
    QVERIFY(waitUntil([&] {
      const QImage shot = view.grab().toImage();
      return !near(shot.pixelColor(picture.center()), KestrovaTheme::of(&view)->scheme.surface, 6);
    }));
    const QImage shot = view.grab().toImage();
    int pinkish = 0;
    for (int y = picture.top() + 20; y < picture.bottom() - 20; y += 7) {
      for (int x = picture.left() + 20; x < picture.right() - 20; x += 7) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > c.green() + 20 && c.blue() > c.green()) ++pinkish;
      }
    }
    QVERIFY2(pinkish > 1000, qPrintable(QString::number(pinkish)));
  }

  void everyOpenWindowFollowsTheTheme() {
    SettingsFixture f;
    AppTheme appTheme(*f.settings);
    IntroView intro(new QLabel(QStringLiteral("content")), *f.settings, *f.localization);
    intro.resize(1000, 700);
    intro.show();
    KestrovaDialog::Options options;
    options.title = QStringLiteral("Settings");
    QPointer<KestrovaDialog> dialog = KestrovaDialog::singleContent(
        new QLabel(QStringLiteral("body")), *f.localization, options, nullptr, &intro);
    dialog->show();

    const auto expectLook = [&](bool dark, const QColor& mainColor) {
      const ColorScheme scheme = ColorScheme::fromSeed(mainColor, dark);
      // Grabbed after the short cross-fade from the old look has ended.
      return waitUntil(
          [&] {
            const QImage page = intro.grab().toImage();
            const QImage box = dialog->grab().toImage();
            const QRect title = intro.formRect();
            return near(page.pixelColor(5, 5), scheme.surface) &&
                   near(box.pixelColor(box.width() / 2, box.height() - 3),
                        scheme.surfaceContainerHigh) &&
                   share(page, title, mainColor, 40) > 0.001;
          },
          2s);
    };
    QVERIFY(expectLook(false, GlobalSettings::defaultMainColor()));

    // The theme switch in the corner turns the whole app dark at once.
    QTest::mouseClick(intro.themeSwitcher(), Qt::LeftButton);
    QCOMPARE(f.settings->darkMode().value(), true);
    QVERIFY(expectLook(true, GlobalSettings::defaultMainColor()));
    QCOMPARE(intro.themeSwitcher()->iconName(), QStringLiteral("light_mode"));

    // So does a new main colour: the headline takes it.
    const QColor red = material_swatches::red;
    f.settings->mainColor().setValue(red);
    QVERIFY(expectLook(true, red));
    QCOMPARE(appTheme.current()->text.headlineLarge.color, red);
    QCOMPARE(appTheme.current()->text.headlineSmall.color, createMaterialColor(red).shade(300));
  }
};

QTEST_MAIN(TestIntroView)
#include "tst_intro_view.moc"
