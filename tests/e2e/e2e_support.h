#pragma once

// Running the real program under a private X server, with a home of its own, and looking at it.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <csignal>

namespace e2e {

inline constexpr QSize kScreen{1280, 800};

inline QString env(const char* name) {
  return qEnvironmentVariable(name);
}

// Makes `process` end with the test, even when the test itself is killed.
inline void endWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// An isolated home under `dir`, so a run reads and writes nothing of the machine's user; runs that
// share `dir` see what the earlier ones stored.
inline QProcessEnvironment isolatedEnvironment(const QTemporaryDir& dir) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QDir().mkpath(path);
    e.insert(QString::fromLatin1(name), path);
  }
  const QString runtime = dir.filePath(QStringLiteral("runtime"));
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  return e;
}

// A private Xvfb on a free display, stopped with this object.
class XServer {
 public:
  bool start() {
    // Xvfb picks a free display and writes its number to the given descriptor (1: stdout).
    m_process.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process.waitForReadyRead(10000)) return false;
    m_display = QStringLiteral(":") + QString::fromLatin1(m_process.readLine().trimmed());
    return true;
  }
  ~XServer() {
    // Asked to end, the server removes its lock and socket, so that the next one started on this
    // machine (another test running beside this one) does not trip over a stale display.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  const QString& display() const { return m_display; }

  // `base` set up to run on this server.
  QProcessEnvironment environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
  }

 private:
  QProcess m_process;
  QString m_display;
};

// `kestrova` (KESTROVA_BIN) running in `e`, killed with this object (or with the test). Its output
// goes to `log` when given.
class RunningApp {
 public:
  explicit RunningApp(const QProcessEnvironment& e, const QString& log = {}) : m_env(e) {
    m_process.setProcessEnvironment(e);
    if (!log.isEmpty()) {
      m_process.setStandardOutputFile(log);
      m_process.setStandardErrorFile(log, QIODevice::Append);
    }
    endWithTheTest(m_process);
    m_process.start(env("KESTROVA_BIN"));
  }
  ~RunningApp() {
    m_process.kill();
    m_process.waitForFinished();
  }

  bool started() { return m_process.waitForStarted(); }

  // The id of the top-level window titled `title`, as xwininfo lists it; empty when there is none.
  QString windowId(const QString& title = QStringLiteral("Kestrova")) const {
    QProcess info;
    info.setProcessEnvironment(m_env);
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    info.waitForFinished();
    const QString quoted = QLatin1Char('"') + title + QStringLiteral("\":");
    for (const QString& line : QString::fromLocal8Bit(info.readAllStandardOutput()).split('\n')) {
      if (line.contains(quoted)) return line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return {};
  }
  // The main window is up and mapped once xwininfo names it.
  bool windowListed() const { return !windowId().isEmpty(); }

  // Mouse and keyboard input as a user gives it, through xdotool (`arguments` as its command line).
  bool input(const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(m_env);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
  }

  // Closes the main window as a window manager's close button does (KESTROVA_XCLOSE) and answers
  // whether the program then ended by itself within `limitMs`, with exit code 0.
  bool closeAndWait(int limitMs) {
    const QString id = windowId();
    if (id.isEmpty()) return false;
    QProcess close;
    close.setProcessEnvironment(m_env);
    close.start(env("KESTROVA_XCLOSE"), {id});
    if (!close.waitForFinished(10000) || close.exitCode() != 0) return false;
    return m_process.waitForFinished(limitMs) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
  }

  // The whole screen, taken by KESTROVA_SCREENGRAB; null when the grab failed.
  QImage shot() const {
    const QString path = QDir::temp().filePath(
        QStringLiteral("kestrova-e2e-%1.png").arg(QCoreApplication::applicationPid()));
    QProcess grab;
    grab.setProcessEnvironment(m_env);
    grab.start(env("KESTROVA_SCREENGRAB"), {path});
    grab.waitForFinished(10000);
    QImage image(path);
    QFile::remove(path);
    return image;
  }

 private:
  QProcessEnvironment m_env;
  QProcess m_process;
};

}  // namespace e2e
