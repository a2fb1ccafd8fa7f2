// The information connector against the real kestrova-server (its own binary, a temporary
// database, gRPC over mutual TLS on 127.0.0.1).

#include "content_library.h"

#include "core/async/errors.h"
#include "core/data_repo/remote_info_connector.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;
using data_repo_testing::ContentLibrary;
using data_repo_testing::kCode;
using data_repo_testing::ServerHarness;
using kestrova::testing::ContentBuilder;
using testing_support::runTask;
using testing_support::waitUntil;

// Runs RemoteInfoConnector against a live server process and checks its answers, its channel
// set-ups and what it does when the server stalls, stops or dies. One server and one set of
// prepared content serve the whole run, while init() gives each test a new connector, so no test
// inherits channels from another. Tests wait with runTask() for one answer and with collect() for
// a whole stream; the tests about gaps and broken streams listen to the callbacks instead.
// Favourites and added datasets stay on the shared server, so a test that changes them has to undo
// it or run after those that would notice.
Q_DECLARE_METATYPE(records::PreviewSizeLabel)

namespace {

// Short waits, so that no test waits long for a failure.
const RemoteInfoConnector::Limits kShort{1000ms, 3000ms, 3000ms};

// Gives -1 for bytes that don't decode, an empty array included, so a missing picture can be told
// from one of the wrong size.
int longestSide(const QByteArray& picture) {
  const QImage image = QImage::fromData(picture);
  return image.isNull() ? -1 : std::max(image.width(), image.height());
}

// Waits twice: the inner runTask() opens the stream, the outer one drains it into a list. The
// connector is also the context of the collection, so it has to outlive the call. A failure in
// either step is thrown to the test.
template <typename T>
QList<T> collect(RemoteInfoConnector& connector, QCoro::Task<RemoteInfoConnector::Stream<T>> open) {
  return runTask(collectStream(&connector, runTask(std::move(open))));
}

// What a listened stream delivered.
template <typename T>
struct Delivery {
  QList<T> messages;
  QList<std::exception_ptr> errors;
  bool done = false;
  // Stays -1 until an error arrives; 0 means that the error came before any message.
  int messagesBeforeFirstError = -1;

  // The callbacks hold `this`, so a Delivery must stay where it is for as long as the stream can
  // still call them.
  void listen(ServerStream<T>& stream) {
    stream.listen([this](T message) { messages.append(std::move(message)); },
                  [this](std::exception_ptr error) {
                    // Noted for the first error only, since messages may go on arriving after it.
                    if (errors.isEmpty()) messagesBeforeFirstError = int(messages.size());
                    errors.append(error);
                  },
                  [this] { done = true; });
  }
};

// An exception_ptr doesn't show its type, so the error is thrown again and caught as E, which also
// matches types derived from E. The pointer must not be null.
template <typename E>
bool isA(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Writes "frame gone" to its log from its destructor: a local of a coroutine shows when the
// coroutine's frame is destroyed.
struct FrameEnd {
  // Shared with the test, so the log can still be read after the coroutine has ended.
  std::shared_ptr<QStringList> log;
  ~FrameEnd() { *log << QStringLiteral("frame gone"); }
};

// A free coroutine (not a lambda): its parameters live in its own frame. Records how the
// collection came back: "collected", "cancelled" or "failed".
QCoro::Task<void> recordCollection(QCoro::Task<QList<::Image>> collecting,
                                   std::shared_ptr<QStringList> log) {
  // Declared outside the try block, so its destructor runs after the handlers and "frame gone"
  // follows the outcome in the log.
  FrameEnd end{log};
  try {
    co_await std::move(collecting);
    *log << QStringLiteral("collected");
  } catch (const CancelledError&) {
    *log << QStringLiteral("cancelled");
  } catch (...) {
    *log << QStringLiteral("failed");
  }
}

// Holds a process stopped (SIGSTOP) while it lives. Stopped means every thread stopped: until one
// of them takes the signal, the others go on serving.
class PausedProcess {
 public:
  explicit PausedProcess(qint64 pid) : m_pid(pid_t(pid)) {
    // kill() takes 0 as the caller's own process group and negative numbers as other groups, so
    // such a pid must never reach it. stopped() then stays false.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGSTOP);
    // Linux keeps one folder per thread here, each with a status file that names the thread's
    // state.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_pid));
    // The thread list is read afresh on each try, so a thread started in the meantime is checked
    // too. If the wait runs out, stopped() is false and the test can give up.
    m_stopped = waitUntil([&] {
      for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;  // a thread that ended
        // A stopped thread reads "T (stopped)". One that still shows "S (sleeping)" or "R
        // (running)" fails the whole round, and the wait tries again.
        if (!status.readAll().contains("State:\tT")) return false;
      }
      return true;
    });
  }
  // Also runs when a failed QVERIFY leaves the test early or the wait ran out, so the shared
  // server isn't left stopped for the next test.
  ~PausedProcess() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
  }
  // A copy's destructor would resume the process while the first holder still counts on it being
  // stopped.
  PausedProcess(const PausedProcess&) = delete;
  PausedProcess& operator=(const PausedProcess&) = delete;

  bool stopped() const { return m_stopped; }

 private:
  pid_t m_pid;
  bool m_stopped = false;
};

// Points the channel set-up at an empty asset folder while it lives.
class MissingCertificates {
 public:
  // The old value is saved before it is overwritten. Only set-ups that happen during this object's
  // life are affected; a channel that is already kept goes on working.
  MissingCertificates() : m_saved(qgetenv("KESTROVA_ASSETS_DIR")) {
    qputenv("KESTROVA_ASSETS_DIR", m_empty.path().toLocal8Bit());
  }
  ~MissingCertificates() { qputenv("KESTROVA_ASSETS_DIR", m_saved); }

 private:
  QByteArray m_saved;
  QTemporaryDir m_empty;
};

}  // namespace

class TestInfoConnector : public QObject {
  Q_OBJECT

  ServerHarness server;
  ContentLibrary library;
  std::unique_ptr<RemoteInfoConnector> connector;

  // The third limit is the longest silence allowed between a stream's messages; the gap tests pass
  // their own value for it.
  std::unique_ptr<RemoteInfoConnector> makeConnector(RemoteInfoConnector::Limits limits = kShort) {
    return std::make_unique<RemoteInfoConnector>(library.infoService(server), library.callOptions(),
                                                 limits);
  }

 private Q_SLOTS:
  // The content is created through the running server, so the start comes first. A failure here
  // makes Qt Test skip all the test functions.
  void initTestCase() {
    QVERIFY(server.start());
    library = ContentLibrary::create(server);
    QVERIFY(!library.sid.empty());
  }
  // Starts the server again if an earlier test left it down, as the one that kills it in
  // mid-stream does.
  void init() {
    if (!server.running()) QVERIFY(server.start());
    connector = makeConnector();
  }
  void cleanup() { connector.reset(); }

  void storageOperationsAnswerTheServersMessages() {
    const auto datasets = collect(*connector, connector->getDatasets(false));
    QStringList names;
    for (const auto& d : datasets) names << QString::fromStdString(d.name());
    QCOMPARE(names, QStringList({"Alpha", "Bravo", "Empty"}));
    QCOMPARE(datasets[0].nimages(), 4);

    const ::Dataset alpha = runTask(connector->getDataset(library.alpha));
    QCOMPARE(alpha.id(), library.alpha);
    QCOMPARE(QString::fromStdString(alpha.name()), QStringLiteral("Alpha"));
    QVERIFY(!alpha.access().priveleged());

    // Dataset previews are medium: 256 on the longest side.
    QCOMPARE(longestSide(runTask(connector->getDatasetPreviewSingle(library.alpha))), 256);
    // A dataset without images has an empty picture: empty bytes, no failure.
    QCOMPARE(runTask(connector->getDatasetPreviewSingle(library.empty)), QByteArray());
    const auto previews = collect(*connector, connector->getDatasetPreviewStream());
    QCOMPARE(previews.size(), 3);
    for (const auto& p : previews) {
      // The dataset without images still gets its message, with empty bytes, for which
      // longestSide() gives -1.
      QCOMPARE(longestSide(QByteArray::fromStdString(p.data().data())),
               p.id() == library.empty ? -1 : 256);
    }

    // A wrong code is not a failed call: the answer arrives normally with access() false.
    const ::DatasetAccessResponse refused = runTask(connector->accessDataset("no such code"));
    QVERIFY(!refused.access());
    const ::DatasetAccessResponse opened =
        runTask(connector->accessDataset(QString::fromStdString(kCode)));
    QVERIFY(opened.access());
    QCOMPARE(opened.datasetid(), library.coded);
  }

  void contentOperationsAnswerTheServersMessages() {
    const auto images = collect(*connector, connector->getImages(library.alpha));
    QStringList names;
    for (const auto& i : images) names << QString::fromStdString(i.name());
    // The expected order puts capitals before lower case, so images[0] is Beta, the 3000 by 2000
    // picture.
    QCOMPARE(names, QStringList({"Beta", "Gamma", "alpha", "delta"}));
    QCOMPARE(images[0].width(), 3000);
    QCOMPARE(images[0].height(), 2000);
    QCOMPARE(images[0].magn(), 20.f);

    // Image previews of a batch are small: 128 on the longest side.
    const auto previews = collect(*connector, connector->getImagePreviewStream(library.alpha));
    QCOMPARE(previews.size(), 4);
    QCOMPARE(previews[0].id(), library.image["Beta"]);
    QCOMPARE(longestSide(QByteArray::fromStdString(previews[0].data().data())), 128);

    const ::DatasetStructure structure = runTask(connector->getDatasetStructure(library.alpha));
    QCOMPARE(structure.imgids_size(), 4);
    QCOMPARE(structure.groups_size(), 2);
    QCOMPARE(QString::fromStdString(structure.groups(0).name()), QStringLiteral("G1"));
    // Within the group alpha comes before Beta, unlike in the image list above.
    QCOMPARE(structure.groups(0).imgids(0), library.image["alpha"]);
    QCOMPARE(structure.groups(0).imgids(1), library.image["Beta"]);
  }

  // Beta is 3000 wide, more than the largest label's 2048, so every row needs a picture that was
  // really scaled down.
  void imagePreviewsHaveTheSizeOfTheirLabel_data() {
    QTest::addColumn<records::PreviewSizeLabel>("label");
    QTest::addColumn<int>("longest");
    QTest::newRow("xs") << records::PreviewSizeLabel::xs << 64;
    QTest::newRow("s") << records::PreviewSizeLabel::s << 128;
    QTest::newRow("m") << records::PreviewSizeLabel::m << 256;
    QTest::newRow("l") << records::PreviewSizeLabel::l << 1024;
    QTest::newRow("xl") << records::PreviewSizeLabel::xl << 2048;
  }
  void imagePreviewsHaveTheSizeOfTheirLabel() {
    QFETCH(records::PreviewSizeLabel, label);
    QFETCH(int, longest);
    const QByteArray picture =
        runTask(connector->getImagePreviewSingle(library.image["Beta"], label), 10s);
    QCOMPARE(longestSide(picture), longest);
  }

  void attributeOperationsAnswerTheServersMessages() {
    const ::DatasetAttributes attributes = runTask(connector->getAttributes(library.alpha));
    QCOMPARE(attributes.fields_size(), 2);
    QCOMPARE(QString::fromStdString(attributes.fields(0).name()), QStringLiteral("Patient"));
    QCOMPARE(attributes.tagfamilies_size(), 2);
    QCOMPARE(attributes.tags_size(), 3);
    QCOMPARE(attributes.imagetags_size(), 3);

    const ::ImageFieldsValues beta =
        runTask(connector->getImageFieldsValues(library.image["Beta"]));
    QCOMPARE(beta.imageid(), library.image["Beta"]);
    QCOMPARE(beta.fields_size(), 2);
    QCOMPARE(beta.fields(0).fieldid(), library.patient);
    QCOMPARE(QString::fromStdString(beta.fields(0).value()), QStringLiteral("P1"));

    // One message for each of Alpha's four images.
    const auto all = collect(*connector, connector->getImageFieldsValuesStream(library.alpha));
    QCOMPARE(all.size(), 4);

    QCOMPARE(runTask(connector->getFieldValueCount(library.age)).count(), 2);
  }

  void aRefusedCallReachesTheCaller() {
    // Another dataset's field: the server answers NOT_FOUND.
    try {
      runTask(connector->getFieldValueCount(library.age + 1000));
      QFAIL("no failure");
    } catch (const RpcError& error) {
      // code() is compared as an int, and QCOMPARE wants both sides of one type, hence the cast.
      QCOMPARE(error.code(), int(grpc::StatusCode::NOT_FOUND));
    }
  }

  void favouritesAreSetAndShowInTheFavouriteList() {
    // Relies on no favourite being left by other tests; the removal at the end restores that
    // state.
    QVERIFY(collect(*connector, connector->getDatasets(true)).isEmpty());
    QVERIFY(runTask(connector->addDatasetToFavourites(library.bravo)));
    const auto favourites = collect(*connector, connector->getDatasets(true));
    QCOMPARE(favourites.size(), 1);
    QCOMPARE(favourites[0].id(), library.bravo);
    QVERIFY(favourites[0].favourite());

    QVERIFY(runTask(connector->removeDatasetFromFavourites(library.bravo)));
    QVERIFY(collect(*connector, connector->getDatasets(true)).isEmpty());
  }

  void favouritesAnswerFalseWhenTheServerIsUnreachable() {
    // One set up and connected while the server ran, one set up only afterwards.
    QVERIFY(runTask(connector->addDatasetToFavourites(library.alpha)));
    auto fresh = makeConnector();
    server.stop();
    // The 10s wait is longer than all of kShort's limits together (7s), so the connector's own
    // limits end the call first.
    QCOMPARE(runTask(connector->removeDatasetFromFavourites(library.alpha), 10s), false);
    QCOMPARE(runTask(fresh->addDatasetToFavourites(library.alpha), 10s), false);
    QCOMPARE(runTask(fresh->removeDatasetFromFavourites(library.alpha), 10s), false);
    // The other operations let the failure through.
    QVERIFY_THROWS_EXCEPTION(RpcError, runTask(fresh->getDataset(library.alpha), 10s));
    {
      // Here the set-up itself fails, before any call is made, and that too must come back as
      // false. The block ends before the last connector needs its certificates.
      MissingCertificates missing;
      auto unset = makeConnector();
      QCOMPARE(runTask(unset->addDatasetToFavourites(library.alpha)), false);
    }
    QVERIFY(server.start());
    // Takes back the favourite added at the start, which the failed removals left in place.
    QVERIFY(runTask(makeConnector()->removeDatasetFromFavourites(library.alpha)));
  }

  void aFailedSetUpIsTriedAgainAndASuccessfulOneIsKept() {
    {
      // Works only because init() has just made the connector: with a storage channel already
      // kept, these calls would succeed.
      MissingCertificates missing;
      QVERIFY_THROWS_EXCEPTION(ChannelSetupError, runTask(connector->getDataset(library.alpha)));
      QVERIFY_THROWS_EXCEPTION(ChannelSetupError, runTask(connector->getDatasets(false)));
    }
    // The next operation sets the storage channel up again.
    QCOMPARE(runTask(connector->getDataset(library.alpha)).id(), library.alpha);
    {
      MissingCertificates missing;
      // Kept: the storage channel is not set up again...
      QCOMPARE(runTask(connector->getDataset(library.alpha)).id(), library.alpha);
      QVERIFY(!collect(*connector, connector->getDatasets(false)).isEmpty());
      // ...while each of the other services sets up its own.
      QVERIFY_THROWS_EXCEPTION(ChannelSetupError,
                               runTask(connector->getDatasetStructure(library.alpha)));
      QVERIFY_THROWS_EXCEPTION(ChannelSetupError, runTask(connector->getAttributes(library.alpha)));
    }
    QCOMPARE(runTask(connector->getDatasetStructure(library.alpha)).datasetid(), library.alpha);
  }

  void aGapPutsOneTimeoutIntoTheStreamWhichGoesOn() {
    const auto gap = 800ms;
    auto watched = makeConnector({1000ms, 3000ms, gap});
    // Connected first, so that the pause holds back the answer and not the connection.
    QCOMPARE(runTask(watched->getDatasetStructure(library.alpha)).imgids_size(), 4);
    auto stream = runTask(watched->getImages(library.alpha));

    Delivery<::Image> delivery;
    {
      PausedProcess paused(server.pid());
      QVERIFY(paused.stopped());
      // Listening starts only once every server thread has stopped, so the timeout comes before
      // any message.
      delivery.listen(*stream);
      // Returns at the first error, and the block's end then resumes the server well before
      // another 800ms pass. That is why exactly one error is expected.
      QVERIFY(waitUntil([&] { return !delivery.errors.isEmpty(); }, 3 * gap));
    }
    QVERIFY(waitUntil([&] { return delivery.done; }));
    QCOMPARE(delivery.messagesBeforeFirstError, 0);
    QCOMPARE(delivery.errors.size(), 1);
    QVERIFY(isA<TimeoutError>(delivery.errors[0]));
    // All four images arrive after the timeout, so the error neither ended the stream nor lost a
    // message.
    QCOMPARE(delivery.messages.size(), 4);
  }

  void collectingFailsOnTheFirstGap() {
    auto watched = makeConnector({1000ms, 3000ms, 300ms});
    QCOMPARE(runTask(watched->getDatasetStructure(library.alpha)).imgids_size(), 4);
    auto stream = runTask(watched->getImages(library.alpha));
    // Not in a block of its own: the server stays stopped until the test returns, so the
    // collection can't finish by receiving its images.
    PausedProcess paused(server.pid());
    QVERIFY(paused.stopped());
    QVERIFY_THROWS_EXCEPTION(TimeoutError,
                             runTask(collectStream(watched.get(), std::move(stream)), 3s));
  }

  void aCollectionWhoseContextIsGoneResumesCancelledAndReleasesTheStream() {
    auto context = std::make_unique<QObject>();
    auto log = std::make_shared<QStringList>();
    // A QCoro task starts at once and runs to its first wait; the returned task is dropped and the
    // coroutine goes on by itself.
    recordCollection(collectStream(context.get(), runTask(connector->getImages(library.alpha))),
                     log);
    // No event loop runs between the start of the collection and this line, so the context goes
    // while the collection is still waiting.
    context.reset();
    // The frame that held the stream and what it received ends, a turn later.
    QVERIFY(log->isEmpty());
    QVERIFY(waitUntil([&] { return log->contains("frame gone"); }));
    QCOMPARE(*log, (QStringList{"cancelled", "frame gone"}));
  }

  void aBrokenStreamDeliversTheErrorAndEnds() {
    // Enough previews that the server is still making them when it dies.
    const ContentBuilder content(server);
    // Nothing here removes this dataset, so the test that expects exactly Alpha, Bravo and Empty
    // has to come earlier; Qt Test runs the functions in the order of their declaration.
    const int big = content.dataset("Big");
    content.images(big, ContentBuilder::numbered(
                            300, "img%d",
                            {.seed = 1000, .width = 40000, .height = 30000, .magnification = 20}));
    auto stream = runTask(connector->getImagePreviewStream(big));
    Delivery<::ImagePreview> delivery;
    stream->listen(
        [&](::ImagePreview message) {
          delivery.messages.append(std::move(message));
          // Equal to 1, not at least 1: messages already received may still be delivered, and the
          // server is to be killed once.
          if (delivery.messages.size() == 1) server.kill();
        },
        [&](std::exception_ptr error) { delivery.errors.append(error); },
        [&] { delivery.done = true; });

    QVERIFY(waitUntil([&] { return delivery.done; }, 20s));
    // Fewer than 300 proves that the stream broke off and didn't run to its end.
    QVERIFY(delivery.messages.size() < 300);
    QCOMPARE(delivery.errors.size(), 1);
    QVERIFY(isA<RpcError>(delivery.errors[0]));
    QVERIFY(stream->isClosed());
  }

  void setUpsAtOnceShareTheFirstKeptChannel() {
    // Set-ups done at once share the first channel kept.
    auto a = connector->dsContentStub();
    // Both tasks exist before either is waited for, so the second set-up begins before the first
    // has been collected.
    auto b = connector->dsContentStub();
    const auto first = runTask(std::move(a));
    const auto second = runTask(std::move(b));
    QVERIFY(first);
    QCOMPARE(second, first);
    QCOMPARE(runTask(connector->dsContentStub()), first);
    QVERIFY(runTask(connector->storageStub()) != first);
  }
};

// The tests need an event loop but no display; QImage decodes pictures without a GUI application.
QTEST_GUILESS_MAIN(TestInfoConnector)
#include "tst_info_connector.moc"
