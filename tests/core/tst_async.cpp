#include "core/async/poster.h"
#include "core/async/with_timeout.h"
#include "test_support.h"

#include <QCoro/QCoroTimer>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

QCoro::Task<int> answerAfter(std::chrono::milliseconds delay, int value) {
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

QCoro::Task<int> answerNow(int value) { co_return value; }

}  // namespace

class TestAsync : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void withTimeoutPassesValuesAndFailuresThrough() {
    QCOMPARE(runTask(withTimeout(answerAfter(10ms, 7), 1s)), 7);
    QCOMPARE(runTask(withTimeout(answerNow(3), 1s)), 3);
    try {
      runTask(withTimeout(failAfter(10ms), 1s));
      QFAIL("no failure");
    } catch (const RpcError& e) {
      QCOMPARE(e.code(), 14);
      QCOMPARE(e.message(), QStringLiteral("unavailable"));
    }
  }

  void withTimeoutFailsWhenTheLimitPassesAndDropsTheLateAnswer() {
    bool lateFinished = false;
    auto slow = [&]() -> QCoro::Task<int> {
      const int v = co_await answerAfter(150ms, 1);
      lateFinished = true;
      co_return v;
    };
    QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(withTimeout(slow(), 20ms)));
    // The work itself runs on and ends without resuming anybody a second time.
    QVERIFY(testing_support::waitUntil([&] { return lateFinished; }));
  }

  void withTimeoutWorksForVoidTasks() {
    auto pause = []() -> QCoro::Task<void> { co_await answerAfter(5ms, 0); };
    runTask(withTimeout(pause(), 1s));
    QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(withTimeout(pause(), 0ms)));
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
