// The version check: version numbers and their comparison, the check against a real status
// service on 127.0.0.1 with both kinds of failure, and the update notice.

#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "features/check_version/check_version_bloc.h"
#include "features/check_version/check_version_views.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "connection_event_log.h"
#include "test_grpc_server.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/plugin_channels.h>

#include <grpcpp/support/status.h>

#include <QLabel>
#include <QPushButton>
#include <QTextDocumentFragment>

using namespace std::chrono_literals;
using testing_support::devCertsDir;
using testing_support::fakeChannel;
using testing_support::runTask;
using testing_support::TestGrpcServer;
using testing_support::waitUntil;
namespace ch = engine::channels;

namespace {

// Shorthand for texts known to be well formed; a malformed one throws VersionFormatError out of
// the test.
Version v(const char* text) {
  return Version::fromString(QString::fromLatin1(text));
}

// "loading", "error", "up to date", or the out-of-date state's text.
QString describe(const CheckVersionState& state) {
  // Each alternative of the state needs its own branch, since the lambda has no fallback value to
  // return.
  return std::visit(
      [](const auto& s) -> QString {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, VersionLoading>) return QStringLiteral("loading");
        if constexpr (std::is_same_v<S, VersionLoadingError>) return QStringLiteral("error");
        if constexpr (std::is_same_v<S, VersionUpToDate>) return QStringLiteral("up to date");
        if constexpr (std::is_same_v<S, VersionOutOfDate>) return s.toString();
      },
      state);
}

// The text is copied into the lambda, but the coroutine reads it from there, so the source must
// outlive the task it returned.
CheckVersionBloc::AppVersionSource appVersion(QString text) {
  return [text]() -> QCoro::Task<QString> { co_return text; };
}


// Waits until the check has finished handling its events.
bool settled(CheckVersionBloc& bloc) {
  return waitUntil([&] { return !bloc.isBusy(); });
}

}  // namespace

// The tests go from plain version values, through the bloc with a real server, to the widget. Most
// are driven by rows from a _data function, and each row of the server tests builds its own
// server, bus and bloc, so call counts and logged events start from nothing.
class TestCheckVersion : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // --- versions ---

  void versionTextsAreDecimalPartsSplitAtDots_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("parts");  // empty: not a version
    QTest::newRow("three") << "1.4.2" << QList<int>{1, 4, 2};
    QTest::newRow("two") << "1.4" << QList<int>{1, 4};
    QTest::newRow("four") << "2.10.0.7" << QList<int>{2, 10, 0, 7};
    QTest::newRow("letter") << "1.4.x" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
    QTest::newRow("trailing dot") << "1.4." << QList<int>{};
  }
  void versionTextsAreDecimalPartsSplitAtDots() {
    QFETCH(QString, text);
    QFETCH(QList<int>, parts);
    // An empty list marks a text that must be refused. The return is needed because the comparison
    // below would parse the same text again and throw.
    if (parts.isEmpty()) {
      QVERIFY_THROWS_EXCEPTION(VersionFormatError, Version::fromString(text));
      return;
    }
    QCOMPARE(Version::fromString(text).parts, parts);
  }

  void theTextFormHasAtMostThreeNumbers() {
    // The fourth number is dropped from the text only; parsing keeps it, as the "four" row above
    // shows. A short version is not padded, so 1.4 does not become 1.4.0.
    QCOMPARE(v("2.10.0.7").toString(), QStringLiteral("2.10.0"));
    QCOMPARE(v("1.4").toString(), QStringLiteral("1.4"));
  }

  void isOutOfDateComparesMajorThenMinorThenPatch_data() {
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("latest");
    // Text rather than a bool, because a comparison has a third outcome: it can throw.
    QTest::addColumn<QString>("expected");  // "true", "false", "missing part"
    QTest::newRow("patch behind") << "1.4.2"
                                  << "1.4.3"
                                  << "true";
    QTest::newRow("minor behind") << "1.4.2"
                                  << "1.5.0"
                                  << "true";
    QTest::newRow("major behind") << "1.4.2"
                                  << "2.0.0"
                                  << "true";
    QTest::newRow("same") << "1.4.2"
                          << "1.4.2"
                          << "false";
    // The minor numbers decide, 5 against 4, so the larger patch of the latest version, 9 against
    // 0, does not count.
    QTest::newRow("app newer") << "1.5.0"
                               << "1.4.9"
                               << "false";
    // 2 against 1 settles it at the major number, so the missing patch of 1.4 is not needed and
    // nothing is thrown.
    QTest::newRow("newer major, latest short") << "2.0.0"
                                               << "1.4"
                                               << "false";
    // Major and minor are equal here, so the patch is needed, and 1.4 has none.
    QTest::newRow("latest without patch") << "1.4.2"
                                          << "1.4"
                                          << "missing part";
  }
  void isOutOfDateComparesMajorThenMinorThenPatch() {
    QFETCH(QString, app);
    QFETCH(QString, latest);
    QFETCH(QString, expected);
    const Version a = Version::fromString(app);
    const Version l = Version::fromString(latest);
    if (expected == "missing part") {
      QVERIFY_THROWS_EXCEPTION(VersionPartMissing, Version::isOutOfDate(a, l));
      return;
    }
    QCOMPARE(Version::isOutOfDate(a, l), expected == "true");
  }

  void aCriticalUpdateNeverKeepsGoing_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("text");
    QTest::newRow("patch") << "1.4.3"
                           << "VersionOutOfDate (1.4.2->1.4.3, critical: false, keepGoing: true)";
    QTest::newRow("minor") << "1.5.0"
                           << "VersionOutOfDate (1.4.2->1.5.0, critical: true, keepGoing: false)";
    QTest::newRow("major") << "2.0.0"
                           << "VersionOutOfDate (1.4.2->2.0.0, critical: true, keepGoing: false)";
  }
  void aCriticalUpdateNeverKeepsGoing() {
    QFETCH(QString, latest);
    QFETCH(QString, text);
    // The last argument asks to keep going. Only the patch row gets it: from 1.4.2 to 1.4.3 the
    // update is not critical, while a change of minor or major number is, and then the request is
    // overridden to false.
    const VersionOutOfDate state(v("1.4.2"), Version::fromString(latest), true);
    QCOMPARE(state.toString(), text);
    QCOMPARE(state.withKeepGoing(false).keepGoing(), false);
  }

  // --- the check against a status service ---

  void theCheckComparesWithTheServersLatestVersion_data() {
    // The columns hold the latest version the server reports, the state after the check, the state
    // after the user's wish to continue, and the connection events expected on the bus.
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("afterContinue");
    QTest::addColumn<QStringList>("bus");
    // The only row where continuing changes the state; for critical updates, and where there is no
    // update, the event has no effect.
    QTest::newRow("patch update")
        << "1.4.3"
        << "VersionOutOfDate (1.4.2->1.4.3, critical: false, keepGoing: false)"
        << "VersionOutOfDate (1.4.2->1.4.3, critical: false, keepGoing: true)" << QStringList{};
    QTest::newRow("minor update")
        << "1.5.0"
        << "VersionOutOfDate (1.4.2->1.5.0, critical: true, keepGoing: false)"
        << "VersionOutOfDate (1.4.2->1.5.0, critical: true, keepGoing: false)" << QStringList{};
    QTest::newRow("major update")
        << "2.0.0"
        << "VersionOutOfDate (1.4.2->2.0.0, critical: true, keepGoing: false)"
        << "VersionOutOfDate (1.4.2->2.0.0, critical: true, keepGoing: false)" << QStringList{};
    QTest::newRow("up to date") << "1.4.2"
                                << "up to date"
                                << "up to date" << QStringList{};
    QTest::newRow("app newer") << "1.4.1"
                               << "up to date"
                               << "up to date" << QStringList{};
    // The answer parses as a version but cannot be compared with 1.4.2 for want of a patch number.
    // That ends in the error state and publishes "off", unlike an answer that does not parse at
    // all, which the next test covers.
    QTest::newRow("latest without patch") << "1.4"
                                          << "error"
                                          << "error" << QStringList{"off"};
  }
  void theCheckComparesWithTheServersLatestVersion() {
    QFETCH(QString, latest);
    QFETCH(QString, state);
    QFETCH(QString, afterContinue);
    QFETCH(QStringList, bus);
    TestGrpcServer server(devCertsDir());
    server.behaviour().latestVersion = latest.toStdString();
    RiverStreams river;
    // Subscribed before the bloc exists, so that no event it publishes can be missed.
    BusLog log(river);
    CheckVersionBloc check(server.service(), river, appVersion(QStringLiteral("1.4.2")));
    // The bloc is in the loading state from construction, before any event has been added.
    QCOMPARE(describe(check.state()), QStringLiteral("loading"));

    check.add<CheckVersionEvent>();
    QVERIFY(waitUntil([&] { return describe(check.state()) != QStringLiteral("loading"); }));
    QCOMPARE(describe(check.state()), state);
    check.add<CheckVersionContinueEvent>();
    // An unchanged state gives no signal to wait for, so the test waits for the handling itself to
    // end.
    QVERIFY(settled(check));
    QCOMPARE(describe(check.state()), afterContinue);
    // Most rows expect an empty bus, which cannot be waited for; the pause gives a stray event
    // time to show up.
    QTest::qWait(20);
    QCOMPARE(log.events(), bus);
    // Nothing is kept between checks: one channel, one call, with no metadata.
    QCOMPARE(server.callCount("/StatusService/getLatestVersion"), 1);
    QVERIFY(server.calls().at(0).metadata.empty());
  }

  // Four ways to get no usable answer. Each must leave the bloc loading, with nothing on the bus,
  // until the connection returns. "1.4.x" belongs here because it fails to parse, whereas "1.4"
  // parses and leads to the error state.
  void aCheckThatCannotReachTheServerWaitsForTheReturn_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("too slow") << "too slow";
    QTest::newRow("call fails") << "call fails";
    QTest::newRow("no certificates") << "no certificates";
    QTest::newRow("not a number") << "not a number";
  }
  void aCheckThatCannotReachTheServerWaitsForTheReturn() {
    QFETCH(QString, failure);
    TestGrpcServer server(devCertsDir());
    server.behaviour().latestVersion = "1.4.3";
    // The variable holds for the whole process, so its value is kept and put back before the
    // second check, which needs the certificates again.
    const QByteArray assets = qgetenv("KESTROVA_ASSETS_DIR");
    // Well over the 300 ms given to the bloc below, so the check gives up before the server
    // answers.
    if (failure == "too slow") server.behaviour().delayMs = 1000;
    if (failure == "call fails") server.behaviour().statusCode = int(grpc::StatusCode::UNAVAILABLE);
    if (failure == "no certificates") qputenv("KESTROVA_ASSETS_DIR", "/nonexistent");
    if (failure == "not a number") server.behaviour().latestVersion = "1.4.x";
    RiverStreams river;
    BusLog log(river);
    CheckVersionBloc check(server.service(), river, appVersion(QStringLiteral("1.4.2")), 300ms);
    QList<QString> states;
    // Records each signal and not just changes of text: a check that starts while the state is
    // already loading adds another "loading". This is how the test counts attempts.
    connect(&check, &StateHolder::stateChanged, [&] { states << describe(check.state()); });

    check.add<CheckVersionEvent>();
    // The first signal shows that the check has begun; only then does an idle bloc mean that it
    // has ended.
    QVERIFY(waitUntil([&] { return !states.isEmpty(); }));
    QVERIFY(settled(check));
    // Longer than the 300 ms limit, so a retry or an error that came without the connection
    // returning would be in the list by now.
    QTest::qWait(400);
    QCOMPARE(states, QList<QString>{"loading"});
    QVERIFY(log.events().isEmpty());

    // The connection is lost and comes back; meanwhile the server is mended.
    qputenv("KESTROVA_ASSETS_DIR", assets);
    // Everything is reset whichever failure was set, so the second half runs alike for all rows.
    server.behaviour().delayMs = 0;
    server.behaviour().statusCode = 0;
    server.behaviour().latestVersion = "1.4.3";
    // Losing and regaining the connection must lead to exactly one new check: one more "loading"
    // and then the result, three states in all.
    river.sink<ConnectionEvent>().add<ConnectionOff>();
    river.sink<ConnectionEvent>().add<ConnectionOn>();
    QVERIFY(waitUntil([&] { return states.size() == 3; }));
    QCOMPARE(states, (QList<QString>{
                         "loading", "loading",
                         "VersionOutOfDate (1.4.2->1.4.3, critical: false, keepGoing: false)"}));
    // A finished check is not repeated.
    river.sink<ConnectionEvent>().add<ConnectionOff>();
    river.sink<ConnectionEvent>().add<ConnectionOn>();
    // Nothing should happen, so there is no condition to wait for; a repeated check would add a
    // fourth state within this time.
    QTest::qWait(100);
    QCOMPARE(states.size(), 3);
  }

  void anUnreadableAppVersionIsAnError() {
    TestGrpcServer server(devCertsDir());
    RiverStreams river;
    BusLog log(river);
    // This source fails where the others give a version, so the check has nothing to compare with.
    CheckVersionBloc check(server.service(), river, []() -> QCoro::Task<QString> {
      throw PlatformError(QStringLiteral("not_implemented"), QStringLiteral("no plug-in"));
      // Never reached, but it makes the lambda a coroutine. The exception is thus stored in the
      // task and rethrown where the task is awaited, instead of leaving the call itself.
      co_return QString();
    });
    check.add<CheckVersionEvent>();
    QVERIFY(waitUntil([&] { return describe(check.state()) == QStringLiteral("error"); }));
    // Waited for separately, since the event may reach the log later than the state changes. A
    // returning connection would not supply an app version, so this is an error and not a wait.
    QVERIFY(waitUntil([&] { return log.events() == QStringList{"off"}; }));
  }

  // --- the update notice ---

  void theNoticeReadsAsWritten_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("language");
    // Whether the notice offers to continue, which it does only for an update that is not
    // critical.
    QTest::addColumn<bool>("button");
    QTest::newRow("patch, en") << "1.4.3"
                               << "en" << true;
    QTest::newRow("minor, en") << "1.5.0"
                               << "en" << false;
    QTest::newRow("major, ru") << "2.0.0"
                               << "ru" << false;
  }
  void theNoticeReadsAsWritten() {
    QFETCH(QString, latest);
    QFETCH(QString, language);
    QFETCH(bool, button);
    engine::Engine engine;
    // The language has to be among the preferences before the store is opened, because the
    // localization is built on that store.
    testing_support::fakePreferences(engine, {{"locale", language}});
    QStringList launched;
    // Stands in for the platform side of the launcher. It answers every call with success but
    // records only the launch calls, with their address.
    fakeChannel(engine, ch::kUrlLauncher, [&](const engine::MethodCall& call) {
      if (call.method == QLatin1String(ch::url_launcher::kLaunch))
        launched << call.argument("url").toString();
      return engine::MethodResult::success(true);
    });
    auto store = runTask(platform::PreferencesStore::open(engine));
    Localization localization(*store);
    GlobalSettings settings(*store);
    platform::UrlLauncher launcher(engine);
    const VersionOutOfDate state(v("1.4.2"), Version::fromString(latest), false);

    VersionOutOfDateView view(QStringLiteral("https://kestrova.org"), state, settings, localization,
                              &launcher);
    // The expected text is put together from the same translations the view uses. The test
    // therefore checks how the pieces are joined, in either language, and not their wording.
    const auto t = [&](const char* key) { return localization.tr(QString::fromLatin1(key)); };
    // A critical notice demands the update, the other only suggests it. In the second form the
    // version is followed directly by update_req2, so any space between them must come from the
    // translation.
    const QString expected =
        state.critical() ? t("check_version.version_greeting") + " Kestrova 1.4.2 " +
                               t("check_version.critical.outdated1") + " " +
                               t("check_version.critical.outdated2") + ".\n\n" +
                               t("check_version.critical.update_req") + " Kestrova " + latest +
                               ". " + t("check_version.download_at") + " kestrova.org."
                         : t("check_version.version_greeting") + " Kestrova 1.4.2 " +
                               t("check_version.non_critical.outdated") + ".\n\n" +
                               t("check_version.non_critical.update_req1") + " Kestrova " + latest +
                               t("check_version.non_critical.update_req2") + ". " +
                               t("check_version.download_at") + " kestrova.org.";

    QLabel* notice = nullptr;
    // The notice has no name to look it up by, so it is found by the product name in its text; if
    // several labels matched, the last would be taken.
    for (auto* label : view.findChildren<QLabel*>()) {
      if (label->text().contains(QStringLiteral("Kestrova"))) notice = label;
    }
    QVERIFY(notice);
    // Laid out whole: at most 300 wide and tall enough for every wrapped line.
    view.resize(1280, 800);
    view.show();
    // The label's size is meaningful only after the window has been shown and its layout has run.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(notice->width() <= 300);
    // For a label with wrapped text, heightForWidth gives the height its lines need at that width;
    // anything less would cut the text off.
    QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
    // The label holds rich text, so the markup is removed before comparing; its paragraph breaks
    // become the newlines of the expected text.
    QCOMPARE(QTextDocumentFragment::fromHtml(notice->text()).toPlainText(), expected);
    // Bold type is kept for critical updates, and the plain text compared above cannot show it.
    QCOMPARE(notice->text().contains(QStringLiteral("<b>")), state.critical());

    // Emitting the label's signal stands for a click on the link. The launch goes through the
    // engine's channel, so its arrival is waited for, and it must come exactly once.
    Q_EMIT notice->linkActivated(QStringLiteral("https://kestrova.org"));
    QVERIFY(waitUntil([&] { return launched == QStringList{"https://kestrova.org"}; }));

    // Buttons are matched by their translated caption, so other buttons in the view do not disturb
    // the count.
    QList<QPushButton*> continues;
    for (auto* b : view.findChildren<QPushButton*>()) {
      if (b->text() == t("check_version.continue")) continues << b;
    }
    QCOMPARE(continues.size(), button ? 1 : 0);
    if (button) {
      int asked = 0;
      connect(&view, &VersionOutOfDateView::continueRequested, [&] { ++asked; });
      // click() emits at once and the lambda is called directly, so the count can be read without
      // waiting.
      continues.first()->click();
      QCOMPARE(asked, 1);
    }
  }
};

QTEST_MAIN(TestCheckVersion)
#include "tst_check_version.moc"
