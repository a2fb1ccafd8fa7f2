// The benchmark's parts that touch no scene: modes and their texts, the action script and its
// smoothing, the measures with their warm-up and skipped samples, the figures across scenes, the
// pacing queue, and the saved results read back.

#include "test_support.h"

#include "features/benchmark/benchmark_generator.h"
#include "features/benchmark/benchmark_mode.h"
#include "features/benchmark/benchmark_results.h"
#include "features/benchmark/performance_evaluator.h"
#include "features/benchmark/tiles_loaded_queue.h"
#include "platform/preferences_store.h"
#include "translations/localization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

// Both types are used as table columns below, which QTest allows only for types declared to the
// meta-type system.
Q_DECLARE_METATYPE(SceneAction)
Q_DECLARE_METATYPE(AccumulatedMetric)

namespace {

// Serves both as a bad sample and as the speed of a rescale that fits the image.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An evaluator fed by hand.
class Samples : public PerformanceEvaluator {
 public:
  Samples() : PerformanceEvaluator(QStringLiteral("X")) {}
  // Passes the value straight on, so warm-up and filtering can be tested without ticks or a clock.
  void add(double x) { addEvaluation(x); }
};

// A minimal RFC 4180 reader: fields, quotes doubled inside quoted fields, CRLF line ends.
QList<QStringList> parseCsv(const QString& text) {
  QList<QStringList> rows;
  QStringList row;
  QString field;
  // Tells whether the position is inside quotes, where commas and line ends are plain text.
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    if (quoted) {
      // A doubled quote stands for one quote and does not end the field: "Liver, ""set"" B" reads
      // as Liver, "set" B. It is tested before the closing quote, which would otherwise match
      // first.
      if (ch == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
        field += u'"';
        ++i;
      } else if (ch == u'"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == u'"') {
      quoted = true;
    } else if (ch == u',') {
      row << field;
      field.clear();
    } else if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
      // A row is stored only at its CRLF. Text after the last CRLF would be dropped, so the caller
      // checks first that the file ends with one.
      row << field;
      rows << row;
      row.clear();
      field.clear();
      // Steps over the line feed, which would otherwise begin the next row's first field.
      ++i;
    } else {
      field += ch;
    }
  }
  return rows;
}

}  // namespace

// Most expected values sit in the _data tables. Actions are compared by their text, so the wording
// that toString gives them is part of what the smoothing and generator tests rely on.
class BenchmarkModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void modesAndDurations_data();
  void modesAndDurations();
  void timeLeft_data();
  void timeLeft();
  void actionTexts_data();
  void actionTexts();
  void smoothing_data();
  void smoothing();
  void generatorWithAFixedSeed();
  void generatorScriptShape();
  void warmUpAndSkippedSamples_data();
  void warmUpAndSkippedSamples();
  void framesPerSecond();
  void loadedShareSkipsStepsWithoutTiles();
  void aggregation_data();
  void aggregation();
  void fixedStrings_data();
  void fixedStrings();
  void pacingQueue();
  void savedResultsReadBack();
  void aFailedWriteLeavesNothing();
};

// Each language runs on its own, so a text missing from one of them fails under that row's name.
void BenchmarkModelTest::modesAndDurations_data() {
  QTest::addColumn<QString>("language");
  QTest::newRow("en") << "en";
  QTest::newRow("ru") << "ru";
}

void BenchmarkModelTest::modesAndDurations() {
  QFETCH(QString, language);
  engine::Engine engine;
  // The locale goes into the fake preferences before the store is opened, and Localization is then
  // built on that store.
  testing_support::fakePreferences(engine, {{"locale", language}});
  auto store = testing_support::runTask(platform::PreferencesStore::open(engine));
  Localization localization(*store);

  const QList<BenchmarkMode> modes = benchmarkModes();
  QCOMPARE(modes.size(), 4);
  QVERIFY(modes.at(0).isDynamic());
  QStringList keys;
  // The short string doubles as the translation key, so each one must exist in the language under
  // test.
  for (const BenchmarkMode& mode : modes) {
    QVERIFY2(localization.contains(mode.toShortString()), qPrintable(mode.toShortString()));
    keys << mode.toShortString();
  }
  // The order matters as well: the panel's drop-down picks a mode by its index.
  QCOMPARE(keys, (QStringList{"benchmark.mode.dynamic", "benchmark.mode.light",
                              "benchmark.mode.medium", "benchmark.mode.hard"}));
  QCOMPARE(modes.at(1).tickInterval(), 125ms);
  QCOMPARE(modes.at(2).tickInterval(), 70ms);
  QCOMPARE(modes.at(3).tickInterval(), 50ms);
  // The intensity of the dynamic mode does not matter.
  QCOMPARE(BenchmarkMode::dynamic(),
           (BenchmarkMode{BenchmarkType::dynam, BenchmarkIntensity::hard}));
  QVERIFY(!(modes.at(1) == modes.at(2)));

  QCOMPARE(BenchmarkDurations::offered().size(), 9);
  // The default comes first, so index 0 in the panel is also the length a fresh or reset run has.
  QCOMPARE(BenchmarkDurations::offered().first(), BenchmarkDurations::kDefault);
  for (const std::chrono::minutes m : BenchmarkDurations::offered()) {
    const QString label = BenchmarkDurations::label(localization, m);
    // A leftover "{}" would mean that the number was never put into the plural form.
    QVERIFY2(label.startsWith(QString::number(m.count()) + " ") && !label.contains("{}"),
             qPrintable(label));
  }
}

void BenchmarkModelTest::timeLeft_data() {
  QTest::addColumn<qint64>("micros");
  QTest::addColumn<QString>("text");
  // 5,400,000,000 microseconds are 5,400 seconds, which is one hour and thirty minutes.
  QTest::newRow("90 minutes") << qint64(5'400'000'000) << "01:30:00";
  QTest::newRow("ten hours") << qint64(36'000'000'000) << "10:00:00";
  // Part seconds are cut off, not rounded: one microsecond short of a minute still reads 59.
  QTest::newRow("a part second") << qint64(59'999'999) << "00:00:59";
  QTest::newRow("none") << qint64(0) << "00:00:00";
  // A time already past is shown as zero, not with a minus sign.
  QTest::newRow("past") << qint64(-5) << "00:00:00";
}

void BenchmarkModelTest::timeLeft() {
  QFETCH(qint64, micros);
  QFETCH(QString, text);
  QCOMPARE(timeLeftText(std::chrono::microseconds(micros)), text);
}

void BenchmarkModelTest::actionTexts_data() {
  QTest::addColumn<SceneAction>("action");
  QTest::addColumn<QString>("text");
  // Numbers appear in their short form, without trailing zeros.
  QTest::newRow("move") << SceneAction(SceneMove{0.01, -0.025}) << "SceneMove [x: 0.01, y: -0.025]";
  QTest::newRow("rescale") << SceneAction(SceneRescale{1, 0.5})
                           << "SceneRescale [d: 1, speed: 0.5]";
  // An infinite speed is a legal value that means fit, so it needs a fixed spelling of its own.
  QTest::newRow("fit") << SceneAction(SceneRescale{-1, kInf})
                       << "SceneRescale [d: -1, speed: Infinity]";
  QTest::newRow("change") << SceneAction(ChangeScene{3, 17}) << "ChangeScene [ds: 3, image: 17]";
  QTest::newRow("empty") << SceneAction(EmptyAction{}) << "EmptyAction";
}

void BenchmarkModelTest::actionTexts() {
  QFETCH(SceneAction, action);
  QFETCH(QString, text);
  QCOMPARE(toString(action), text);
}

// Each row gives an action, the number of steps it is split into and the one step that is
// repeated. The steps add up to the whole: 30 zooms of 0.5 make 15.
void BenchmarkModelTest::smoothing_data() {
  QTest::addColumn<SceneAction>("action");
  QTest::addColumn<int>("steps");
  QTest::addColumn<SceneAction>("step");
  // The zoom rows agree with steps of at most 0.5: 3.2 / 0.5 is 6.4, rounded up to 7 steps of
  // about 0.457.
  QTest::newRow("fast zoom: 7 steps")
      << SceneAction(SceneRescale{1, 3.2}) << 7 << SceneAction(SceneRescale{1, 3.2 / 7});
  QTest::newRow("fast zoom out") << SceneAction(SceneRescale{-1, 15}) << 30
                                 << SceneAction(SceneRescale{-1, 0.5});
  // 0.8 is above 0.5 and still stays whole, so small zooms are not split at all.
  QTest::newRow("slow zoom stays")
      << SceneAction(SceneRescale{1, 0.8}) << 1 << SceneAction(SceneRescale{1, 0.8});
  // An infinite speed has no finite number of steps, so it has to pass through unchanged.
  QTest::newRow("fit stays") << SceneAction(SceneRescale{-1, kInf}) << 1
                             << SceneAction(SceneRescale{-1, kInf});
  // The longer axis sets the count, and the rows agree with about 0.003 a step: 0.04 / 0.003 is
  // 13.3, rounded up to 14. Both axes are divided by the same count, which keeps the direction.
  QTest::newRow("long move: 14 steps")
      << SceneAction(SceneMove{0.04, -0.01}) << 14 << SceneAction(SceneMove{0.04 / 14, -0.01 / 14});
  // Here y is the longer axis: 0.05 / 0.003 is 16.7, rounded up to 17.
  QTest::newRow("long on y") << SceneAction(SceneMove{0.01, 0.05}) << 17
                             << SceneAction(SceneMove{0.01 / 17, 0.05 / 17});
  QTest::newRow("short move stays")
      << SceneAction(SceneMove{0.02, -0.015}) << 1 << SceneAction(SceneMove{0.02, -0.015});
  QTest::newRow("empty stays") << SceneAction(EmptyAction{}) << 1 << SceneAction(EmptyAction{});
}

void BenchmarkModelTest::smoothing() {
  QFETCH(SceneAction, action);
  QFETCH(int, steps);
  QFETCH(SceneAction, step);
  const QList<SceneAction> out = BenchmarkGenerator::smooth(action);
  QCOMPARE(out.size(), steps);
  // Comparing texts gives a readable message on failure and copes with the different action types
  // alike.
  for (const SceneAction& a : out) QCOMPARE(toString(a), toString(step));
}

// Two generators share a seed and a third has another. Each advances once per turn, so the three
// stay at the same position in their scripts.
void BenchmarkModelTest::generatorWithAFixedSeed() {
  const QList<int> images{11, 12, 13, 14};
  BenchmarkGenerator a(5, images, 42);
  BenchmarkGenerator b(5, images, 42);
  BenchmarkGenerator c(5, images, 43);
  bool differs = false;
  QSet<int> picked;
  for (int i = 0; i < 5000; ++i) {
    const SceneAction x = a.next();
    QCOMPARE(toString(b.next()), toString(x));
    // Single steps may well agree between two seeds, for instance the empty ones, so one
    // difference anywhere is enough.
    if (toString(c.next()) != toString(x)) differs = true;
    if (const auto* change = std::get_if<ChangeScene>(&x)) {
      QCOMPARE(change->datasetId, 5);
      QVERIFY(images.contains(change->imageId));
      picked.insert(change->imageId);
    }
  }
  QVERIFY(differs);
  // A generator stuck on one image would still pass the repeat check, so this looks for at least
  // two.
  QVERIFY(picked.size() > 1);
  QCOMPARE(a.seed(), std::uint64_t(42));
}

// Reads twenty rounds of the script: an opened image, a zoom to fit, a body of zooms and moves,
// and ten empty steps. A step too many or too few shifts everything after it and fails the next
// round's first check.
void BenchmarkModelTest::generatorScriptShape() {
  BenchmarkGenerator generator(1, {7}, 2024);
  for (int image = 0; image < 20; ++image) {
    QVERIFY(std::holds_alternative<ChangeScene>(generator.next()));
    QCOMPARE(toString(generator.next()), QStringLiteral("SceneRescale [d: -1, speed: Infinity]"));
    QList<SceneAction> body;
    // The body has no fixed length, so it is read until the first empty step, which this loop uses
    // up.
    for (;;) {
      const SceneAction a = generator.next();
      if (std::holds_alternative<EmptyAction>(a)) break;
      body << a;
    }
    QVERIFY(body.size() >= 5);
    for (const SceneAction& a : body) {
      if (const auto* r = std::get_if<SceneRescale>(&a)) {
        QVERIFY(std::abs(r->d) == 1);
        // Holds for the steps as they come out of the generator, after smoothing. The infinite
        // speed of the fit was taken off above and never reaches this check.
        QVERIFY(r->speed > 0 && r->speed <= 1);
      } else if (const auto* m = std::get_if<SceneMove>(&a)) {
        // 0.02 is a length that smoothing leaves whole; the tiny margin allows for floating-point
        // rounding.
        QVERIFY(std::abs(m->x) <= 0.02 + 1e-12 && std::abs(m->y) <= 0.02 + 1e-12);
        QVERIFY(m->x != 0 && m->y != 0);
      } else {
        QFAIL(qPrintable("unexpected " + toString(a)));
      }
    }
    // Ten empty steps in all, the first one taken above.
    for (int i = 1; i < BenchmarkGenerator::kEmptyTail; ++i)
      QVERIFY(std::holds_alternative<EmptyAction>(generator.next()));
  }
  // Nothing to pick from: nothing but empty steps.
  BenchmarkGenerator none(1, {}, 1);
  // An empty list is legal: the generator neither fails nor ends, and callers can ask hasImages()
  // first.
  QVERIFY(!none.hasImages());
  for (int i = 0; i < 5; ++i) QVERIFY(std::holds_alternative<EmptyAction>(none.next()));
}

void BenchmarkModelTest::warmUpAndSkippedSamples_data() {
  QTest::addColumn<QList<double>>("samples");
  QTest::addColumn<bool>("warm");
  QTest::addColumn<double>("min");
  QTest::addColumn<double>("mean");
  QTest::addColumn<double>("max");
  QTest::addColumn<double>("last");

  // The warm-up values run from 1,000 to 29,000, far above the later ones, so a single one counted
  // by mistake would show in the maximum and the mean.
  QList<double> ramp;
  for (int i = 1; i <= 29; ++i) ramp << 1000.0 * i;
  QTest::newRow("29 samples: nothing yet") << ramp << false << 0.0 << 0.0 << 0.0 << 0.0;
  QTest::newRow("the 30th is the first counted")
      << (QList<double>(ramp) << 10.0) << true << 10.0 << 10.0 << 10.0 << 10.0;
  // The mean is (10 + 30 + 20) / 3 = 20, and the last value is 20 by order, not by size.
  QTest::newRow("then min, mean, max, last")
      << (QList<double>(ramp) << 10.0 << 30.0 << 20.0) << true << 10.0 << 20.0 << 30.0 << 20.0;
  QList<double> poisoned = ramp;
  // The list now has 31 entries but still 29 finite ones, so the 10 added below is the 30th that
  // counts.
  poisoned.insert(3, kNaN);
  poisoned.insert(10, kInf);
  // After the warm-up only 10 and 30 count, which gives the mean 20. The bad values between them
  // must not become the minimum, maximum or last value.
  QTest::newRow("non-finite samples neither count nor warm up")
      << (QList<double>(poisoned) << 10.0 << kInf << kNaN << -kInf << 30.0) << true << 10.0 << 20.0
      << 30.0 << 30.0;
}

void BenchmarkModelTest::warmUpAndSkippedSamples() {
  QFETCH(QList<double>, samples);
  QFETCH(bool, warm);
  Samples evaluator;
  for (double s : samples) evaluator.add(s);
  QCOMPARE(evaluator.warmedUp(), warm);
  const AccumulatedMetric m = evaluator.metrics();
  QCOMPARE(m.name, QStringLiteral("X"));
  if (!warm) {
    // Before the warm-up the figures are empty and not zero, so a missing value cannot be mistaken
    // for a measured one.
    QVERIFY(!m.min && !m.max && !m.last && !m.mean);
    QCOMPARE(m.toFixedString(), QStringLiteral("X: - [- : - : -]"));
    QCOMPARE(evaluator.summary().n, 0);
    // The row's remaining numbers are only fillers here.
    return;
  }
  QFETCH(double, min);
  QFETCH(double, mean);
  QFETCH(double, max);
  QFETCH(double, last);
  QCOMPARE(*m.min, min);
  QCOMPARE(*m.mean, mean);
  QCOMPARE(*m.max, max);
  QCOMPARE(*m.last, last);
  // Once warmed up, count() leaves out the dropped samples and agrees with the summary.
  QCOMPARE(evaluator.summary().n, evaluator.count());
}

void BenchmarkModelTest::framesPerSecond() {
  FPSBenchmarkCounter fps;
  // Redraws in the same instant: no interval sum, no sample (not an infinite rate).
  for (int i = 0; i < 40; ++i) fps.tick(5.0);
  // Forty redraws would be enough to warm up if they gave samples, so this shows that none was
  // taken.
  QCOMPARE(fps.count(), 0);
  // Then one redraw every 10 ms: the rate over the window settles at 100 (one sample per redraw,
  // the first 29 dropped).
  double now = 5.0;
  // The time moves on before each call, so the first new redraw comes at 15 ms.
  for (int i = 0; i < 200; ++i) fps.tick(now += 10.0);
  QVERIFY(fps.warmedUp());
  const AccumulatedMetric m = fps.metrics();
  QCOMPARE(m.name, QStringLiteral("FPS"));
  QVERIFY(std::isfinite(*m.max));
  // By now the window holds nothing but 10 ms intervals: 1,000 / 10 is 100 redraws a second.
  QCOMPARE(*m.last, 100.0);
  // The first rates may still include the zero intervals from above, so the extremes are only
  // bounded loosely.
  QVERIFY(*m.min > 0 && *m.max < 1e9);
  QCOMPARE(m.toFixedString(true).left(6), QStringLiteral("FPS: ["));
}

// A step is evaluated when the next step reports its tiles, because only then is it known that no
// more of them will show in time.
void BenchmarkModelTest::loadedShareSkipsStepsWithoutTiles() {
  LoadedPRCBenchmarkCounter prc;
  int tick = 0;
  // 40 steps that asked for 4 tiles and showed 3; one step that asked for nothing in between.
  for (int i = 0; i < 40; ++i, ++tick) {
    prc.tilesRequested(tick, {"a", "b", "c", "d"});
    prc.tilesRequested(tick, {"e"});  // a later report of the same step changes nothing
    for (const char* code : {"a", "b", "c"}) prc.tileShown(tick, code);
    // The next step does ask for "d", so keeping this early report would raise its share from 75
    // to 100.
    prc.tileShown(tick + 1, "d");  // another step's tile
    // Moves on to a step of its own with an empty request. It must give no sample, since a share
    // of no tiles has no value.
    if (i == 35) prc.tilesRequested(++tick, {});
  }
  prc.tilesRequested(tick, {"z"});  // evaluates the last step
  QVERIFY(prc.warmedUp());
  const AccumulatedMetric m = prc.metrics();
  QCOMPARE(m.name, QStringLiteral("Loaded PRC"));
  QCOMPARE(*m.min, 75.0);
  QCOMPARE(*m.max, 75.0);
  QCOMPARE(*m.mean, 75.0);
  // Forty samples less the 29 dropped leave 11; the empty step would have made it 12.
  QCOMPARE(prc.count(), 40 - 29);
}

void BenchmarkModelTest::aggregation_data() {
  QTest::addColumn<QList<AccumulatedMetric>>("metrics");
  QTest::addColumn<AccumulatedMetric>("expected");
  // The values after the name are the minimum, maximum, last and mean.
  const AccumulatedMetric a{"FPS", 10, 30, 25, 20};
  const AccumulatedMetric b{"FPS", 5, 60, 35, 40};
  const AccumulatedMetric warming{"FPS", {}, {}, {}, {}};
  // The minimum is the lowest of all and the maximum the highest. Last and mean are averaged: (25
  // + 35) / 2 and (20 + 40) / 2 both give 30.
  QTest::newRow("two scenes: means 20 and 40 give 30")
      << QList<AccumulatedMetric>{a, b} << AccumulatedMetric{"FPS", 5, 60, 30, 30};
  // Counting the empty scene as zero would halve the averages, so it is left out of them.
  QTest::newRow("a scene still warming up counts for nothing")
      << QList<AccumulatedMetric>{a, warming} << a;
  QTest::newRow("no figures at all") << QList<AccumulatedMetric>{warming, warming} << warming;
  QTest::newRow("different names: no name")
      << QList<AccumulatedMetric>{a, AccumulatedMetric{"Loaded PRC", 50, 50, 50, 50}}
      << AccumulatedMetric{"", 10, 50, 37.5, 35};
}

void BenchmarkModelTest::aggregation() {
  QFETCH(QList<AccumulatedMetric>, metrics);
  QFETCH(AccumulatedMetric, expected);
  QCOMPARE(aggregate(metrics), expected);
}

void BenchmarkModelTest::fixedStrings_data() {
  QTest::addColumn<AccumulatedMetric>("metric");
  QTest::addColumn<bool>("finished");
  QTest::addColumn<QString>("text");
  const AccumulatedMetric m{"FPS", 12.34, 60, 41, 40.25};
  // The current value stands before the bracket, which holds minimum, mean and maximum. Each has
  // one decimal, so 40.25 becomes 40.3.
  QTest::newRow("running") << m << false << "FPS: 41.0 [12.3 : 40.3 : 60.0]";
  QTest::newRow("finished") << m << true << "FPS: [12.3 : 40.3 : 60.0]";
  QTest::newRow("before the warm-up")
      << AccumulatedMetric{"FPS", {}, {}, {}, {}} << false << "FPS: - [- : - : -]";
}

void BenchmarkModelTest::fixedStrings() {
  QFETCH(AccumulatedMetric, metric);
  QFETCH(bool, finished);
  QFETCH(QString, text);
  QCOMPARE(metric.toFixedString(finished), text);
}

// Follows the queue that tells a dynamic run when its step is complete. shown() returns true only
// for the report that settles a step, so the caller can move on exactly once.
void BenchmarkModelTest::pacingQueue() {
  TilesLoadedQueue queue;
  queue.requested(0, {"a", "b"});
  QCOMPARE(queue.pending(0), 2);
  // One of two tiles is still pending, so this report does not settle the step.
  QVERIFY(!queue.shown(0, "a"));
  // The next redraw of the same step asks for both again: the shown one stays settled.
  queue.requested(0, {"a", "b"});
  QCOMPARE(queue.pending(0), 1);
  QVERIFY(!queue.shown(0, "x"));  // not asked for
  QVERIFY(queue.shown(0, "b"));   // settles the step
  QVERIFY(queue.isSettled(0));
  QVERIFY(!queue.shown(0, "b"));  // once only

  // A newer step drops the older ones; late reports of those are ignored.
  queue.requested(1, {"c"});
  queue.requested(2, {"d"});
  // Only the newest step is kept, so a step whose tiles never arrive cannot pile up.
  QCOMPARE(queue.size(), 1);
  QVERIFY(!queue.hasTick(1));
  // A late request must not bring back a dropped step, or the queue would wait for tiles of a view
  // that is gone.
  queue.requested(1, {"e"});
  QVERIFY(!queue.shown(1, "c"));
  QCOMPARE(queue.size(), 1);
  QVERIFY(queue.shown(2, "d"));
  // A tile painted before its step's first request report is already settled then.
  QVERIFY(!queue.shown(3, "f"));
  queue.requested(3, {"f"});
  // No further report would come for that tile, so without the early note the step would stay
  // open.
  QVERIFY(queue.isSettled(3));
}

void BenchmarkModelTest::savedResultsReadBack() {
  BenchmarkResults r;
  // Above 2^53, so the seed would lose its low digits if it were written as a JSON number.
  r.conditions.seed = 0xfedcba9876543210ULL;
  r.conditions.layout = "2_by_2";
  r.conditions.sceneSizes = {QSize(800, 600), QSize(810, 600)};
  r.conditions.quality = "HQ";
  r.conditions.datasetId = 4;
  // The comma and the quotes force the CSV writer to quote the field and double the quotes in it.
  r.conditions.datasetName = "Liver, \"set\" B";
  r.conditions.appVersion = "1.2.3";
  r.conditions.serverVersion = "1.2.0";
  r.conditions.mode = BenchmarkMode::stat(BenchmarkIntensity::medium);
  r.conditions.duration = 5min;
  r.metric = "FPS";
  // The second scene has no samples, to show how missing figures are written.
  r.scenes = {{0, "FPS", SampleSummary::of({10, 20, 30, 40.5}), 1},
              {1, "FPS", SampleSummary::of({}), 0}};
  std::vector<double> first{10, 20, 30, 40.5};
  std::vector<double> second;
  r.aggregate = SampleSummary::pooled({&first, &second});
  // A language with a decimal comma changes nothing in the files.
  QLocale::setDefault(QLocale(QLocale::Russian));

  QTemporaryDir dir;
  const QString jsonPath = dir.filePath("run.json");
  QVERIFY(saveBenchmarkFile(jsonPath, toJson(r)));
  QFile jsonFile(jsonPath);
  QVERIFY(jsonFile.open(QIODevice::ReadOnly));
  QJsonParseError error;
  const QJsonObject json = QJsonDocument::fromJson(jsonFile.readAll(), &error).object();
  QCOMPARE(error.error, QJsonParseError::NoError);
  const QJsonObject conditions = json["conditions"].toObject();
  QCOMPARE(conditions["seed"].toString().toULongLong(), r.conditions.seed);
  QCOMPARE(conditions["mode"].toString(), QStringLiteral("medium"));
  QCOMPARE(conditions["durationMinutes"].toInt(), 5);
  QCOMPARE(conditions["datasetName"].toString(), r.conditions.datasetName);
  QCOMPARE(conditions["sceneSizes"].toArray().at(1).toObject()["width"].toInt(), 810);
  const QJsonArray scenes = json["scenes"].toArray();
  QCOMPARE(scenes.size(), 2);
  // The median of four samples is the average of the middle two: (20 + 30) / 2 = 25.
  QCOMPARE(scenes.at(0).toObject()["median"].toDouble(), 25.0);
  QCOMPARE(scenes.at(0).toObject()["max"].toDouble(), 40.5);
  QCOMPARE(scenes.at(0).toObject()["stalls"].toInt(), 1);
  // Missing figures are null in JSON and an empty cell in CSV, never zero.
  QVERIFY(scenes.at(1).toObject()["mean"].isNull());
  QCOMPARE(json["aggregate"].toObject()["n"].toInt(), 4);
  // The second scene has no last sample, so the pooled one comes from the first.
  QCOMPARE(json["aggregate"].toObject()["last"].toDouble(), 40.5);

  const QString csvPath = dir.filePath("run.csv");
  QVERIFY(saveBenchmarkFile(csvPath, toCsv(r)));
  QFile csvFile(csvPath);
  QVERIFY(csvFile.open(QIODevice::ReadOnly));
  const QString csv = QString::fromUtf8(csvFile.readAll());
  QVERIFY(csv.endsWith("\r\n"));
  const QList<QStringList> rows = parseCsv(csv);
  // A header, one row for each of the two scenes and one for the aggregate.
  QCOMPARE(rows.size(), 4);
  const QStringList header = rows.at(0);
  // A field split at a stray comma would make its row longer than the header.
  for (const QStringList& row : rows) QCOMPARE(row.size(), header.size());
  // Looks the cell up by its column name, so the checks do not depend on the order of the columns.
  const auto cell = [&](int row, const char* column) {
    return rows.at(row).at(header.indexOf(QString::fromLatin1(column)));
  };
  QCOMPARE(cell(1, "scope"), QStringLiteral("scene"));
  QCOMPARE(cell(1, "max"), QStringLiteral("40.5"));
  // 100.5 / 4 is 25.125, written in full and with a decimal point despite the Russian default
  // locale.
  QCOMPARE(cell(1, "mean"), QStringLiteral("25.125"));
  QCOMPARE(cell(1, "scene_size"), QStringLiteral("800x600"));
  QCOMPARE(cell(1, "dataset_name"), r.conditions.datasetName);
  QCOMPARE(cell(2, "mean"), QString());
  QCOMPARE(cell(3, "scope"), QStringLiteral("aggregate"));
  QCOMPARE(cell(3, "n"), QStringLiteral("4"));
  QCOMPARE(cell(3, "seed"), QString::number(r.conditions.seed));
  // The default locale belongs to the whole process, so it is set to C for the tests that follow.
  QLocale::setDefault(QLocale::c());
}

void BenchmarkModelTest::aFailedWriteLeavesNothing() {
  QTemporaryDir dir;
  const QString path = dir.filePath("missing-folder/run.json");
  // The missing folder is not created; the save reports failure and the caller has to show it.
  QVERIFY(!saveBenchmarkFile(path, "{}"));
  QVERIFY(!QFile::exists(path));
}

// Nothing here needs widgets or a display, so a plain core application is enough.
QTEST_GUILESS_MAIN(BenchmarkModelTest)
#include "tst_benchmark_model.moc"
