// The stream-to-result mapper on real preview streams of the real kestrova-server, with short
// check periods and time-outs.

#include "content_server.h"

#include "core/data_repo/stream_to_future_mapper.h"

#include <QElapsedTimer>
#include <QFuture>

#include <csignal>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using Mapper = StreamToFutureMapper<::ImagePreview, int, QByteArray>;
using State = StreamToFutureMapperState;

constexpr StreamToFutureMapperTimings kTimings{20ms, 600ms};

// Opens a dataset's preview stream only after the dataset answered: the stream cannot be had while
// the server is away. A free coroutine, so that its arguments live in its own frame.
QCoro::Task<RemoteInfoConnector::Stream<::ImagePreview>> streamOfAnsweringDataset(
    RemoteInfoConnector* connector, int datasetId) {
  co_await connector->getDataset(datasetId);
  co_return co_await connector->getImagePreviewStream(datasetId);
}

// Two results are one shared result when suspending one suspends the other.
bool sameResult(QFuture<QByteArray> a, QFuture<QByteArray> b) {
  a.suspend();
  const bool same = b.isSuspending() || b.isSuspended();
  a.resume();
  return same;
}

}  // namespace

class TestStreamMapper : public QObject {
  Q_OBJECT

  std::unique_ptr<ContentServer> content;
  std::unique_ptr<RemoteInfoConnector> connector;
  QObject context;
  int dataset = 0;
  QList<int> images;
  int done = 0;
  int errors = 0;

  std::unique_ptr<Mapper> mapper(Mapper::StreamFactory factory,
                                 StreamToFutureMapperTimings timings = kTimings) {
    return std::make_unique<Mapper>(
        &context, std::move(factory), [](const ::ImagePreview& p) { return int(p.id()); },
        [](const ::ImagePreview& p) { return QByteArray::fromStdString(p.data().data()); },
        QByteArray(), [this] { ++done; }, [this] { ++errors; }, timings);
  }
  std::unique_ptr<Mapper> previewMapper(int datasetId,
                                        StreamToFutureMapperTimings timings = kTimings) {
    RemoteInfoConnector* c = connector.get();
    return mapper([c, datasetId] { return c->getImagePreviewStream(datasetId); }, timings);
  }

 private Q_SLOTS:
  void init() {
    content = std::make_unique<ContentServer>();
    QVERIFY(content->start());
    images.clear();
    dataset = content->addDataset("Slides", 4, &images);
    connector = content->connector();
    done = errors = 0;
  }
  void cleanup() {
    connector.reset();
    content.reset();
  }

  void oneKeyIsOneResultOfOneStream() {
    auto m = previewMapper(dataset);
    QCOMPARE(m->state(), State::loading);
    const QFuture<QByteArray> first = m->getItem(images[1]);
    const QFuture<QByteArray> second = m->getItem(images[1]);
    QVERIFY(sameResult(first, second));

    QVERIFY(waitUntil([&] { return first.isFinished(); }));
    QVERIFY(isJpeg(first.result()));
    QVERIFY(waitUntil([&] { return m->state() == State::done; }));
    QCOMPARE(done, 1);

    // Done: the other keys come from what was received, without a new stream.
    const QFuture<QByteArray> other = m->getItem(images[3]);
    QVERIFY(waitUntil([&] { return other.isFinished(); }));
    QVERIFY(isJpeg(other.result()));
    QVERIFY(other.result() != first.result());
    QVERIFY(content->callsSettleAt({{kGetPreviews, 1}, {kGetImagePreview, 0}}));
    QCOMPARE(errors, 0);
  }

  void aKeyNeverDeliveredTimesOutAndTheNextKeyReopens() {
    auto m = previewMapper(dataset);
    const int missing = images.last() + 1000;
    QElapsedTimer clock;
    clock.start();
    const QFuture<QByteArray> never = m->getItem(missing);
    QVERIFY(waitUntil([&] { return m->state() == State::done; }));
    QVERIFY(!never.isFinished());

    QVERIFY(waitUntil([&] { return never.isFinished(); }, 3s));
    QVERIFY(clock.elapsed() >= 500);  // about kTimings.timeout, with the timers' slack
    QCOMPARE(never.result(), QByteArray());
    QCOMPARE(m->state(), State::error);
    QCOMPARE(errors, 1);
    QVERIFY(sameResult(never, m->getItem(missing)));  // the empty result stays

    const QFuture<QByteArray> next = m->getItem(images[0]);
    QCOMPARE(m->state(), State::loading);
    QVERIFY(waitUntil([&] { return next.isFinished(); }));
    QVERIFY(isJpeg(next.result()));
    QVERIFY(content->callsSettleAt({{kGetPreviews, 2}}));
  }

  void aStreamThatCannotBeHadIsOpenedAgainForTheNextKey() {
    content->server.stop();
    RemoteInfoConnector* c = connector.get();
    const int id = dataset;
    auto m = mapper([c, id] { return streamOfAnsweringDataset(c, id); });
    QVERIFY(waitUntil([&] { return m->state() == State::error; }));
    QCOMPARE(errors, 1);
    QCOMPARE(done, 0);

    QVERIFY(content->server.start());
    // The channel's reconnect back-off may refuse the first calls after the restart.
    QVERIFY(waitUntil(
        [&] {
          try {
            runTask(c->getDataset(id), 3s);
            return true;
          } catch (const std::exception&) {
            return false;
          }
        },
        10s));
    const QFuture<QByteArray> picture = m->getItem(images[2]);
    QCOMPARE(m->state(), State::loading);
    QVERIFY(waitUntil([&] { return picture.isFinished(); }));
    QVERIFY(isJpeg(picture.result()));
    QVERIFY(waitUntil([&] { return m->state() == State::done; }));
    QCOMPARE(errors, 1);
  }

  void aBrokenStreamKeepsWhatItDelivered() {
    // Many big slides: the stream is still running when the server dies.
    QList<int> many;
    const int big = content->addDataset("Big slides", 1000, &many, true, 200'000);
    auto m = previewMapper(big, {50ms, 1000ms});
    QList<QFuture<QByteArray>> pictures;
    for (int id : many) pictures.append(m->getItem(id));

    QVERIFY(waitUntil([&] { return pictures.first().isFinished(); }, 10s));
    QVERIFY2(!pictures.last().isFinished(), "the stream ended before the server was killed");
    content->server.kill();

    QVERIFY(waitUntil([&] { return allFinished(pictures); }, 5s));
    int delivered = 0;
    while (delivered < pictures.size() && !pictures[delivered].result().isEmpty()) ++delivered;
    QVERIFY(delivered >= 1);
    QVERIFY(delivered < pictures.size());
    for (int i = 0; i < pictures.size(); ++i) {
      const QByteArray bytes = pictures[i].result();
      QVERIFY2(i < delivered ? isJpeg(bytes) : bytes.isEmpty(), qPrintable(QString::number(i)));
    }
    QCOMPARE(done, 1);  // the broken call ended the stream
    QCOMPARE(m->state(), State::error);
    QCOMPARE(errors, pictures.size() - delivered);
  }

  void destroyingTheMapperFinishesWhatIsWaiting() {
    auto m = previewMapper(dataset);
    const QFuture<QByteArray> waiting = m->getItem(images.last() + 1000);
    m.reset();
    QVERIFY(waiting.isFinished());
    QCOMPARE(waiting.result(), QByteArray());
    // Nothing reaches the dead mapper when the stream's answer arrives.
    QTest::qWait(300);
    QCOMPARE(errors, 0);
  }
};

QTEST_MAIN(TestStreamMapper)
#include "tst_stream_mapper.moc"
