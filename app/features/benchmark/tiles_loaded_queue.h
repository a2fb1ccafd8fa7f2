#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The tiles each step asked for and which of them are not shown yet, for the steps that have not
// settled. A step settles once every tile it asked for has been shown (a broken tile counts as
// shown, the layer reports it so); a newer step makes the older ones moot, so only the newest is
// kept and the queue never grows with the run.
class TilesLoadedQueue {
 public:
  // A redraw of `tick` asked for `codes`; tiles already shown in that tick stay settled (the layer
  // reports a tile once per tick). A report of an older tick than the newest is ignored.
  void requested(int tick, const QStringList& codes);
  // A tile was painted in `tick`. Answers true when that settles the tick.
  bool shown(int tick, const QString& code);

  // The tick has requests and none of them is pending.
  bool isSettled(int tick) const;
  bool hasTick(int tick) const { return m_ticks.contains(tick); }
  int pending(int tick) const;
  // Ticks kept (at most one).
  int size() const { return int(m_ticks.size()); }
  void clear() { m_ticks.clear(); }

 private:
  struct Tick {
    QSet<QString> pending;
    QSet<QString> shown;
  };
  void dropBefore(int tick);
  QMap<int, Tick> m_ticks;
};
