#pragma once

// Watching the UI thread from inside a benchmark: a real event loop run until a condition holds,
// and the longest pause of that loop meanwhile.

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the event loop until `done` holds or `limit` passes. A real event loop: the tests' wait
// sleeps between its rounds, which would count as stalls here.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
  return done();
}

// The longest pause of the UI thread's event loop, seen by a timer that asks to run every ms, and
// how many pauses were longer than one 60-Hz frame (each printed when `trace` is set).
class Heartbeat {
 public:
  explicit Heartbeat(const bool* trace = nullptr) : m_trace(trace) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double gap = ms(now - m_last);
      m_longest = std::max(m_longest, gap);
      if (gap > 16.7) {
        ++m_overFrame;
        if (m_trace && *m_trace) {
          std::fprintf(stderr, "  stall %.1f ms from %.1f ms\n", gap, ms(m_last - m_origin));
        }
      }
      m_last = now;
    });
  }
  void start() {
    m_longest = 0;
    m_overFrame = 0;
    m_last = Clock::now();
    m_origin = m_last;
    m_timer.start();
  }
  // Answers the longest pause; the gap up to now counts too.
  double stop() {
    m_longest = std::max(m_longest, ms(Clock::now() - m_last));
    m_timer.stop();
    return m_longest;
  }
  double longest() const { return m_longest; }
  int overFrame() const { return m_overFrame; }

 private:
  const bool* m_trace;
  QTimer m_timer;
  Clock::time_point m_last;
  Clock::time_point m_origin;
  double m_longest = 0;
  int m_overFrame = 0;
};

}  // namespace bench
