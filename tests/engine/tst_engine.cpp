/*
 * Runs an engine::Engine inside the test process and checks plugin registration, calls over its
 * named channels, and notifications coming back. NamedPlugin logs its registration and answers a
 * call with the method's own name, while waitFor turns the future of an invoke into a plain
 * result. Each test builds its own engine, so no handler carries over to the next.
 */
#include <engine/engine.h>

#include <QFutureWatcher>
#include <QTest>

#include <thread>

using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResult;

namespace {

class NamedPlugin final : public engine::Plugin {
 public:
  explicit NamedPlugin(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
  QString name() const override { return m_name; }
  void registerWith(engine::PluginRegistrar& registrar) override {
    *m_log << registrar.pluginName();
    registrar.channel(m_name).setHandler([](const MethodCall& call, MethodChannel::Reply reply) {
      reply(MethodResult::success(call.method));
    });
  }

 private:
  QString m_name;
  QStringList* m_log;
};

MethodResult waitFor(QFuture<MethodResult> future) {
  // Runs the event loop for up to 2000 ms; a future still open then becomes an Error result, so
  // result() below cannot block the run.
  if (!QTest::qWaitFor([&] { return future.isFinished(); }, 2000)) return MethodResult::error("hung");
  return future.result();
}

}  // namespace

class TestEngine : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void registersInOrderAndRefusesTakenNames() {
    engine::Engine e;
    QStringList log;
    QVERIFY(e.registerPlugin(std::make_unique<NamedPlugin>("b", &log)));
    QVERIFY(e.registerPlugin(std::make_unique<NamedPlugin>("a", &log)));
    // The second "b" must be refused before registerWith runs, or the log below would hold a third
    // entry.
    QVERIFY(!e.registerPlugin(std::make_unique<NamedPlugin>("b", &log)));
    QCOMPARE(e.pluginNames(), QStringList({"b", "a"}));
    QCOMPARE(log, QStringList({"b", "a"}));
    QCOMPARE(waitFor(e.channel("a").invoke("ping")).value.toString(), QString("ping"));
  }

  void answersNotImplementedWithoutAPlugin() {
    engine::Engine e;
    const auto result = waitFor(e.channel("nobody").invoke("x"));
    QCOMPARE(result.kind, MethodResult::Kind::NotImplemented);
  }

  void acceptsALateReplyFromAnotherThreadAndKeepsTheFirstOfTwo() {
    engine::Engine e;
    MethodChannel::Reply kept;
    // The copy outlives the handler, which returns without answering, so the future stays open.
    e.channel("late").setHandler([&](const MethodCall&, MethodChannel::Reply reply) { kept = reply; });
    auto future = e.channel("late").invoke("x");
    QVERIFY(!future.isFinished());
    // The join ends before the check, so the 1 shows that the second reply was dropped and not
    // just late.
    std::thread([kept] {
      kept(MethodResult::success(1));
      kept(MethodResult::success(2));
    }).join();
    QCOMPARE(waitFor(future).value.toInt(), 1);
  }

  void turnsAThrowingHandlerIntoAnError() {
    engine::Engine e;
    e.channel("bad").setHandler(
        [](const MethodCall&, MethodChannel::Reply) { throw std::runtime_error("broken"); });
    const auto result = waitFor(e.channel("bad").invoke("x"));
    QCOMPARE(result.kind, MethodResult::Kind::Error);
    QCOMPARE(result.errorMessage, QString("broken"));
  }

  void deliversNotificationsToTheAppSide() {
    engine::Engine e;
    QString got;
    QObject::connect(&e.channel("n"), &MethodChannel::notification,
                     [&](const QString& method, const QVariant& args) { got = method + args.toString(); });
    e.channel("n").notify("changed", "wifi");
    QCOMPARE(got, QString("changedwifi"));
  }
};

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
