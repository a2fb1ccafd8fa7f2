/*
 * Turns a finished run into JSON or CSV bytes and writes such bytes to disk. Both formats take the
 * same results: the conditions, one summary per scene and an aggregate. JSON nests them, while CSV
 * repeats the conditions on every row so that each row can be read alone. Missing and non-finite
 * figures are written as gaps in both, never as numbers. The formatters do no file work, so the
 * same bytes can also go elsewhere.
 */
#include "features/benchmark/benchmark_results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>

#include <cmath>

namespace {

// JSON has no NaN or infinity, so those become null just like an absent value. The key stays in
// the object either way.
QJsonValue jsonNumber(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return QJsonValue(QJsonValue::Null);
  return *value;
}

// Used for scenes and for the aggregate, which keeps their statistical keys the same.
QJsonObject jsonSummary(const SampleSummary& s) {
  return {{QStringLiteral("n"), s.n},
          {QStringLiteral("min"), jsonNumber(s.min)},
          {QStringLiteral("mean"), jsonNumber(s.mean)},
          {QStringLiteral("max"), jsonNumber(s.max)},
          {QStringLiteral("last"), jsonNumber(s.last)},
          {QStringLiteral("median"), jsonNumber(s.median)},
          {QStringLiteral("p5"), jsonNumber(s.p5)},
          {QStringLiteral("p95"), jsonNumber(s.p95)}};
}

QString sizeText(const QSize& size) {
  return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString csvNumber(const std::optional<double>& value) {
  // An empty cell stands for a missing or non-finite figure, so a reader can tell it from a
  // measured 0.
  if (!value || !std::isfinite(*value)) return {};
  // QString::number ignores the language: always a point.
  return QString::number(*value, 'g', QLocale::FloatingPointShortest);
}

QString csvField(const QString& text) {
  // Quotes are added only when a separator, a quote or a line break would otherwise split or
  // corrupt the row.
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
    return text;
  }
  QString quoted = text;
  // Inner quotes are doubled before the outer pair goes on, or the outer ones would be doubled as
  // well: a,"b" becomes "a,""b""".
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QByteArray toJson(const BenchmarkResults& results) {
  const BenchmarkConditions& c = results.conditions;
  QJsonArray sizes;
  // An array in scene order, so a scene's number is also the index of its size.
  for (const QSize& size : c.sceneSizes) {
    sizes.append(QJsonObject{{QStringLiteral("width"), size.width()},
                             {QStringLiteral("height"), size.height()}});
  }
  const QJsonObject conditions{// As text: a 64-bit seed does not survive a JSON number.
                               {QStringLiteral("seed"), QString::number(c.seed)},
                               {QStringLiteral("layout"), c.layout},
                               {QStringLiteral("sceneSizes"), sizes},
                               {QStringLiteral("quality"), c.quality},
                               {QStringLiteral("datasetId"), c.datasetId},
                               {QStringLiteral("datasetName"), c.datasetName},
                               {QStringLiteral("appVersion"), c.appVersion},
                               {QStringLiteral("serverVersion"), c.serverVersion},
                               {QStringLiteral("mode"), c.mode.name()},
                               {QStringLiteral("durationMinutes"), qint64(c.duration.count())}};
  QJsonArray scenes;
  for (const BenchmarkSceneResult& scene : results.scenes) {
    // The scene's own keys join the summary's in one flat object. QJsonObject keeps its keys
    // sorted, so the order of insertion does not affect the output.
    QJsonObject o = jsonSummary(scene.summary);
    o.insert(QStringLiteral("scene"), scene.scene);
    o.insert(QStringLiteral("metric"), scene.metric);
    o.insert(QStringLiteral("stalls"), scene.stalls);
    scenes.append(o);
  }
  QJsonObject aggregate = jsonSummary(results.aggregate);
  aggregate.insert(QStringLiteral("metric"), results.metric);
  const QJsonObject root{{QStringLiteral("conditions"), conditions},
                         {QStringLiteral("scenes"), scenes},
                         {QStringLiteral("aggregate"), aggregate}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray toCsv(const BenchmarkResults& results) {
  const BenchmarkConditions& c = results.conditions;
  // These 22 names must match the fields built in `line` one for one and in the same order; a new
  // column has to be added in both places.
  const QStringList header{"scope",       "scene",
                           "metric",      "n",
                           "min",         "mean",
                           "max",         "last",
                           "median",      "p5",
                           "p95",         "stalls",
                           "mode",        "duration_minutes",
                           "seed",        "layout",
                           "scene_size",  "quality",
                           "dataset_id",  "dataset_name",
                           "app_version", "server_version"};
  QStringList lines{header.join(QLatin1Char(','))};
  const auto line = [&](const QString& scope, const QString& scene, const QString& metric,
                        const SampleSummary& s, const QString& stalls, const QString& size) {
    QStringList fields{scope,
                       scene,
                       metric,
                       QString::number(s.n),
                       csvNumber(s.min),
                       csvNumber(s.mean),
                       csvNumber(s.max),
                       csvNumber(s.last),
                       csvNumber(s.median),
                       csvNumber(s.p5),
                       csvNumber(s.p95),
                       stalls,
                       c.mode.name(),
                       QString::number(c.duration.count()),
                       QString::number(c.seed),
                       c.layout,
                       size,
                       c.quality,
                       QString::number(c.datasetId),
                       c.datasetName,
                       c.appVersion,
                       c.serverVersion};
    // Escaping happens per field before joining, since afterwards a comma inside a name could not
    // be told from a separator. Every field goes through it, numbers included.
    for (QString& f : fields) f = csvField(f);
    lines << fields.join(QLatin1Char(','));
  };
  int totalStalls = 0;
  for (const BenchmarkSceneResult& scene : results.scenes) {
    // A scene number past the end of the list leaves the size cell empty and still writes the row.
    const QString size =
        scene.scene < c.sceneSizes.size() ? sizeText(c.sceneSizes.at(scene.scene)) : QString();
    line(QStringLiteral("scene"), QString::number(scene.scene), scene.metric, scene.summary,
         QString::number(scene.stalls), size);
    totalStalls += scene.stalls;
  }
  // The closing row has no scene number or size, but its stalls cell holds the sum over all
  // scenes: 2, 0 and 3 give 5. With no scenes the file is the header and this row.
  line(QStringLiteral("aggregate"), QString(), results.metric, results.aggregate,
       QString::number(totalStalls), QString());
  // Rows end in CR LF, the last one too.
  return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

bool saveBenchmarkFile(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before that
  // leaves an existing file at `path` untouched.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Catches a short write as well as the -1 of an outright error.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  // The data reaches `path` only here, so the result of the commit decides whether saving worked.
  return file.commit();
}
