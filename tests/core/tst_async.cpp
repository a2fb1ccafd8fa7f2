#include "core/async/next_turn.h"
#include "core/async/poster.h"
#include "core/async/with_timeout.h"
#include "test_support.h"

#include <QCoro/QCoroTimer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

// Answers still on their way: work left behind by a wait runs on to its end, and each test waits
// for that before the next, so nothing is still running when the program ends.
int g_running = 0;
struct Running {
  Running() { ++g_running; }
  ~Running() { --g_running; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

QCoro::Task<int> answerAfter(std::chrono::milliseconds delay, int value) {
  Running running;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
  co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay) {
  co_await answerAfter(delay, 0);
  throw RpcError(14, QStringLiteral("unavailable"));
}

QCoro::Task<int> answerNow(int value) {
  co_return value;
}

// Writes "frame gone" to its log from its destructor: a local of a coroutine shows when the
// coroutine's frame is destroyed.
struct FrameEnd {
  std::shared_ptr<QStringList> log;
  ~FrameEnd() { *log << QStringLiteral("frame gone"); }
};

// Work in two steps, like a login that stores its token once the server answered: a wait tied to
// `scope` (standing in for a call), then a second step.
QCoro::Task<int> twoSteps(QObject* scope, std::shared_ptr<QStringList> log) {
  FrameEnd end{log};
  const int answer = co_await withTimeout(scope, answerAfter(150ms, 1), 1h);
  *log << QStringLiteral("second step");
  co_return answer;
}

// Awaits the next turn of `context` and records how it came back.
QCoro::Task<void> awaitTurn(QObject* context, std::shared_ptr<QStringList> log) {
  FrameEnd end{log};
  try {
    co_await nextTurn(context);
    *log << QStringLiteral("next turn");
  } catch (const CancelledError&) {
    *log << QStringLiteral("cancelled");
  }
}

// A holder that waits with a limit. The continuation writes to a member as holders do, which
// would be a use-after-free once the holder is gone.
class Waiter : public QObject {
 public:
  QCoro::Task<void> wait(bool scoped, std::shared_ptr<QStringList> log) {
    FrameEnd end{log};
    try {
      if (scoped) {
        co_await withTimeoutScoped(this, 50ms, [](QObject*) { return answerAfter(150ms, 1); });
      } else {
        co_await withTimeout(this, answerAfter(150ms, 1), 50ms);
      }
      m_outcome = QStringLiteral("answer");
    } catch (const TimeoutError&) {
      m_outcome = QStringLiteral("timeout");
    } catch (const CancelledError&) {
      *log << QStringLiteral("cancelled");
      co_return;
    }
    *log << m_outcome;
  }

 private:
  QString m_outcome;
};

// A holder that ends itself (through `end`) when its wait times out, as a screen closes on a failed
// submission.
class SelfEnding : public QObject {
 public:
  QCoro::Task<void> wait(std::function<void()> end, std::shared_ptr<QStringList> log) {
    FrameEnd frame{log};
    try {
      co_await withTimeout(this, answerAfter(150ms, 1), 20ms);
    } catch (const TimeoutError&) {
      *log << QStringLiteral("timeout");
      end();
    }
  }
};

}  // namespace

class TestAsync : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() {
    QVERIFY(testing_support::waitUntil([] { return g_running == 0; }));
  }

  void withTimeoutPassesValuesAndFailuresThrough() {
    QObject context;
    QCOMPARE(runTask(withTimeout(&context, answerAfter(10ms, 7), 1s)), 7);
    QCOMPARE(runTask(withTimeout(&context, answerNow(3), 1s)), 3);
    QCOMPARE(runTask(withTimeoutScoped(&context, 1s, [](QObject*) { return answerNow(4); })), 4);
    try {
      runTask(withTimeout(&context, failAfter(10ms), 1s));
      QFAIL("no failure");
    } catch (const RpcError& e) {
      QCOMPARE(e.code(), 14);
      QCOMPARE(e.message(), QStringLiteral("unavailable"));
    }
  }

  void theLimitFailsTheWaitAndOnlyAScopeStopsTheWork_data() {
    QTest::addColumn<bool>("scoped");
    QTest::addColumn<QStringList>("work");
    QTest::newRow("plain: the work runs on, its answer dropped")
        << false << QStringList{"second step", "frame gone"};
    QTest::newRow("scoped: the work stops at the limit") << true << QStringList{"frame gone"};
  }
  void theLimitFailsTheWaitAndOnlyAScopeStopsTheWork() {
    QFETCH(bool, scoped);
    QFETCH(QStringList, work);
    QObject context;
    auto log = std::make_shared<QStringList>();
    if (scoped) {
      QVERIFY_THROWS_EXCEPTION(
          TimeoutError, runTask(withTimeoutScoped(
                            &context, 20ms, [&](QObject* scope) { return twoSteps(scope, log); })));
    } else {
      QVERIFY_THROWS_EXCEPTION(TimeoutError,
                               runTask(withTimeout(&context, twoSteps(&context, log), 20ms)));
    }
    QVERIFY(testing_support::waitUntil([&] { return log->contains("frame gone"); }));
    QCOMPARE(*log, work);
  }

  void withTimeoutWorksForVoidTasks() {
    QObject context;
    auto pause = []() -> QCoro::Task<void> { co_await answerAfter(5ms, 0); };
    runTask(withTimeout(&context, pause(), 1s));
    QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(withTimeout(&context, pause(), 0ms)));
  }

  void aHolderGoneBeforeTheLimitIsNotResumedInto_data() {
    QTest::addColumn<bool>("scoped");
    QTest::newRow("withTimeout") << false;
    QTest::newRow("withTimeoutScoped") << true;
  }
  void aHolderGoneBeforeTheLimitIsNotResumedInto() {
    QFETCH(bool, scoped);
    auto log = std::make_shared<QStringList>();
    auto holder = std::make_unique<Waiter>();
    holder->wait(scoped, log);
    holder.reset();
    // Resumed on a later turn, never inside the holder's destructor…
    QVERIFY(log->isEmpty());
    QVERIFY(testing_support::waitUntil([&] { return log->contains("frame gone"); }));
    // …with the cancellation: neither the limit nor the answer reaches the continuation.
    QCOMPARE(*log, (QStringList{"cancelled", "frame gone"}));
  }

  void aHolderMayEndItselfWhenItsWaitTimesOut() {
    auto log = std::make_shared<QStringList>();
    auto holder = std::make_unique<SelfEnding>();
    holder->wait([&] { holder.reset(); }, log);
    QVERIFY(testing_support::waitUntil([&] { return log->contains("frame gone"); }));
    QCOMPARE(*log, (QStringList{"timeout", "frame gone"}));
    QVERIFY(!holder);
  }

  void nextTurnComesBehindEarlierEventsOrAsTheCancellation_data() {
    QTest::addColumn<bool>("contextGone");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("context lives")
        << false << QStringList{"posted before", "next turn", "frame gone"};
    QTest::newRow("context gone") << true
                                  << QStringList{"posted before", "cancelled", "frame gone"};
  }
  void nextTurnComesBehindEarlierEventsOrAsTheCancellation() {
    QFETCH(bool, contextGone);
    QFETCH(QStringList, log);
    auto seen = std::make_shared<QStringList>();
    auto context = std::make_unique<QObject>();
    QObject other;
    QMetaObject::invokeMethod(
        &other, [seen] { *seen << QStringLiteral("posted before"); }, Qt::QueuedConnection);
    awaitTurn(context.get(), seen);
    if (contextGone) context.reset();
    QVERIFY(seen->isEmpty());
    QVERIFY(testing_support::waitUntil([&] { return seen->contains("frame gone"); }));
    QCOMPARE(*seen, log);
  }

  void posterDeliversOnTheTargetThreadAndDropsAfterTheTargetDies() {
    auto target = std::make_unique<QObject>();
    Poster poster(target.get());
    std::atomic<int> delivered = 0;
    Qt::HANDLE deliveredOn = nullptr;
    std::thread([&] {
      QVERIFY(poster.post([&] {
        deliveredOn = QThread::currentThreadId();
        ++delivered;
      }));
    }).join();
    QVERIFY(testing_support::waitUntil([&] { return delivered == 1; }));
    QCOMPARE(deliveredOn, QThread::currentThreadId());

    // Posted but not yet run when the target dies: discarded. Posted after: refused.
    std::thread([&] { poster.post([&] { ++delivered; }); }).join();
    target.reset();
    std::thread([&] { QVERIFY(!poster.post([&] { ++delivered; })); }).join();
    QTest::qWait(20);
    QCOMPARE(delivered.load(), 1);
    QVERIFY(!poster.alive());
  }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
