#pragma once

#include <QList>
#include <QString>

#include <chrono>

class Localization;

enum class BenchmarkType { dynam, stat };
enum class BenchmarkIntensity { light, medium, hard };

// How a benchmark paces its steps: dynamic (the next step once the view is drawn, measuring frames
// per second) or static at a fixed rate by intensity (measuring the share of tiles shown in time).
struct BenchmarkMode {
  BenchmarkType type = BenchmarkType::dynam;
  BenchmarkIntensity intensity = BenchmarkIntensity::light;  // static modes only

  static BenchmarkMode dynamic() { return {}; }
  static BenchmarkMode stat(BenchmarkIntensity intensity) {
    return {BenchmarkType::stat, intensity};
  }

  bool isDynamic() const { return type == BenchmarkType::dynam; }
  // "dynamic", "light", "medium" or "hard": the last part of its catalogue key, and its name in
  // saved results.
  QString name() const;
  // The catalogue key of its label ("benchmark.mode.dynamic", …).
  QString toShortString() const;
  // The static ticker's period (125, 70 or 50 ms); zero for the dynamic mode.
  std::chrono::milliseconds tickInterval() const;

  // The intensity counts only for the static type.
  bool operator==(const BenchmarkMode& other) const {
    return type == other.type && (type == BenchmarkType::dynam || intensity == other.intensity);
  }
};

// The modes offered, in menu order: dynamic; static light, medium, hard.
QList<BenchmarkMode> benchmarkModes();

// The run times offered, in minutes; one minute by default.
struct BenchmarkDurations {
  static QList<std::chrono::minutes> offered();
  static constexpr std::chrono::minutes kDefault{1};
  // "1 minute", "5 minutes", … in the current language.
  static QString label(const Localization& localization, std::chrono::minutes duration);
};

// hh:mm:ss, each part two digits (90 minutes: "01:30:00"); whole seconds, rounded down.
QString timeLeftText(std::chrono::microseconds left);
