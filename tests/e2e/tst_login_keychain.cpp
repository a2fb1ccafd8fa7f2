// Whole-program runs of a login under Xvfb against the real server, with the desktop's keychain as
// a fresh desktop may leave it: a keyring daemon without any keyring (storing the token makes it
// ask, in a prompt of its own, for the password of a new keyring, and nobody answers), or a session
// bus without a Secret Service at all. Either way the main view opens as soon as the server accepts
// the login, and the program quits while the prompt is still open.
//
// The client's ports are fixed, so the test runs in a network namespace of its own: its loopback
// has those ports free whatever else runs on this machine, and nothing beyond it is reachable.

#include "core/themes/color_scheme.h"
#include "core/themes/colors.h"
#include "features/intro/intro_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "e2e_support.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace e2e;

namespace {

const QString kEmail = QStringLiteral("expert@kestrova.test");
const QString kPassword = QStringLiteral("expert123");

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Moves this process (and so everything it starts) into a network namespace whose only interface
// is its own loopback, brought up. Answers why that failed, or nothing. Called before any thread
// starts.
QString enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Without the privilege, a user namespace of its own may still grant it.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      return QStringLiteral("no network namespace: %1")
          .arg(QString::fromLocal8Bit(strerror(errno)));
    }
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      return QStringLiteral("no identity in the user namespace");
    }
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
  loopback.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
  const QString problem = QString::fromLocal8Bit(strerror(errno));
  if (fd >= 0) ::close(fd);
  return up ? QString() : QStringLiteral("the loopback stays down: %1").arg(problem);
}

// A session bus that can start no service: the standard session's rules without its service
// folders. (Plain literals: moc does not read raw strings.)
const char kBusWithoutServices[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Waits until the file at `path` holds `text`.
bool fileShows(const QString& path, const QString& text, int limitMs) {
  return QTest::qWaitFor(
      [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
      },
      limitMs);
}

// kestrova-server on 127.0.0.1 at the client's ports, with one expert account.
class Server {
 public:
  bool start() {
    const QStringList files{QStringLiteral("--database"), m_dir.filePath(QStringLiteral("k.db")),
                            QStringLiteral("--outbox"),   m_dir.filePath(QStringLiteral("outbox")),
                            QStringLiteral("--cert-dir"), env("KESTROVA_DEV_CERTS")};
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("KESTROVA_ROOT_PASSWORD"), QStringLiteral("root-pass1"));
    e.insert(QStringLiteral("KESTROVA_USER_PASSWORD"), kPassword);
    const QStringList init{QStringLiteral("init"), QStringLiteral("--root-email"),
                           QStringLiteral("root@kestrova.test")};
    const QStringList addUser{
        QStringLiteral("add-user"),  QStringLiteral("--email"), kEmail,
        QStringLiteral("--role"),    QStringLiteral("expert"),  QStringLiteral("--name"),
        QStringLiteral("Expert Lee")};
    for (const QStringList& command : {init, addUser}) {
      QProcess step;
      step.setProcessEnvironment(e);
      step.start(env("KESTROVA_SERVER"), command + files);
      if (!step.waitForFinished(60000) || step.exitCode() != 0) {
        qWarning("%s", step.readAllStandardError().constData());
        return false;
      }
    }
    m_log = m_dir.filePath(QStringLiteral("server.log"));
    m_process.setStandardOutputFile(m_log);
    m_process.setStandardErrorFile(m_log, QIODevice::Append);
    endWithTheTest(m_process);
    m_process.start(env("KESTROVA_SERVER"),
                    QStringList{QStringLiteral("serve")} + files +
                        QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("--base-port"), QStringLiteral("9000")});
    return fileShows(m_log, QStringLiteral("kestrova-server: serving on"), 30000);
  }
  ~Server() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished();
  }

 private:
  QTemporaryDir m_dir;
  QString m_log;
  QProcess m_process;
};

// A private D-Bus session with a keychain: the standard session, where a keyring daemon runs
// without any keyring (its prompter can be started on demand), or a bus where nothing can be
// started, so that nobody offers a Secret Service.
class Desktop {
 public:
  bool start(QProcessEnvironment e, bool keyringDaemon, const QString& dir) {
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (keyringDaemon) {
      arguments << QStringLiteral("--session");
    } else {
      const QString config = dir + QStringLiteral("/bus.conf");
      QFile file(config);
      if (!file.open(QIODevice::WriteOnly)) return false;
      file.write(kBusWithoutServices);
      arguments << QStringLiteral("--config-file=") + config;
    }
    m_bus.setProcessEnvironment(e);
    m_bus.setStandardErrorFile(QProcess::nullDevice());
    endWithTheTest(m_bus);
    m_bus.start(QStringLiteral("dbus-daemon"), arguments);
    if (!m_bus.waitForReadyRead(10000)) return false;
    m_address = QString::fromLocal8Bit(m_bus.readLine().trimmed());
    if (!keyringDaemon) return !m_address.isEmpty();

    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_keyring.setProcessEnvironment(e);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    endWithTheTest(m_keyring);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
    // Running once it owns the Secret Service's name.
    return QTest::qWaitFor(
        [&] {
          QProcess ask;
          ask.setProcessEnvironment(e);
          ask.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
          return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("true");
        },
        15000);
  }
  ~Desktop() {
    for (QProcess* p : {&m_keyring, &m_bus}) {
      p->kill();
      p->waitForFinished();
    }
  }
  const QString& address() const { return m_address; }

 private:
  QProcess m_bus;
  QProcess m_keyring;
  QString m_address;
};

double share(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  int hits = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance &&
          std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance) {
        ++hits;
      }
    }
  }
  return area.isEmpty() ? 0.0 : double(hits) / (area.width() * area.height());
}

// Where the login form's e-mail field takes a click: the first white field down the middle of the
// form, right of the intro's illustration. Not found while the form lies greyed (no connection).
bool findEmailField(const QImage& shot, QPoint* field) {
  if (shot.size() != kScreen) return false;
  const int x = kScreen.width() / 2 + IntroView::kWideSize.width() / 2;
  int run = 0;
  for (int y = 0; y < shot.height(); ++y) {
    run = shot.pixel(x, y) == qRgb(255, 255, 255) ? run + 1 : 0;
    if (run == 20) {
      *field = QPoint(x, y - 10);
      return true;
    }
  }
  return false;
}

// The main view: the sidebar along the left edge, the content area beside it. Looked at below the
// top 200 pixels, where the keychain's prompt may stand.
bool showsMainView(const QImage& shot) {
  if (shot.size() != kScreen) return false;
  const ColorScheme scheme = ColorScheme::fromSeed(material_swatches::indigo, false);
  return share(shot, QRect(4, 300, 40, 200), scheme.surfaceContainer, 4) > 0.95 &&
         share(shot, QRect(200, 300, 900, 200), scheme.surface, 4) > 0.9;
}

}  // namespace

class TestLoginKeychain : public QObject {
  Q_OBJECT

 public:
  explicit TestLoginKeychain(QString networkProblem)
      : m_networkProblem(std::move(networkProblem)) {}

 private Q_SLOTS:
  void initTestCase() {
    if (!m_networkProblem.isEmpty()) QSKIP(qPrintable(m_networkProblem));
    for (const char* tool :
         {"Xvfb", "xwininfo", "xdotool", "dbus-daemon", "dbus-send", "gnome-keyring-daemon"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("no %1").arg(QLatin1String(tool))));
      }
    }
    QVERIFY(m_x.start());
    QVERIFY2(m_server.start(), "the server did not start");
  }
  void cleanup() {
    QFile log(m_appLog);
    if (QTest::currentTestFailed() && log.open(QIODevice::ReadOnly)) {
      qInfo("the program's output:\n%s", log.readAll().constData());
    }
  }

  void loginOpensTheMainViewWhateverTheKeychain_data() {
    QTest::addColumn<bool>("keyringDaemon");
    QTest::newRow("keyring daemon without a keyring") << true;
    QTest::newRow("no Secret Service") << false;
  }
  void loginOpensTheMainViewWhateverTheKeychain() {
    QFETCH(bool, keyringDaemon);
    QTemporaryDir home;
    QProcessEnvironment e = m_x.environment(isolatedEnvironment(home));
    {
      // Straight to the main view, without the choice of modes an expert is offered first.
      QSettings stored(
          e.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Kestrova/kestrova.ini"),
          QSettings::IniFormat);
      stored.setValue(QStringLiteral("settings::showAppModeSelectorOnStart"), QStringLiteral("0"));
    }
    Desktop desktop;
    QVERIFY2(desktop.start(e, keyringDaemon, home.path()), "no D-Bus session");
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.address());
    m_appLog = m_logs.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag()));
    RunningApp app(e, m_appLog);
    QVERIFY(app.started());

    QPoint field;
    QVERIFY2(QTest::qWaitFor([&] { return findEmailField(app.shot(), &field); }, 30000),
             "no login form");
    const QString x = QString::number(field.x());
    const QString y = QString::number(field.y());
    QVERIFY(app.input({QStringLiteral("mousemove"), x, y, QStringLiteral("click"), "1"}));
    QVERIFY(app.input({QStringLiteral("type"), kEmail}));
    QVERIFY(app.input({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(app.input({QStringLiteral("type"), kPassword}));
    QElapsedTimer sinceSubmitted;
    sinceSubmitted.start();
    QVERIFY(app.input({QStringLiteral("key"), QStringLiteral("Return")}));
    qint64 grabMs = 0;
    const auto mainViewShown = [&] {
      QElapsedTimer grab;
      grab.start();
      const QImage shot = app.shot();
      grabMs = grab.elapsed();
      return showsMainView(shot);
    };
    QVERIFY2(QTest::qWaitFor(mainViewShown, 20000), "no main view after the login");
    const qint64 ms = sinceSubmitted.elapsed();
    qInfo("main view %lld ms after the login was submitted (its screen grab took %lld ms)", ms,
          grabMs);
    // Generous: the server's answer takes well under a second, but a loaded machine is slow to
    // start the screen grabs that look.
    QVERIFY2(ms < 6000, qPrintable(QStringLiteral("main view after %1 ms").arg(ms)));

    if (keyringDaemon) {
      // The keychain asks for a keyring to keep the token in; nobody answers.
      QVERIFY2(QTest::qWaitFor(
                   [&] { return !app.windowId(QStringLiteral("gcr-prompter")).isEmpty(); }, 15000),
               "the keychain never asked");
    }
    QVERIFY2(app.closeAndWait(15000), "the program did not quit by itself");
  }

 private:
  QString m_networkProblem;
  QTemporaryDir m_logs;
  QString m_appLog;
  XServer m_x;
  Server m_server;
};

int main(int argc, char** argv) {
  QString networkProblem = enterPrivateNetwork();
  QCoreApplication app(argc, argv);
  TestLoginKeychain test(std::move(networkProblem));
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_login_keychain.moc"
