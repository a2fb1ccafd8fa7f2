// The secure store against a real Secret Service: run inside a private D-Bus session with an
// unlocked keyring (tests/support/with-keyring).

#include "isolated_environment.h"
#include "test_support.h"

#include "secure_store_service.h"

#include "platform/secure_store.h"

#include <engine/engine.h>

using testing_support::runTask;
using namespace std::chrono_literals;

// Stores, reads, replaces and removes secrets through the wrapper and the plug-in. The tests share
// one engine and one store, set up once in initTestCase, so whatever one test leaves in the
// keyring is there for the next; each removes the keys it wrote. If KESTROVA_PRIVATE_KEYRING is
// empty, the setup fails and Qt Test runs none of the tests.
class TestSecureStoreKeyring : public QObject {
  Q_OBJECT

 private:
  engine::Engine m_engine;
  // Built on the engine, so it is declared after it and destroyed first.
  std::unique_ptr<platform::SecureStore> m_store;

 private Q_SLOTS:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("KESTROVA_PRIVATE_KEYRING")) {
      QFAIL("needs a private D-Bus session with a keyring: run through tests/support/with-keyring");
    }
    m_engine.registerPlugin(std::make_unique<plugins::SecureStoreService>());
    m_store = std::make_unique<platform::SecureStore>(m_engine);
  }

  void keepsReplacesAndForgetsASecret() {
    platform::SecureStore& store = *m_store;
    // The keyring must not hold a "token" yet.
    QCOMPARE(runTask(store.read("token"), 15s), std::nullopt);

    QVERIFY(runTask(store.write("token", QString::fromUtf8("s3cr3t-ключ")), 15s));
    QCOMPARE(runTask(store.read("token"), 15s), std::optional(QString::fromUtf8("s3cr3t-ключ")));

    QVERIFY(runTask(store.write("token", "second"), 15s));
    QCOMPARE(runTask(store.read("token"), 15s), std::optional(QString("second")));

    QVERIFY(runTask(store.remove("token"), 15s));
    QCOMPARE(runTask(store.read("token"), 15s), std::nullopt);
    // Removing what is not there is not a failure.
    QVERIFY(runTask(store.remove("token"), 15s));
  }

  void keysAreSeparate() {
    platform::SecureStore& store = *m_store;
    QVERIFY(runTask(store.write("a", "1"), 15s));
    QVERIFY(runTask(store.write("b", "2"), 15s));
    QCOMPARE(runTask(store.read("a"), 15s), std::optional(QString("1")));
    // Removing one key must not take the other with it, so "b" is read after "a" is gone.
    QVERIFY(runTask(store.remove("a"), 15s));
    QCOMPARE(runTask(store.read("b"), 15s), std::optional(QString("2")));
    QVERIFY(runTask(store.remove("b"), 15s));
  }
};

KESTROVA_ISOLATED_TEST_MAIN(TestSecureStoreKeyring)
#include "tst_secure_store_keyring.moc"
