// The benchmark panel over a scripted run: the drop-downs before a run, the running figures with
// the time left, the final figures, and the results saved as CSV and JSON, copied, and a write
// that fails.

#include "scripted_driver.h"
#include "../widgets/settings_fixture.h"

#include "core/widgets/icon_button.h"
#include "features/benchmark/benchmark_menu_view.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Works the panel through its own buttons and drop-downs and compares its text with the
// translations, so the checks do not depend on the wording of a language.
class BenchmarkMenuViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One slot walks through the whole cycle, initial, running, finished and initial again, because
  // each stage needs the state left by the one before.
  void aRunFromStartToSavedFiles() {
    SettingsFixture fixture;
    const Localization& l = *fixture.localization;
    ScriptedDriver driver;
    driver.scenes = 2;
    MultiSceneBenchmarkCubit cubit(driver);
    cubit.setSeed(77);
    driver.cubits = {&cubit.singleScene(0), &cubit.singleScene(1)};
    QString copied;
    // The first callback adds conditions the benchmark holder does not know, here the quality. The
    // second receives the text to copy, so the test needs no clipboard.
    BenchmarkMenuView view(
        cubit, l, [](BenchmarkConditions& c) { c.quality = "MQ"; },
        [&](const QString& text) { copied = text; });

    // Before a run: the modes and the times to choose from.
    QCOMPARE(view.modeBox()->count(), 4);
    QCOMPARE(view.modeBox()->itemText(0), l.tr(QStringLiteral("benchmark.mode.dynamic")));
    QCOMPARE(view.durationBox()->count(), 9);
    QCOMPARE(view.durationBox()->itemText(1),
             l.plural(QStringLiteral("benchmark.timeout_minute"), 2));
    // The panel is never shown, so isVisible() would be false for every button. isVisibleTo()
    // tells whether the button would show if the panel did.
    QVERIFY(view.startButton()->isVisibleTo(&view));
    QVERIFY(!view.saveCsvButton()->isVisibleTo(&view));
    view.modeBox()->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it by hand.
    Q_EMIT view.modeBox()->activated(0);
    view.durationBox()->setCurrentIndex(0);
    Q_EMIT view.durationBox()->activated(0);

    view.startButton()->click();
    QVERIFY(cubit.isRunning());
    // Before the figures warm up there is nothing to show but dashes.
    QCOMPARE(view.text(), l.tr(QStringLiteral("benchmark.running")) + "\nFPS: - [- : - : -],\n" +
                              l.tr(QStringLiteral("benchmark.time_left")) + ": 00:01:00");
    QVERIFY(view.stopButton()->isVisibleTo(&view));
    // Waits for two things: the dash gives way to a number once warmed up, and the time drops
    // below a minute. "00:00:5" matches 59 down to 50 seconds.
    QVERIFY(QTest::qWaitFor(
        [&] { return !view.text().contains("FPS: -") && view.text().contains("00:00:5"); }, 5'000));
    QVERIFY(!view.text().contains("inf") && !view.text().contains("nan"));

    view.stopButton()->click();
    QVERIFY(!cubit.isRunning());
    // The final text has no current value, so the bracket follows the name directly.
    QVERIFY(view.text().startsWith(l.tr(QStringLiteral("benchmark.done")) + "\nFPS: ["));
    QVERIFY(view.saveCsvButton()->isVisibleTo(&view));
    QCOMPARE(view.saveJsonButton()->text(), l.tr(QStringLiteral("benchmark.save_json")));

    QTemporaryDir dir;
    // Stands in for the file dialog and picks the name by the start of the filter text.
    view.setAskPath([&](const QString& filter) {
      return dir.filePath(filter.startsWith("JSON") ? "run.json" : "run.csv");
    });
    view.saveJsonButton()->click();
    QFile json(dir.filePath("run.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(json.readAll()).object();
    // The seed is saved as a string because a JSON number read as a double is exact only up to
    // 2^53.
    QCOMPARE(saved["conditions"].toObject()["seed"].toString(), QStringLiteral("77"));
    QCOMPARE(saved["conditions"].toObject()["quality"].toString(), QStringLiteral("MQ"));
    QCOMPARE(saved["conditions"].toObject()["mode"].toString(), QStringLiteral("dynamic"));
    QVERIFY(saved["aggregate"].toObject()["n"].toInt() > 0);
    view.saveCsvButton()->click();
    QVERIFY(QFile::exists(dir.filePath("run.csv")));
    QVERIFY(view.errorText().isEmpty());

    view.copyJsonButton()->click();
    QCOMPARE(QJsonDocument::fromJson(copied.toUtf8()).object()["scenes"].toArray().size(), 2);

    // A folder that is not there: the error text, no file.
    QVERIFY(!view.save(dir.filePath("gone/run.csv"), false));
    QCOMPARE(view.errorText(), l.tr(QStringLiteral("errors.error")));

    // Going back to the start also has to clear the error left by the failed save.
    view.restartButton()->click();
    QVERIFY(std::holds_alternative<MultiSceneBenchmarkInitial>(cubit.state()));
    QVERIFY(view.startButton()->isVisibleTo(&view));
    QVERIFY(view.errorText().isEmpty());
  }

  void modeAndTimeChosenInTheDropDowns() {
    SettingsFixture fixture;
    ScriptedDriver driver;
    MultiSceneBenchmarkCubit cubit(driver);
    BenchmarkMenuView view(cubit, *fixture.localization);
    // Index 3 is the hard mode and index 5 below is 60 minutes; the order of the offered lists
    // fixes both.
    view.modeBox()->setCurrentIndex(3);
    Q_EMIT view.modeBox()->activated(3);
    view.durationBox()->setCurrentIndex(5);
    Q_EMIT view.durationBox()->activated(5);
    const auto& initial = std::get<MultiSceneBenchmarkInitial>(cubit.state());
    QCOMPARE(initial.mode, BenchmarkMode::stat(BenchmarkIntensity::hard));
    QCOMPARE(initial.duration, 60min);
    // The choice must still be selected after the holder has changed its state.
    QCOMPARE(view.durationBox()->currentIndex(), 5);
  }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(BenchmarkMenuViewTest)
#include "tst_benchmark_menu_view.moc"
