/*
 * Renders equal maps as equal text, however their sets were filled.
 */
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

// A selection (image → scenes) as text, scenes sorted: "7: {0,2}; 9: {1}". For readable failures.
inline QString selectionText(const QMap<int, QSet<int>>& map) {
  QStringList entries;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // QSet has no fixed order, so its values need sorting; QMap already iterates by ascending key.
    QList<int> scenes(it->cbegin(), it->cend());
    std::sort(scenes.begin(), scenes.end());
    QStringList s;
    for (int scene : scenes) s << QString::number(scene);
    // An empty set still gets an entry, such as "7: {}".
    entries << QString::number(it.key()) + QStringLiteral(": {") + s.join(u',') + u'}';
  }
  return entries.join(QStringLiteral("; "));
}
