// The colour figures: the main-colour swatch, the perceptual colour model against reference values,
// the generated schemes' tone and contrast guarantees, and a main colour restored from the
// settings giving the same theme as when it was picked.

#include "test_support.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/colors.h"
#include "core/themes/hct.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "platform/preferences_store.h"

#include <engine/plugin_channels.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

#include <cmath>

using color_science::contrastRatioOfTones;
using color_science::lstarOf;

namespace {

double hueDistance(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

struct Pair {
  const char* name;
  QColor role;
  QColor on;
};

QList<Pair> onPairs(const ColorScheme& s) {
  return {{"primary", s.primary, s.onPrimary},
          {"primaryContainer", s.primaryContainer, s.onPrimaryContainer},
          {"secondary", s.secondary, s.onSecondary},
          {"secondaryContainer", s.secondaryContainer, s.onSecondaryContainer},
          {"tertiary", s.tertiary, s.onTertiary},
          {"tertiaryContainer", s.tertiaryContainer, s.onTertiaryContainer},
          {"error", s.error, s.onError},
          {"errorContainer", s.errorContainer, s.onErrorContainer},
          {"surface", s.surface, s.onSurface},
          {"surfaceVariant", s.surfaceVariant, s.onSurfaceVariant},
          {"surfaceContainerHighest", s.surfaceContainerHighest, s.onSurface},
          {"inverseSurface", s.inverseSurface, s.onInverseSurface}};
}

}  // namespace

class TestThemes : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void materialColorShades_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("shade");
    QTest::addColumn<QColor>("expected");
    const QColor indigo(63, 81, 181);
    QTest::newRow("indigo 50") << indigo << 50 << QColor(149, 159, 214);
    QTest::newRow("indigo 300") << indigo << 300 << QColor(101, 116, 196);
    QTest::newRow("indigo 500") << indigo << 500 << indigo;
    QTest::newRow("indigo 900") << indigo << 900 << QColor(38, 49, 109);
    // Channels at the ends stay inside 8 bits.
    QTest::newRow("white 50") << QColor(255, 255, 255) << 50 << QColor(255, 255, 255);
    QTest::newRow("black 900") << QColor(0, 0, 0) << 900 << QColor(0, 0, 0);
    QTest::newRow("white 900") << QColor(255, 255, 255) << 900 << QColor(153, 153, 153);
  }

  void materialColorShades() {
    QFETCH(QColor, color);
    QFETCH(int, shade);
    QFETCH(QColor, expected);
    const MaterialColor swatch = createMaterialColor(color);
    QCOMPARE(swatch.shades.size(), std::size_t(10));
    QCOMPARE(swatch.shade(shade), expected);
  }

  void materialColorKeepsAlphaOfItsOwnColourOnly() {
    const QColor translucent = QColor::fromRgba(0x803F51B5);
    const MaterialColor swatch = createMaterialColor(translucent);
    QCOMPARE(swatch.color.rgba(), translucent.rgba());
    for (const auto& [key, shade] : swatch.shades) QCOMPARE(shade.alpha(), 255);
  }

  // Published reference figures of the model for the sRGB primaries.
  void hctOfPrimaries_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    QTest::newRow("red") << QColor(255, 0, 0) << 27.408 << 113.357 << 53.233;
    QTest::newRow("green") << QColor(0, 255, 0) << 142.139 << 108.410 << 87.737;
    QTest::newRow("blue") << QColor(0, 0, 255) << 282.788 << 87.230 << 32.302;
  }

  void hctOfPrimaries() {
    QFETCH(QColor, color);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    const Hct hct = Hct::fromColor(color);
    QVERIFY2(hueDistance(hct.hue(), hue) < 0.1, qPrintable(QString::number(hct.hue())));
    QVERIFY2(std::abs(hct.chroma() - chroma) < 0.1, qPrintable(QString::number(hct.chroma())));
    QVERIFY2(std::abs(hct.tone() - tone) < 0.1, qPrintable(QString::number(hct.tone())));
  }

  void hctRoundTripsAndMapsIntoGamut() {
    // Every colour found again from its own hue, chroma and tone.
    for (const QColor c :
         {QColor(0x3F, 0x51, 0xB5), QColor(0x67, 0x50, 0xA4), QColor(0xFF, 0xEB, 0x3B),
          QColor(0x00, 0x96, 0x88), QColor(0x79, 0x55, 0x48), QColor(0x12, 0x34, 0x56)}) {
      const Hct h = Hct::fromColor(c);
      const QColor back = Hct::from(h.hue(), h.chroma(), h.tone()).color();
      QVERIFY2(std::abs(back.red() - c.red()) <= 1 && std::abs(back.green() - c.green()) <= 1 &&
                   std::abs(back.blue() - c.blue()) <= 1,
               qPrintable(c.name() + QStringLiteral(" → ") + back.name()));
    }
    // A chroma no screen can show comes back as the most colourful colour of that hue and tone.
    for (const double hue : {0.0, 60.0, 140.0, 220.0, 300.0}) {
      for (const double tone : {10.0, 50.0, 90.0}) {
        const Hct h = Hct::from(hue, 200.0, tone);
        QVERIFY(h.chroma() < 200.0);
        QVERIFY2(std::abs(h.tone() - tone) < 0.6, qPrintable(QString::number(h.tone())));
        if (h.chroma() > 10)
          QVERIFY2(hueDistance(h.hue(), hue) < 2.0, qPrintable(QString::number(h.hue())));
        // Slightly more chroma would leave sRGB.
        QVERIFY(!color_science::solveInGamut(hue, h.chroma() + 2.0, tone, nullptr));
      }
    }
  }

  void schemeRolesKeepToneAndContrast_data() {
    QTest::addColumn<QColor>("seed");
    QTest::addColumn<bool>("dark");
    const QList<QPair<const char*, QColor>> seeds{{"indigo", QColor(0x3F, 0x51, 0xB5)},
                                                  {"purple", QColor(0x67, 0x50, 0xA4)},
                                                  {"yellow", QColor(0xFF, 0xEB, 0x3B)},
                                                  {"teal", QColor(0x00, 0x96, 0x88)},
                                                  {"grey", QColor(0x9E, 0x9E, 0x9E)}};
    for (const auto& [name, seed] : seeds) {
      QTest::newRow(qPrintable(QStringLiteral("%1 light").arg(QLatin1String(name))))
          << seed << false;
      QTest::newRow(qPrintable(QStringLiteral("%1 dark").arg(QLatin1String(name)))) << seed << true;
    }
  }

  void schemeRolesKeepToneAndContrast() {
    QFETCH(QColor, seed);
    QFETCH(bool, dark);
    const ColorScheme s = ColorScheme::fromSeed(seed, dark);
    QCOMPARE(s.dark, dark);

    // Roles sit at their tones whatever the hue.
    const auto tone = [](const QColor& c) { return lstarOf(c); };
    QVERIFY2(std::abs(tone(s.primary) - (dark ? 80 : 40)) < 1.0, qPrintable(s.primary.name()));
    QVERIFY(std::abs(tone(s.surface) - (dark ? 6 : 98)) < 1.0);
    QVERIFY(std::abs(tone(s.onSurface) - (dark ? 90 : 10)) < 1.0);

    // Every on-colour is legible on its role (WCAG AA for body text).
    for (const Pair& pair : onPairs(s)) {
      const double ratio = contrastRatioOfTones(tone(pair.role), tone(pair.on));
      QVERIFY2(ratio >= 4.5,
               qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(pair.name)).arg(ratio)));
    }

    // The surface containers rise away from the background: darker in the light scheme, lighter
    // in the dark one, in this order.
    const QList<QColor> containers{s.surfaceContainerLowest, s.surfaceContainerLow,
                                   s.surfaceContainer, s.surfaceContainerHigh,
                                   s.surfaceContainerHighest};
    for (int i = 1; i < containers.size(); ++i) {
      const double step = tone(containers[i]) - tone(containers[i - 1]);
      QVERIFY2(dark ? step > 0.5 : step < -0.5, qPrintable(QString::number(i)));
    }

    // The seed's hue carries into the primary; the tertiary stands a sixth of a turn away.
    const Hct source = Hct::fromColor(seed);
    if (source.chroma() > 15) {
      QVERIFY2(hueDistance(Hct::fromColor(s.primary).hue(), source.hue()) < 3.0,
               qPrintable(s.primary.name()));
      QVERIFY(hueDistance(Hct::fromColor(s.tertiary).hue(), source.hue() + 60.0) < 3.0);
    }
    // Errors are red in every scheme.
    QVERIFY(hueDistance(Hct::fromColor(s.error).hue(), 25.0) < 5.0);
  }

  void schemeFromTheDefaultSeedIsStable() {
    // Generated twice, the scheme is the same colour for colour.
    QCOMPARE(ColorScheme::fromSeed(GlobalSettings::defaultMainColor(), false),
             ColorScheme::fromSeed(GlobalSettings::defaultMainColor(), false));
    QVERIFY(ColorScheme::fromSeed(GlobalSettings::defaultMainColor(), false) !=
            ColorScheme::fromSeed(GlobalSettings::defaultMainColor(), true));
  }

  void restoredMainColourGivesTheSameHeadlines() {
    // Pick teal, let the settings save it, start again from what was saved.
    engine::Engine engine;
    QVariantMap stored;
    // Writes land in `stored`, so a later store opened on this engine reads them back.
    testing_support::fakeChannel(
        engine, QString::fromLatin1(engine::channels::kPreferences),
        [&stored](const engine::MethodCall& call) {
          if (call.method == QLatin1String(engine::channels::preferences::kGetAll))
            return engine::MethodResult::success(stored);
          stored.insert(call.argument(QStringLiteral("key")).toString(),
                        call.argument(QStringLiteral("value")));
          return engine::MethodResult::success(true);
        });
    const QColor teal = material_swatches::teal;
    KestrovaTheme picked;
    {
      auto store = testing_support::runTask(platform::PreferencesStore::open(engine));
      GlobalSettings settings(*store);
      settings.mainColor().setValue(teal);
      QVERIFY(testing_support::waitUntil([&] { return stored.contains("settings::mainColor"); }));
      picked = ThemeCreator::mainTheme(false, settings.mainColor().value());
    }
    auto store = testing_support::runTask(platform::PreferencesStore::open(engine));
    GlobalSettings restarted(*store);
    const KestrovaTheme restored = ThemeCreator::mainTheme(false, restarted.mainColor().value());
    QCOMPARE(restored.text.headlineLarge.color, teal);
    QCOMPARE(restored.text.headlineSmall.color, createMaterialColor(teal).shade(300));
    QCOMPARE(restored.text.headlineLarge, picked.text.headlineLarge);
    QCOMPARE(restored.text.headlineSmall, picked.text.headlineSmall);
    QCOMPARE(restored.scheme, picked.scheme);
  }

  void translucentStoredMainColourStillDrawsTitles() {
    // A damaged stored value may carry no opacity; the window must not lose its headlines.
    const KestrovaTheme theme = ThemeCreator::mainTheme(false, QColor::fromRgba(0x00123456));
    QCOMPARE(theme.text.headlineLarge.color, QColor(0x12, 0x34, 0x56));
    QCOMPARE(theme.text.headlineSmall.color.alpha(), 255);
  }

  void fontsOfTheThemeAreInstalled() {
    // Without the packaged fonts the screens would fall back to another face and the icons would
    // show as words.
    const KestrovaTheme theme = ThemeCreator::mainTheme(false, GlobalSettings::defaultMainColor());
    QCOMPARE(QFontInfo(theme.text.bodyMedium.font).family(), QStringLiteral("Roboto"));
    const QFont icons = Icons::font(24);
    QCOMPARE(QFontInfo(icons).family(), QStringLiteral("Material Icons"));
    // A ligature draws the whole name as one square glyph.
    QVERIFY(QFontMetricsF(icons).horizontalAdvance(QStringLiteral("zoom_in")) <= 24.5);
  }
};

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
