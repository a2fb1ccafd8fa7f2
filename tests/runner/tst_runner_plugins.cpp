// The host's native plug-ins, driven through their channels by App's wrappers.

#include "isolated_environment.h"
#include "test_support.h"

#include "app_directories_plugin.h"
#include "clipboard_service.h"
#include "connectivity_plugin.h"
#include "device_info_plugin.h"
#include "generated_plugin_registrant.h"
#include "mouse_cursor_plugin.h"
#include "network_info_plugin.h"
#include "package_info_plugin.h"
#include "url_launcher_plugin.h"
#include "window_size_plugin.h"

#include "core/async/errors.h"
#include "platform/app_directories.h"
#include "platform/clipboard.h"
#include "platform/connectivity.h"
#include "platform/device_information.h"
#include "platform/invoke_channel.h"
#include "platform/mouse_cursor.h"
#include "platform/network_info.h"
#include "platform/package_info.h"
#include "platform/url_launcher.h"
#include "platform/window_control.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QClipboard>
#include <QDir>
#include <QHostAddress>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

using testing_support::runTask;
using Link = plugins::ConnectivityPlugin::Link;
namespace ch = engine::channels;

// Checks what the plug-ins answer and what they do to the desktop around them. A typical test
// builds its own engine, registers one plug-in and sends a request through a platform wrapper,
// with runTask running the coroutine until the reply is in. Some plug-ins accept a function as
// their source or outlet, so the test itself decides the links, the machine id and what opening an
// address does. Tests that use the real machine check only properties that hold on any machine.
Q_DECLARE_METATYPE(QList<Link>)
Q_DECLARE_METATYPE(platform::SystemCursor)
Q_DECLARE_METATYPE(Qt::CursorShape)

namespace {

// The code of the PlatformError that `task` ends with; empty when it ends normally.
template <typename T>
QString failureCode(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const PlatformError& e) {
    return e.code();
  }
  return {};
}

// Skips the wrappers and returns the raw MethodResult. Tests use it to read an errorCode directly,
// or to send an argument a wrapper's typed interface does not accept, such as the cursor kind
// "sparkles".
engine::MethodResult call(engine::Engine& engine, const char* channel, const char* method,
                          const QVariant& arguments = {}) {
  return runTask(platform::invokeChannel(engine.channel(QString::fromLatin1(channel)),
                                         QString::fromLatin1(method), arguments));
}

// The defaults describe a live wired interface, so a row names only what differs:
// link(I::Ethernet, false, true, false) is up but not running.
Link link(QNetworkInterface::InterfaceType type, bool wireless = false, bool up = true,
          bool running = true, bool loopback = false) {
  // Link is filled by position and takes its flags in another order than this function's
  // parameters; since four of the five are bool, a swap among them would compile unnoticed.
  return Link{up, running, loopback, type, wireless};
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() { qputenv(m_name, m_old); }

 private:
  const char* m_name;
  QByteArray m_old;
};

}  // namespace

// The slots share no members, so no engine or plug-in carries over from one test to the next. The
// environment and the clipboard, however, belong to the whole process.
class TestRunnerPlugins : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void registersPluginsInOrderUnderTheirChannelNames() {
    engine::Engine engine;
    RegisterGeneratedPlugins(engine);
    const QStringList nine{ch::kConnectivity,   ch::kWindowSize,  ch::kDeviceInfo,
                           ch::kMouseCursor,    ch::kNetworkInfo, ch::kPackageInfo,
                           ch::kAppDirectories, ch::kPreferences, ch::kUrlLauncher};
    // List comparison is positional, so a changed registration order fails here even when all the
    // names are present.
    QCOMPARE(engine.pluginNames(), nine);

    RegisterEngineServices(engine);
    const QStringList services{ch::kClipboard, ch::kSecureStore};
    QCOMPARE(engine.pluginNames(), nine + services);
    for (const QString& name : engine.pluginNames()) {
      QVERIFY2(engine.channel(name).hasHandler(), qPrintable(name));
    }
  }

  void classifiesLinks_data() {
    QTest::addColumn<QList<Link>>("links");
    QTest::addColumn<QStringList>("kinds");
    using I = QNetworkInterface;
    // Having no usable link is reported as the single entry "none", not as an empty list. The next
    // three rows reach the same answer because a loopback, an interface that is not running and
    // one that is down are all left out.
    QTest::newRow("nothing") << QList<Link>{} << QStringList{"none"};
    QTest::newRow("loopback only")
        << QList<Link>{link(I::Loopback, false, true, true, true)} << QStringList{"none"};
    QTest::newRow("cable unplugged")
        << QList<Link>{link(I::Ethernet, false, true, false)} << QStringList{"none"};
    QTest::newRow("interface down")
        << QList<Link>{link(I::Ethernet, false, false, false)} << QStringList{"none"};
    QTest::newRow("ethernet") << QList<Link>{link(I::Ethernet)} << QStringList{"ethernet"};
    // The wireless flag wins over the reported type, so an Ethernet-typed adapter with the flag
    // set counts as "wifi".
    QTest::newRow("wi-fi reported as ethernet")
        << QList<Link>{link(I::Ethernet, true)} << QStringList{"wifi"};
    QTest::newRow("wi-fi type") << QList<Link>{link(I::Wifi)} << QStringList{"wifi"};
    QTest::newRow("vpn tunnel") << QList<Link>{link(I::Virtual)} << QStringList{"other"};
    // The input runs Ppp, wireless, two wired, loopback. Ppp becomes "other", the two wired links
    // merge into one "ethernet", the loopback adds nothing, and the result follows the order
    // ethernet, wifi, other rather than the input's.
    QTest::newRow("several, each kind once, fixed order")
        << QList<Link>{link(I::Ppp), link(I::Ethernet, true), link(I::Ethernet), link(I::Ethernet),
                       link(I::Loopback, false, true, true, true)}
        << QStringList{"ethernet", "wifi", "other"};
  }
  void classifiesLinks() {
    QFETCH(QList<Link>, links);
    QFETCH(QStringList, kinds);
    QCOMPARE(plugins::ConnectivityPlugin::linkKinds(links), kinds);
  }

  void notifiesOnlyWhenTheLinksChange() {
    // The lambda below refers to this variable, so it is declared before the engine and outlives
    // the plug-in that may still call the lambda.
    QStringList current{"ethernet"};
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::ConnectivityPlugin>(
        [&current] { return current; }, std::chrono::milliseconds(10)));
    platform::Connectivity connectivity(engine);
    QSignalSpy changes(&connectivity, &platform::Connectivity::changed);

    QCOMPARE(runTask(connectivity.check()), QStringList{"ethernet"});
    // 80 ms spans several of the 10 ms intervals given to the plug-in, so one that signalled on
    // every look rather than on a change would be caught.
    QTest::qWait(80);
    QCOMPARE(changes.count(), 0);

    current = {"wifi"};
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toStringList(), QStringList{"wifi"});
    QTest::qWait(80);
    QCOMPARE(changes.count(), 1);

    current = {"none"};
    QTRY_COMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).toStringList(), QStringList{"none"});
  }

  void systemLinksAreReported() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::ConnectivityPlugin>());
    const QStringList kinds = runTask(platform::Connectivity(engine).check());
    QVERIFY(!kinds.isEmpty());
    // The machine's real links are not known here, so only the shape is checked: "none" stands
    // alone or does not appear at all.
    QVERIFY(kinds == QStringList{"none"} || !kinds.contains("none"));
  }

  void minimumWindowSizeHolds_data() {
    QTest::addColumn<QSizeF>("asked");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("whole pixels") << QSizeF(300, 300) << QSize(300, 300);
    // Rounding up keeps the minimum from falling below what was asked: 300.5 becomes 301 and 200.2
    // becomes 201.
    QTest::newRow("fractions round up") << QSizeF(300.5, 200.2) << QSize(301, 201);
  }
  void minimumWindowSizeHolds() {
    QFETCH(QSizeF, asked);
    QFETCH(QSize, minimum);
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    engine::Engine engine(&window);
    engine.registerPlugin(std::make_unique<plugins::WindowSizePlugin>());
    platform::WindowControl control(engine);

    // The next line reads the result without running the event loop first, so the plug-in has to
    // apply the size before this call returns.
    control.setMinWindowSize(asked.width(), asked.height());
    QCOMPARE(window.minimumSize(), minimum);
    window.resize(100, 100);
    QVERIFY(window.width() >= minimum.width() && window.height() >= minimum.height());
    QCOMPARE(runTask(control.windowSize()), QSizeF(window.size()));
  }

  void windowSizeWithoutWindowFails() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::WindowSizePlugin>());
    // The engine has no window here. The query fails by exception, which failureCode turns into a
    // code; the setter goes through call so that its errorCode can be read.
    QCOMPARE(failureCode(platform::WindowControl(engine).windowSize()), QString("no_window"));
    QCOMPARE(call(engine, ch::kWindowSize, ch::window_size::kSetMinWindowSize,
                  QVariantMap{{"width", 10.0}, {"height", 10.0}})
                 .errorCode,
             QString("no_window"));
  }

  void activatesEveryCursorKind_data() {
    QTest::addColumn<platform::SystemCursor>("kind");
    QTest::addColumn<Qt::CursorShape>("shape");
    using C = platform::SystemCursor;
    QTest::newRow("basic") << C::Basic << Qt::ArrowCursor;
    QTest::newRow("click") << C::Click << Qt::PointingHandCursor;
    QTest::newRow("text") << C::Text << Qt::IBeamCursor;
    QTest::newRow("forbidden") << C::Forbidden << Qt::ForbiddenCursor;
    QTest::newRow("grab") << C::Grab << Qt::OpenHandCursor;
    QTest::newRow("grabbing") << C::Grabbing << Qt::ClosedHandCursor;
    QTest::newRow("move") << C::Move << Qt::SizeAllCursor;
    QTest::newRow("up-left/down-right") << C::ResizeUpLeftDownRight << Qt::SizeFDiagCursor;
    QTest::newRow("up-right/down-left") << C::ResizeUpRightDownLeft << Qt::SizeBDiagCursor;
    QTest::newRow("left/right") << C::ResizeLeftRight << Qt::SizeHorCursor;
    QTest::newRow("up/down") << C::ResizeUpDown << Qt::SizeVerCursor;
    QTest::newRow("precise") << C::Precise << Qt::CrossCursor;
    QTest::newRow("none") << C::None << Qt::BlankCursor;
  }
  void activatesEveryCursorKind() {
    QFETCH(platform::SystemCursor, kind);
    QFETCH(Qt::CursorShape, shape);
    QMainWindow window;
    // No row expects the wait cursor, so a plug-in that does nothing fails every row, even
    // "basic", whose arrow is a widget's usual cursor.
    window.setCursor(Qt::WaitCursor);
    engine::Engine engine(&window);
    engine.registerPlugin(std::make_unique<plugins::MouseCursorPlugin>());
    platform::MouseCursor(engine).activate(kind);
    QCOMPARE(window.cursor().shape(), shape);
  }

  void refusesAnUnknownCursorKind() {
    QMainWindow window;
    window.setCursor(Qt::WaitCursor);
    engine::Engine engine(&window);
    engine.registerPlugin(std::make_unique<plugins::MouseCursorPlugin>());
    const auto result = call(engine, ch::kMouseCursor, ch::mouse_cursor::kActivateSystemCursor,
                             QVariantMap{{"kind", "sparkles"}});
    QCOMPARE(result.errorCode, QString("unknown_kind"));
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
  }

  void launchesOnlyWebAndMailLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://localhost/help" << true;
    QTest::newRow("http") << "http://127.0.0.1:8080/" << true;
    // QUrl lowers the case of the scheme when parsing, so this is an https link like the first.
    QTest::newRow("upper-case scheme") << "HTTPS://localhost/" << true;
    QTest::newRow("mailto") << "mailto:lab@localhost" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("other scheme") << "ftp://localhost/x" << false;
    QTest::newRow("custom handler") << "kestrova:open?x=1" << false;
    // An allowed scheme is not enough: a web link also needs a host, and a mail link needs an
    // address. The bare path in the last row has no scheme and is refused too.
    QTest::newRow("web without host") << "http:relative/path" << false;
    QTest::newRow("mail without address") << "mailto:" << false;
    QTest::newRow("no scheme") << "/usr/bin/xterm" << false;
  }
  void launchesOnlyWebAndMailLinks() {
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QList<QUrl> opened;
    engine::Engine engine;
    // Records what would be opened, so no browser starts. It reports success each time, so a false
    // from launch can only come from the plug-in's own check.
    engine.registerPlugin(std::make_unique<plugins::UrlLauncherPlugin>([&opened](const QUrl& u) {
      opened << u;
      return true;
    }));
    platform::UrlLauncher launcher(engine);

    QCOMPARE(runTask(launcher.canLaunch(QUrl(url))), accepted);
    QVERIFY(opened.isEmpty());
    QCOMPARE(runTask(launcher.launch(QUrl(url))), accepted);
    QCOMPARE(opened, accepted ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
  }

  void launchReportsTheDesktopsRefusal() {
    engine::Engine engine;
    engine.registerPlugin(
        std::make_unique<plugins::UrlLauncherPlugin>([](const QUrl&) { return false; }));
    // The link itself is acceptable, so the false comes from the opener, and it arrives as a
    // normal result rather than as a PlatformError.
    QCOMPARE(runTask(platform::UrlLauncher(engine).launch(QUrl("https://localhost/"))), false);
  }

  void deviceInfoCarriesTheMachineId_data() {
    QTest::addColumn<QByteArray>("machineId");
    QTest::addColumn<QVariant>("guid");
    // The trailing newline is stripped from the id. In the last row stripping leaves nothing,
    // which counts as no id, the same as empty input.
    QTest::newRow("machine id") << QByteArray("4c4c4544004b3610\n") << QVariant("4c4c4544004b3610");
    QTest::newRow("no machine id") << QByteArray() << QVariant();
    QTest::newRow("blank machine id") << QByteArray(" \n") << QVariant();
  }
  void deviceInfoCarriesTheMachineId() {
    QFETCH(QByteArray, machineId);
    QFETCH(QVariant, guid);
    engine::Engine engine;
    engine.registerPlugin(
        std::make_unique<plugins::DeviceInfoPlugin>([machineId] { return machineId; }));

    const QVariantMap info = runTask(platform::DeviceInformation(engine).deviceInfo());
    // Null, not an empty text: App tells "no id" from an id.
    QCOMPARE(info.value("systemGUID"), guid);
    const auto systemGuid = platform::DeviceInformation::systemGuid(info);
    QCOMPARE(systemGuid.has_value(), guid.isValid());
    if (systemGuid) QCOMPARE(*systemGuid, guid.toString());
    for (const char* key : {"computerName", "hostName", "kernelVersion", "osRelease", "productName",
                            "cpuArchitecture"}) {
      QVERIFY2(info.contains(key), key);
    }
    QVERIFY(!info.value("cpuArchitecture").toString().isEmpty());
  }

  void packageInfoNamesTheBuild() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::PackageInfoPlugin>());
    const auto info = runTask(platform::PackageInfo(engine).packageInfo());
    QCOMPARE(info.appName, QString("Kestrova"));
    QCOMPARE(info.packageName, QString("kestrova"));
    QCOMPARE(info.version, QString(KESTROVA_TEST_VERSION));
    QVERIFY(!info.buildNumber.isEmpty());
  }

  void appDirectoriesExistUnderTheUsersFolders() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::AppDirectoriesPlugin>());
    platform::AppDirectories directories(engine);
    // The expected roots are read from the environment, so both variables have to be set; an unset
    // one would read as empty and make the expected path just "/kestrova".
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");

    QCOMPARE(runTask(directories.applicationSupport()), data + "/kestrova");
    QCOMPARE(runTask(directories.cache()), cache + "/kestrova");
    for (const QString& path :
         {runTask(directories.applicationSupport()), runTask(directories.cache()),
          runTask(directories.documents()), runTask(directories.temporary())}) {
      QVERIFY2(QDir::isAbsolutePath(path) && QDir(path).exists(), qPrintable(path));
    }
  }

  void appDirectoryThatCannotBeMadeFails() {
    QTemporaryDir root;
    // An ordinary file takes the place of a parent folder. No folder can be created beneath it
    // whatever the user's rights, so the failure also occurs when the test runs as root.
    QFile blocker(root.filePath("plain-file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName() + "/cache"));

    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::AppDirectoriesPlugin>());
    QCOMPARE(failureCode(platform::AppDirectories(engine).cache()), QString("unavailable"));
  }

  void networkAddressesAreRealOrUnknown() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::NetworkInfoPlugin>());
    platform::NetworkInfo network(engine);
    QCOMPARE(runTask(network.wifiName()), std::nullopt);
    // An unknown address passes, as the machine may have none. Text that is not an address parses
    // to a null QHostAddress, whose protocol matches neither family, so it fails.
    const auto checkAddress = [](const std::optional<QString>& text,
                                 QAbstractSocket::NetworkLayerProtocol protocol) {
      if (!text) return true;
      const QHostAddress address(*text);
      return address.protocol() == protocol && !address.isLoopback();
    };
    QVERIFY(checkAddress(runTask(network.wifiIPv4()), QAbstractSocket::IPv4Protocol));
    QVERIFY(checkAddress(runTask(network.wifiIPv6()), QAbstractSocket::IPv6Protocol));
  }

  void clipboardRoundTrip() {
    engine::Engine engine;
    engine.registerPlugin(std::make_unique<plugins::ClipboardService>());
    platform::Clipboard clipboard(engine);

    // Starts from a known state, since the clipboard may hold text from elsewhere. An empty
    // clipboard has to read as no value, not as an empty string.
    QGuiApplication::clipboard()->clear();
    QCOMPARE(runTask(clipboard.text()), std::nullopt);
    clipboard.setText(QString::fromUtf8("Slide 7 — ядро ✓"));
    QCOMPARE(runTask(clipboard.text()), std::optional(QString::fromUtf8("Slide 7 — ядро ✓")));
  }
};

KESTROVA_ISOLATED_TEST_MAIN(TestRunnerPlugins)
#include "tst_runner_plugins.moc"
