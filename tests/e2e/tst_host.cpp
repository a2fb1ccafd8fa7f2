// Whole-program runs of the host: under Xvfb it opens the window on the waiting screen; without
// its App library it says so and stops.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

// An isolated home, so the run reads and writes nothing of the machine's user.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir& dir) {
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

// Fraction of the pixels in `area` within `tolerance` of `colour` on every channel.
double share(const QImage& image, const QRect& area, QColor colour, int tolerance) {
  int hits = 0;
  int total = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      ++total;
      if (std::abs(c.red() - colour.red()) <= tolerance &&
          std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance) {
        ++hits;
      }
    }
  }
  return total ? double(hits) / total : 0.0;
}

}  // namespace

class TestHost : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theHostDoesNotLinkTheAppLibrary() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {env("KESTROVA_BIN")});
    QVERIFY(ldd.waitForFinished());
    const QString out = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY(out.contains(QStringLiteral("libkestrova_engine")));
    QVERIFY(!out.contains(QStringLiteral("libkestrova_app")));
  }

  void withoutItsAppLibraryTheHostSaysSoAndFails() {
    QTemporaryDir dir;
    const QString bin = QFileInfo(env("KESTROVA_BIN")).absolutePath();
    for (const QString name : {QStringLiteral("kestrova"), QStringLiteral("libkestrova_engine.so")}) {
      QVERIFY(QFile::copy(QDir(bin).filePath(name), dir.filePath(name)));
    }
    QProcess host;
    auto e = isolatedEnvironment(dir);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(e);
    host.start(dir.filePath(QStringLiteral("kestrova")));
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY(host.exitCode() != 0);
    const QStringList lines =
        QString::fromLocal8Bit(host.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("kestrova: cannot load the app library")),
             qPrintable(lines.first()));
  }

  void underXTheWindowShowsTheWaitingScreen() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) QSKIP("no Xvfb");
    QTemporaryDir dir;
    // Xvfb picks a free display and writes its number to the given descriptor (1: stdout).
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                        QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    QVERIFY(xvfb.waitForReadyRead(10000));
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());

    auto e = isolatedEnvironment(dir);
    e.insert(QStringLiteral("DISPLAY"), display);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess app;
    app.setProcessEnvironment(e);
    app.start(env("KESTROVA_BIN"));
    QVERIFY(app.waitForStarted());

    // The window is up and mapped once xwininfo names it.
    const auto windowListed = [&] {
      QProcess info;
      info.setProcessEnvironment(e);
      info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
      info.waitForFinished();
      return QString::fromLocal8Bit(info.readAllStandardOutput()).contains(QStringLiteral("\"Kestrova\""));
    };
    QVERIFY(QTest::qWaitFor(windowListed, 15000));
    QTest::qWait(1500);  // first frames painted

    const QString shotPath = dir.filePath(QStringLiteral("shot.png"));
    QProcess grab;
    grab.setProcessEnvironment(e);
    grab.start(env("KESTROVA_SCREENGRAB"), {shotPath});
    QVERIFY(grab.waitForFinished(10000));
    QCOMPARE(grab.exitCode(), 0);
    app.kill();
    app.waitForFinished();
    xvfb.kill();
    xvfb.waitForFinished();

    const QImage shot(shotPath);
    QVERIFY(!shot.isNull());
    QCOMPARE(shot.size(), QSize(1280, 800));
    // The waiting screen: a light surface, a line of dark text and the progress indicator in the
    // main colour, both near the centre.
    const QRect centre(440, 250, 400, 300);
    QVERIFY(share(shot, shot.rect(), QColor(0xFE, 0xFB, 0xFF), 8) > 0.9);
    QVERIFY(share(shot, centre, QColor(0x3F, 0x51, 0xB5), 40) > 0.002);
    QVERIFY(share(shot, centre, QColor(0x1B, 0x1B, 0x1F), 60) > 0.001);
    // Nothing else drawn far from the centre.
    QCOMPARE(share(shot, QRect(0, 0, 300, 200), QColor(0xFE, 0xFB, 0xFF), 8), 1.0);
  }
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
