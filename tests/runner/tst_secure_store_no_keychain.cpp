// The secure store where no keychain can be reached: nothing is kept, and never in clear text.

#include "isolated_environment.h"
#include "test_support.h"

#include "secure_store_service.h"

#include "platform/invoke_channel.h"
#include "platform/secure_store.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QDirIterator>

using testing_support::runTask;
using namespace std::chrono_literals;
namespace ch = engine::channels;

namespace {

QString g_root;

void noSessionBus(const QString& root) {
  g_root = root;
  qputenv("DBUS_SESSION_BUS_ADDRESS",
          QFile::encodeName("unix:path=" + root + "/no-such-bus-socket"));
  // As the host names itself: where a clear-text fallback would put its settings.
  QCoreApplication::setOrganizationName("Kestrova");
  QCoreApplication::setApplicationName("kestrova");
}

// Files under `root` whose bytes contain `secret` in UTF-8 or UTF-16 (QSettings may write either).
QStringList filesContaining(const QString& root, const QString& secret) {
  const QByteArray utf8 = secret.toUtf8();
  const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
  QStringList found;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    if (bytes.contains(utf8) || bytes.contains(utf16)) found << file.fileName();
  }
  return found;
}

}  // namespace

class TestSecureStoreNoKeychain : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void keepsNothingAndWritesNoClearText() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::SecureStoreService>());
    platform::SecureStore store(engine);
    const QString secret = "login-token-7f3a9c1e";

    const auto answer =
        runTask(platform::invokeChannel(engine.channel(ch::kSecureStore), ch::secure_store::kWrite,
                                        QVariantMap{{"key", "token"}, {"value", secret}}),
                30s);
    QCOMPARE(answer.errorCode, QString(ch::secure_store::kUnavailable));

    QCOMPARE(runTask(store.write("token", secret), 30s), false);
    QCOMPARE(runTask(store.read("token"), 30s), std::nullopt);
    QCOMPARE(runTask(store.remove("token"), 30s), false);

    QCOMPARE(filesContaining(g_root, secret), QStringList());
  }
};

KESTROVA_ISOLATED_TEST_MAIN_WITH(TestSecureStoreNoKeychain, noSessionBus)
#include "tst_secure_store_no_keychain.moc"
