/*
 * Maps benchmark modes and run times to their catalogue keys, tick periods and display text. The
 * lists of modes and durations also fix the order of choices, and callers that select by index
 * depend on it.
 */
#include "features/benchmark/benchmark_mode.h"

#include "translations/localization.h"

#include <algorithm>

QString BenchmarkMode::name() const {
  // The type is tested first because a dynamic mode still carries an intensity, light by default,
  // that must not be read as its name.
  if (type == BenchmarkType::dynam) return QStringLiteral("dynamic");
  switch (intensity) {
    case BenchmarkIntensity::light:
      return QStringLiteral("light");
    case BenchmarkIntensity::medium:
      return QStringLiteral("medium");
    case BenchmarkIntensity::hard:
      return QStringLiteral("hard");
  }
  return {};
}

QString BenchmarkMode::toShortString() const {
  return QStringLiteral("benchmark.mode.") + name();
}

std::chrono::milliseconds BenchmarkMode::tickInterval() const {
  using std::chrono::milliseconds;
  // Zero means no fixed period; the intensity is ignored here too.
  if (type == BenchmarkType::dynam) return milliseconds(0);
  switch (intensity) {
    case BenchmarkIntensity::light:
      return milliseconds(125);
    case BenchmarkIntensity::medium:
      return milliseconds(70);
    case BenchmarkIntensity::hard:
      return milliseconds(50);
  }
  return milliseconds(0);
}

QList<BenchmarkMode> benchmarkModes() {
  return {BenchmarkMode::dynamic(), BenchmarkMode::stat(BenchmarkIntensity::light),
          BenchmarkMode::stat(BenchmarkIntensity::medium),
          BenchmarkMode::stat(BenchmarkIntensity::hard)};
}

QList<std::chrono::minutes> BenchmarkDurations::offered() {
  using std::chrono::minutes;
  return {minutes(1),  minutes(2),   minutes(5),   minutes(10), minutes(30),
          minutes(60), minutes(120), minutes(300), minutes(600)};
}

QString BenchmarkDurations::label(const Localization& localization, std::chrono::minutes duration) {
  // The count goes along so that the catalogue can choose the plural form.
  return localization.plural(QStringLiteral("benchmark.timeout_minute"), duration.count());
}

QString timeLeftText(std::chrono::microseconds left) {
  // A negative remainder shows as zero, and 1,999,999 microseconds count as 1 second.
  const qint64 total = std::max<qint64>(0, left.count() / 1'000'000);
  const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  // 5405 seconds split into 1, 90 % 60 = 30 and 5, giving "01:30:05". Hours are not wrapped at 24,
  // and two digits are a minimum width.
  return two(total / 3600) + QLatin1Char(':') + two(total / 60 % 60) + QLatin1Char(':') +
         two(total % 60);
}
