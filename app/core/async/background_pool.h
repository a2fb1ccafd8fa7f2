#pragma once

#include <QThread>
#include <QThreadPool>

#include <algorithm>

// A new pool for work the UI waits for but must never do itself (decoding, painting ahead): one
// core is left to the UI thread, and the threads run below its priority. Each kind of work makes
// its own, once, and keeps it for the process, so that one kind never queues behind another.
inline QThreadPool* newBackgroundPool() {
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
  pool->setThreadPriority(QThread::LowPriority);
  pool->setExpiryTimeout(5000);
  return pool;
}
