#pragma once

#include <QCoro/QCoroTask>

class QObject;

// Resumes the awaiting coroutine on a later turn of `context`'s event loop, behind every event
// posted before; with CancelledError, a turn later, when `context` is destroyed first (never left
// waiting for good). UI thread (the thread of `context`).
QCoro::Task<void> nextTurn(QObject* context);
