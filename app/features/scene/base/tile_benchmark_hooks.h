#pragma once

#include <QString>
#include <QStringList>

// What a tiled layer tells a running benchmark: the tiles it asked for in a benchmark tick (their
// short text forms), and each tile once its picture has been painted (or has settled as broken or
// empty, so that a benchmark never waits on it). UI thread.
class TileBenchmarkHooks {
 public:
  virtual ~TileBenchmarkHooks() = default;
  virtual void tilesRequested(int tick, const QStringList& codes) = 0;
  virtual void tileShown(int tick, const QString& code) = 0;
};
