/*
 * Keeps a count and a last-failure time per key under one mutex and turns the count into a sleep;
 * a key's count lapses once 15 minutes pass without a new failure.
 */
#include "server/core/failure_tally.h"

#include <algorithm>
#include <thread>

namespace kestrova::server {

namespace {

constexpr auto kFailureMemory = std::chrono::minutes(15);
// Beyond this many keys, stale entries are forgotten so that guessing at many keys cannot grow
// the tally without bound.
constexpr std::size_t kPruneAbove = 100000;

}  // namespace

std::chrono::milliseconds FailureTally::delayFor(int failures) {
  if (failures < 3) return std::chrono::milliseconds(0);
  // Failures 3, 4 and 5 give 200, 400 and 800 ms; from 6 on, 1600 is cut to 1000. Capping the
  // steps also keeps the shift from overflowing.
  const int steps = std::min(failures - 3, 3);
  return std::min(std::chrono::milliseconds(200 << steps), std::chrono::milliseconds(1000));
}

int FailureTally::recent(const std::string& key) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return 0;
  if (std::chrono::steady_clock::now() - it->second.last > kFailureMemory) {
    m_entries.erase(it);
    return 0;
  }
  return it->second.count;
}

void FailureTally::record(const std::string& key) {
  std::lock_guard lock(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  if (m_entries.size() > kPruneAbove) {
    std::erase_if(m_entries, [&](const auto& e) { return now - e.second.last > kFailureMemory; });
  }
  auto& entry = m_entries[key];
  if (now - entry.last > kFailureMemory) entry.count = 0;
  entry.count = std::min(entry.count + 1, 1000);
  entry.last = now;
}

void FailureTally::clear(const std::string& key) {
  std::lock_guard lock(m_mutex);
  m_entries.erase(key);
}

void FailureTally::wait(const std::string& key) {
  // recent() releases the mutex before the sleep, so one delayed key does not hold up the others.
  const auto delay = delayFor(recent(key));
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

}  // namespace kestrova::server
