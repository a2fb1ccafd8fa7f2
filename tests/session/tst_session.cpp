// The session holder against a scripted auth service (real gRPC over mutual TLS): the automatic
// login, the check after a reconnection, sign-out; the making and the teardown of a session's
// services; the session navigator's choice of page.

#include "auth_fixture.h"
#include "scripted_auth_server.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/remote_control_connector.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/views/auth_navigator.h"
#include "features/content_navigator/content_navigation_cubit.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/main_view/sidebar_cubit.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/session/authenticated_view.h"
#include "features/session/session_cubit.h"
#include "features/session/session_navigator.h"
#include "features/session/session_scope.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/tag_filters/tag_filter_cubit.h"

#include <grpcpp/support/status_code_enum.h>

#include <QSignalSpy>

using namespace std::chrono_literals;
using testing_support::AuthPlatform;
using testing_support::ScriptedAuthServer;
using testing_support::waitUntil;

namespace {

QString sidOf(const SessionState& state) {
  if (const auto* s = std::get_if<Authenticated>(&state)) return s->credentials.sid;
  if (std::holds_alternative<Unauthenticated>(state)) return QStringLiteral("(none)");
  return QStringLiteral("(unknown)");
}

// Tests read this count before and after an action and compare the two numbers, so other listeners
// on the connection stream don't disturb the result.
std::size_t connectionListeners(RiverStreams& river) {
  return river.stream<ConnectionEvent>().channel()->listenerCount();
}

}  // namespace

class TestSession : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedAuthServer> server;
  std::unique_ptr<AuthPlatform> platform;
  std::unique_ptr<RiverStreams> river;
  std::unique_ptr<AuthRepository> auth;

  // The holder starts its automatic login as soon as it is made, so a stored token and any
  // scripted answer must be in place before this call. The result of the wait is not checked here.
  // If the time runs out, the holder comes back undecided and sidOf reports "(unknown)", which
  // then fails the caller's comparison.
  std::unique_ptr<SessionCubit> startSession() {
    auto session = std::make_unique<SessionCubit>(*auth, *river, *platform->settings);
    waitUntil([&] { return !std::holds_alternative<UnknownSessionState>(session->state()); });
    return session;
  }
  void reconnect() { river->sink<ConnectionEvent>().add<ConnectionOn>(); }

 private Q_SLOTS:
  void init() {
    server = std::make_unique<ScriptedAuthServer>();
    platform = std::make_unique<AuthPlatform>();
    river = std::make_unique<RiverStreams>();
    // The repository is built from the server's service and the platform's stores, so both must
    // exist before it.
    auth = std::make_unique<AuthRepository>(server->service(), 2s, platform->secureStore,
                                            platform->deviceInfo);
  }
  void cleanup() {
    // Teardown runs in the reverse order of init, so the repository goes before the platform and
    // the server it was built from. Sessions are local to their tests and have already ended by
    // now.
    auth.reset();
    river.reset();
    platform.reset();
    server.reset();
  }

  void withoutATokenNobodyIsAskedAndNobodyIsLoggedIn() {
    auto session = startSession();
    QCOMPARE(sidOf(session->state()), QStringLiteral("(none)"));
    // An empty call list shows that the logged-out state was decided on the client alone, without
    // a request that failed.
    QVERIFY(server->calls().empty());
    QVERIFY(!platform->settings->credentials());
  }

  void aStoredTokenLogsInAndTheSettingsKnowTheUser() {
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-1");
    // The role travels as a number: the 2 given here must come out as UserRole::expert in the
    // settings below.
    server->setCredentials("ann@lab.org", "Lee Ann", 2, "token-2", "sid-auto");
    auto session = startSession();
    QCOMPARE(sidOf(session->state()), QStringLiteral("sid-auto"));
    QCOMPARE(session->rememberedCredentials()->sid, QStringLiteral("sid-auto"));
    QCOMPARE(platform->settings->credentials()->role, UserRole::expert);
  }

  void aRefusedTokenShowsNoErrorButTheLogin() {
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-old");
    // A scripted answer consists of a delay, a gRPC status code and an error message. The refusal
    // must lead to the same state as having no token at all.
    server->script("loginWithToken",
                   {0ms, int(grpc::StatusCode::UNAUTHENTICATED), "errors.server.get_credentials"});
    auto session = startSession();
    QCOMPARE(sidOf(session->state()), QStringLiteral("(none)"));
  }

  void reconnection_data() {
    QTest::addColumn<bool>("automatic");     // the session began with the automatic login
    QTest::addColumn<int>("sessionStatus");  // what checkAuthSession answers; -1: the check fails
    QTest::addColumn<bool>("tokenKept");     // a token is stored for the login after it
    QTest::addColumn<QString>("sid");        // the session afterwards
    QTest::addColumn<int>("tokenLogins");    // loginWithToken calls after the reconnection
    QTest::newRow("automatic, still valid") << true << 0 << true << "sid-first" << 0;
    QTest::newRow("automatic, expired") << true << 2 << true << "sid-second" << 1;
    // A false tokenKept has two meanings. In an automatic row the login after the check is still
    // sent but scripted to be refused, which makes one call. In an interactive row nothing is
    // stored, so no call is made, as in the last row.
    QTest::newRow("automatic, invalid, token refused") << true << 1 << false << "(none)" << 1;
    // A check that fails is not an answer about the session, so the user stays logged in and the
    // stored token is not used.
    QTest::newRow("automatic, check fails") << true << -1 << true << "sid-first" << 0;
    QTest::newRow("interactive, still valid") << false << 0 << true << "sid-first" << 0;
    QTest::newRow("interactive, expired") << false << 2 << true << "sid-second" << 1;
    QTest::newRow("interactive, expired, no token") << false << 2 << false << "(none)" << 0;
  }
  void reconnection() {
    QFETCH(bool, automatic);
    QFETCH(int, sessionStatus);
    QFETCH(bool, tokenKept);
    QFETCH(QString, sid);
    QFETCH(int, tokenLogins);
    if (automatic) platform->stored[QStringLiteral("token")] = QStringLiteral("token-1");
    server->setCredentials("ann@lab.org", "Lee Ann", 0, "token-2", "sid-first");
    auto session = startSession();
    // With no token stored, startSession ends logged out, and showSession then plays the part of
    // the login form. The token is stored only afterwards, otherwise startSession would already
    // have used it.
    if (!automatic) {
      AuthCredentials interactive;
      interactive.email = QStringLiteral("ann@lab.org");
      interactive.sid = QStringLiteral("sid-first");
      session->showSession(interactive);
      QCOMPARE(session->rememberedCredentials()->sid, QStringLiteral("sid-first"));
      if (tokenKept) platform->stored[QStringLiteral("token")] = QStringLiteral("token-login");
    }
    QCOMPARE(sidOf(session->state()), QStringLiteral("sid-first"));
    // An automatic row has made one token login by now and an interactive row none. Subtracting
    // this leaves the calls that the reconnection caused: for "automatic, expired" 2 - 1 = 1.
    const std::size_t before = server->calls("loginWithToken").size();
    // The refusal is scripted only after the first login has succeeded, so that it meets the login
    // that follows the check.
    if (automatic && !tokenKept) {
      server->script("loginWithToken", {0ms, int(grpc::StatusCode::UNAUTHENTICATED), "no"});
    }
    if (sessionStatus < 0) {
      server->script("checkAuthSession", {0ms, int(grpc::StatusCode::INTERNAL), "broken"});
    } else {
      server->setSessionStatus(sessionStatus);
    }
    // From here on a token login yields another sid, so the final sid tells whether the first
    // session was kept or replaced.
    server->setCredentials("ann@lab.org", "Lee Ann", 0, "token-3", "sid-second");
    // The spy is attached after the session has settled, so it counts only changes brought by the
    // reconnection.
    QSignalSpy emitted(session.get(), &StateHolder::stateChanged);

    // A lost connection changes nothing; its return starts the check.
    river->sink<ConnectionEvent>().add<ConnectionOff>();
    reconnect();
    // Rows that end with "sid-first" expect no state change at all; the others end with
    // "sid-second" or "(none)".
    const bool changes = sid != QLatin1String("sid-first");
    if (changes) {
      QVERIFY(waitUntil([&] { return !emitted.isEmpty(); }));
    } else {
      // With no change expected there is no signal to wait for. The test waits until the check has
      // reached the server, then gives an unwanted change 200 ms to show itself.
      QVERIFY(waitUntil([&] { return server->calls("checkAuthSession").size() == 1; }));
      QTest::qWait(200);
      QCOMPARE(emitted.size(), 0);
    }
    QCOMPARE(sidOf(session->state()), sid);
    QCOMPARE(server->calls("loginWithToken").size() - before, std::size_t(tokenLogins));
    // Every session, of an automatic or an interactive login, is checked once.
    QCOMPARE(server->calls("checkAuthSession").size(), std::size_t(1));
  }

  void signoutEndsTheSessionAtOnceAndTellsTheServerWithTheSid() {
    // The answer is both late and a failure. The session must end without waiting for it, and the
    // error must not bring the session back.
    server->script("signout", {500ms, int(grpc::StatusCode::INTERNAL), "ignored"});
    auto session = startSession();
    AuthCredentials user;
    user.email = QStringLiteral("ann@lab.org");
    user.sid = QStringLiteral("sid-own");
    session->showSession(user);
    session->signout(user);
    // Nothing is awaited between signout and this line, so the state has to change inside the call
    // itself. Only the request to the server is waited for, below.
    QCOMPARE(sidOf(session->state()), QStringLiteral("(none)"));
    QVERIFY(waitUntil([&] { return server->calls("signout").size() == 1; }));
    const auto call = server->calls("signout").at(0);
    QCOMPARE(call.metadata.find("sid")->second, std::string("sid-own"));
    // The request is compared as text. The searched string has no closing quote, so it matches a
    // device value that begins with kDevice.
    QVERIFY(call.request.find("device: \"" + AuthPlatform::kDevice.toStdString()) !=
            std::string::npos);
    // The settings keep the last user after a sign-out.
    QCOMPARE(platform->settings->credentials()->sid, QStringLiteral("sid-own"));
  }

  void aClosedHolderStopsListeningAndAnAnswerAfterItsEndIsDropped() {
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-1");
    // Status 0 is a success, so a valid login arrives after 300 ms, when the holder is already
    // gone.
    server->script("loginWithToken", {300ms, 0, {}});
    const std::size_t listeners = connectionListeners(*river);
    // The holder is made directly, because startSession would wait for the very answer that has to
    // come too late.
    auto session = std::make_unique<SessionCubit>(*auth, *river, *platform->settings);
    QCOMPARE(connectionListeners(*river), listeners + 1);
    // Closing alone must remove the listener, before the object is destroyed. The reset that
    // follows then happens while the login call is still unanswered.
    session->close();
    QCOMPARE(connectionListeners(*river), listeners);
    session.reset();
    QVERIFY(waitUntil([&] { return server->calls("loginWithToken").size() == 1; }));
    // The wait of 500 ms outlasts the scripted 300 ms, so the answer is delivered within this test
    // and a crash on it would show here.
    QTest::qWait(500);  // the answer arrives with nobody to take it
  }

  void aSessionsServicesAreMadeLinkedAndTornDown() {
    const std::size_t listeners = connectionListeners(*river);
    AuthCredentials user;
    user.sid = QStringLiteral("sid-scope");
    const ConnectionConfig config(QStringLiteral("localhost"), {{QStringLiteral("info"), 1},
                                                                {QStringLiteral("control"), 2},
                                                                {QStringLiteral("image"), 3}});
    auto scope = std::make_unique<SessionScope>(*platform->settings, user, config, *river);
    // This reference points into the scope and must not be used after the reset below; what is
    // checked later is copied into pointers first.
    const SessionServices& s = scope->services();
    QCOMPARE(s.credentials.sid, QStringLiteral("sid-scope"));
    // The sid has to be in the connector's first metadata entry, since that is how the control
    // calls name their session.
    QCOMPARE(s.controlConnector->options().metadata.value(0).second, QByteArray("sid-scope"));
    QVERIFY(std::holds_alternative<AnnoSpacesLoadingState>(s.annoSpacesCubit->state()));
    QVERIFY(s.msCubit->isInitialized());
    // The selector starts loading the favourites at once (from an info port nobody listens on).
    QVERIFY(waitUntil(
        [&] { return std::holds_alternative<DsSelectorLoading>(s.dataSelectorBloc->state()); }));
    QCOMPARE(s.sidebarCubit->state().key, std::optional(0));
    // These comparisons are by address: the parts must share the one selector and the one scene
    // holder of this scope, not equal copies.
    QCOMPARE(s.tagFilterCubit->dataSelector(), s.dataSelectorBloc);
    QCOMPARE(s.msCubit->dataSelector(), s.dataSelectorBloc);
    QCOMPARE(s.keyboardCtrl->multiSceneCubit(), s.msCubit);
    for (MultiSceneCubit* linked :
         {s.brushBloc->multiSceneCubit(), s.pointToolBloc->multiSceneCubit(),
          s.polygonToolBloc->multiSceneCubit()}) {
      QCOMPARE(linked, s.msCubit);
    }
    QVERIFY(connectionListeners(*river) > listeners);

    // A QPointer turns null when its object is destroyed, which makes destruction visible after
    // the scope is gone. The three tool blocs are added by hand, while the count of closed signals
    // covers scope->holders() alone.
    QList<QPointer<StateHolder>> holders;
    for (StateHolder* h : scope->holders()) holders << h;
    holders << s.brushBloc << s.pointToolBloc << s.polygonToolBloc;
    int closedSignals = 0;
    for (StateHolder* h : scope->holders())
      connect(h, &StateHolder::closed, [&] { ++closedSignals; });
    scope.reset();
    // The total is the number of holders that signalled their closing during the teardown. A
    // holder added to or taken from scope->holders() changes this number.
    QCOMPARE(closedSignals, 10);
    QCOMPARE(connectionListeners(*river), listeners);
    for (const auto& h : holders) QVERIFY(h.isNull());
  }

  void theNavigatorFollowsTheSessionAndKeysTheSessionBySid() {
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-1");
    // The delay of 300 ms keeps the session undecided long enough to see the loading page; the
    // refusal then leads to the login.
    server->script("loginWithToken", {300ms, int(grpc::StatusCode::UNAUTHENTICATED), "no"});
    SessionCubit session(*auth, *river, *platform->settings);
    AuthCubit authCubit(session);
    ConnectionConfig config(QStringLiteral("localhost"), {{QStringLiteral("info"), 1},
                                                          {QStringLiteral("control"), 2},
                                                          {QStringLiteral("image"), 3}});
    // The struct is filled with plain pointers to objects owned by this test or the fixture. The
    // navigator is declared last, so it is destroyed before the locals it works with.
    AppServices services;
    services.river = river.get();
    services.localization = platform->localization.get();
    services.settings = platform->settings.get();
    services.connectionConfig = &config;
    services.authRepository = auth.get();
    services.sessionCubit = &session;
    services.authCubit = &authCubit;
    SessionNavigator navigator(services);
    QVERIFY(qobject_cast<AppLoadingView*>(navigator.currentPage()));
    QVERIFY(waitUntil([&] { return qobject_cast<AuthNavigator*>(navigator.currentPage()); }));

    // The same state again leaves the page (and what the user typed) alone.
    QPointer<QWidget> loginPage = navigator.currentPage();
    AuthCredentials user;
    user.sid = QStringLiteral("sid-a");
    // Nobody is logged in, so this sign-out sets the state that already holds, and the navigator
    // must keep the same widget.
    session.signout(user);
    QCOMPARE(navigator.currentPage(), loginPage.data());

    // This is the level without a session. It is measured on the login page and serves as the base
    // for the counts below.
    const std::size_t idle = connectionListeners(*river);
    session.showSession(user);
    QPointer<QWidget> first = navigator.currentPage();
    QCOMPARE(qobject_cast<AuthenticatedView*>(first.data())->credentials().sid,
             QStringLiteral("sid-a"));
    // The page is switched at once, but the old widget is deleted a little later, hence the wait.
    QVERIFY(waitUntil([&] { return loginPage.isNull(); }));
    const std::size_t perSession = connectionListeners(*river) - idle;
    QVERIFY(perSession > 0);
    session.showSession(user);
    QCOMPARE(navigator.currentPage(), first.data());

    // A new identity: a fresh set of session screens and services; the old ones are gone.
    user.sid = QStringLiteral("sid-b");
    session.showSession(user);
    QVERIFY(navigator.currentPage() != first.data());
    QVERIFY(waitUntil([&] { return first.isNull(); }));
    // If the old services were still listening, the count would be idle plus twice perSession.
    QCOMPARE(connectionListeners(*river), idle + perSession);

    session.signout(user);
    QVERIFY(qobject_cast<AuthNavigator*>(navigator.currentPage()));
    // The login page appears within the sign-out call, while the session's services go later with
    // their page, so the listener count is waited for.
    QVERIFY(waitUntil([&] { return connectionListeners(*river) == idle; }));
  }
};

// This macro creates the application object, which the navigator's widgets need.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
