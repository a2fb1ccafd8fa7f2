#pragma once

#include "features/benchmark/benchmark_mode.h"
#include "features/benchmark/performance_evaluator.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>

// Under what a benchmark ran.
struct BenchmarkConditions {
  std::uint64_t seed = 0;
  QString layout;
  QList<QSize> sceneSizes;  // width × height of each scene's view, by scene index
  QString quality;
  int datasetId = 0;
  QString datasetName;
  QString appVersion;
  QString serverVersion;
  BenchmarkMode mode;
  std::chrono::minutes duration{1};
};

// The figures of one scene.
struct BenchmarkSceneResult {
  int scene = 0;
  QString metric;  // "FPS" or "Loaded PRC"
  SampleSummary summary;
  int stalls = 0;  // steps the watchdog had to move on
};

struct BenchmarkResults {
  BenchmarkConditions conditions;
  QList<BenchmarkSceneResult> scenes;
  // All scenes' samples together; `last` is the average of the scenes' lasts.
  SampleSummary aggregate;
  QString metric;
};

// A JSON object: "conditions", "scenes" (one object per scene) and "aggregate"; a figure not known
// is null.
QByteArray toJson(const BenchmarkResults& results);
// RFC 4180: a header line, one line per scene and one "aggregate" line, CRLF line ends, fields
// quoted where needed, a point as the decimal separator whatever the language; a figure not known
// is an empty field. The conditions are repeated on every line, so that files can be appended.
QByteArray toCsv(const BenchmarkResults& results);

// Writes `bytes` to `path` whole or not at all. Answers whether it was written.
bool saveBenchmarkFile(const QString& path, const QByteArray& bytes);
