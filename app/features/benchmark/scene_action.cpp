/*
 * Turns a scripted step into one line of text, choosing the format by the alternative the variant
 * holds and passing coordinates and speeds through one number formatter.
 */
#include "features/benchmark/scene_action.h"

#include <QLocale>

#include <cmath>

namespace {

// Infinity and NaN are spelled out here, because QString::number would write them as "inf" and
// "nan". Finite values get the fewest digits that read back to the same double, so 0.25 stays
// "0.25".
QString number(double value) {
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (std::isnan(value)) return QStringLiteral("NaN");
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Merges the lambdas' call operators into one visitor. An alternative added to SceneAction without
// a lambda here fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

QString toString(const SceneAction& action) {
  return std::visit(Overloaded{
                        [](const ChangeScene& a) {
                          return QStringLiteral("ChangeScene [ds: %1, image: %2]")
                              .arg(a.datasetId)
                              .arg(a.imageId);
                        },
                        [](const SceneMove& a) {
                          return QStringLiteral("SceneMove [x: ") + number(a.x) +
                                 QStringLiteral(", y: ") + number(a.y) + QLatin1Char(']');
                        },
                        [](const SceneRescale& a) {
                          return QStringLiteral("SceneRescale [d: ") + QString::number(a.d) +
                                 QStringLiteral(", speed: ") + number(a.speed) + QLatin1Char(']');
                        },
                        [](const EmptyAction&) { return QStringLiteral("EmptyAction"); },
                    },
                    action);
}
