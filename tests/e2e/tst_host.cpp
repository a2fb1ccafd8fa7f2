// Whole-program runs of the host: under Xvfb it opens the window on the waiting screen; without
// its App library it says so and stops.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"

using namespace e2e;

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
    QTemporaryDir home;
    XServer x;
    QVERIFY(x.start());
    RunningApp app(x.environment(isolatedEnvironment(home)));
    QVERIFY(app.started());
    QVERIFY(QTest::qWaitFor([&] { return app.windowListed(); }, 15000));
    QTest::qWait(3000);  // first frames painted, the first probe failed, fades done

    // Two pictures a moment apart. Without a server, the no-connection bar (with its own small
    // indicator) stands along the top; below it, the waiting screen's only moving part is its
    // progress indicator, so there the pictures differ in one small patch and nowhere else.
    const QImage first = app.shot();
    QTest::qWait(350);
    const QImage second = app.shot();
    QVERIFY(!first.isNull() && !second.isNull());
    QCOMPARE(first.size(), kScreen);
    const int belowBar = 60;
    QRect changed;
    for (int y = belowBar; y < first.height(); ++y) {
      for (int x = 0; x < first.width(); ++x) {
        if (first.pixel(x, y) != second.pixel(x, y)) changed |= QRect(x, y, 1, 1);
      }
    }
    QVERIFY2(!changed.isEmpty(), "nothing moves: no progress indicator");
    QVERIFY2(changed.width() <= 64 && changed.height() <= 64,
             qPrintable(QStringLiteral("more than the indicator moves: %1x%2")
                            .arg(changed.width()).arg(changed.height())));
    // A real screen, not an empty window: many colours (text, frame, illustration).
    QSet<QRgb> colours;
    for (int y = 0; y < first.height(); y += 4) {
      for (int x = 0; x < first.width(); x += 4) colours.insert(first.pixel(x, y));
    }
    QVERIFY(colours.size() > 50);
  }
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
