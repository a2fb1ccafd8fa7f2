/*
 * Keeps the tile bookkeeping of the newest tick. Requests and paint reports both open a new tick,
 * drop the older ones and ignore late reports, so the two may arrive in either order.
 */
#include "features/benchmark/tiles_loaded_queue.h"

void TilesLoadedQueue::dropBefore(int tick) {
  while (!m_ticks.isEmpty() && m_ticks.firstKey() < tick) m_ticks.erase(m_ticks.begin());
}

void TilesLoadedQueue::requested(int tick, const QStringList& codes) {
  if (!m_ticks.isEmpty() && tick < m_ticks.lastKey()) return;
  dropBefore(tick);
  Tick& t = m_ticks[tick];
  for (const QString& code : codes)
    if (!t.shown.contains(code)) t.pending.insert(code);
}

bool TilesLoadedQueue::shown(int tick, const QString& code) {
  if (!m_ticks.isEmpty() && tick < m_ticks.lastKey()) return false;
  dropBefore(tick);
  Tick& t = m_ticks[tick];
  t.shown.insert(code);
  // remove() answers false for a code that is not pending: with a and b pending, a answers false,
  // b true and a repeated b false.
  return t.pending.remove(code) && t.pending.isEmpty();
}

bool TilesLoadedQueue::isSettled(int tick) const {
  const auto it = m_ticks.find(tick);
  return it != m_ticks.end() && it->pending.isEmpty();
}

int TilesLoadedQueue::pending(int tick) const {
  const auto it = m_ticks.find(tick);
  return it == m_ticks.end() ? 0 : int(it->pending.size());
}
