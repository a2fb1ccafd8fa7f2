// The login flow, the session and the main view end to end: the client's real services and screens
// against the real kestrova-server (its own binary, a temporary database, gRPC over mutual TLS on
// 127.0.0.1). Only the platform plug-ins are faked: the keychain keeps the token in memory across
// the client's "starts".

#include "content_builder.h"
#include "server_harness.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/device_info/device_info.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_controller.h"
#include "core/stable_connection/internet_checker.h"
#include "core/widgets/connection_monitor.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/app_modes/app_mode_card.h"
#include "features/app_modes/app_mode_selector.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/login_bloc.h"
#include "features/auth/signup_bloc.h"
#include "features/auth/views/auth_form.h"
#include "features/auth/views/auth_navigator.h"
#include "features/auth/views/code_input.h"
#include "features/auth/views/confirmation_view.h"
#include "features/auth/views/login_view.h"
#include "features/auth/views/signup_view.h"
#include "features/content_navigator/app_content_navigator.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/main_view/main_view_full.h"
#include "features/scene/base/scene_events.h"
#include "features/session/authenticated_view.h"
#include "features/session/session_cubit.h"
#include "features/session/session_navigator.h"
#include "features/session/session_scope.h"
#include "features/settings/person_info.h"
#include "platform/device_information.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/engine.h>
#include <engine/plugin_channels.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace std::chrono_literals;
using kestrova::testing::ContentBuilder;
using kestrova::testing::ServerHarness;
using kestrova::testing::TestUser;
using testing_support::fakeChannel;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// One start of the client: the process-wide services in start-up's order, and the session
// navigator in a window (what the top navigator shows once the version check lets it through).
struct ClientApp {
  // The keychain is taken by reference and belongs to the test. It outlives this object, so a
  // second ClientApp made with the same map finds the token the first one stored.
  ClientApp(const ServerHarness& server, QMap<QString, QString>& keychain) {
    namespace ch = engine::channels;
    // The fake channels are registered before anything uses them: opening the preferences and
    // reading the device information below already call through the engine.
    fakeChannel(engine, QString::fromLatin1(ch::kDeviceInfo), [](const engine::MethodCall&) {
      return engine::MethodResult::success(
          QVariantMap{{QStringLiteral("systemGUID"), "e2e-device"}});
    });
    testing_support::fakePreferences(engine, {{QStringLiteral("locale"), "en"}});
    fakeChannel(
        engine, QString::fromLatin1(ch::kSecureStore), [&keychain](const engine::MethodCall& call) {
          const QString key = call.arguments.toMap().value(QStringLiteral("key")).toString();
          // A missing key reads as an empty QVariant, not as an error, which is how a first start
          // without a token looks. Methods other than read and write get a success and leave the
          // map untouched.
          if (call.method == QLatin1String(ch::secure_store::kRead)) {
            return engine::MethodResult::success(keychain.contains(key) ? QVariant(keychain[key])
                                                                        : QVariant());
          }
          if (call.method == QLatin1String(ch::secure_store::kWrite)) {
            keychain[key] = call.arguments.toMap().value(QStringLiteral("value")).toString();
          }
          return engine::MethodResult::success();
        });
    // runTask waits for the asynchronous opening to finish, because the localization and the
    // settings are built from the opened store.
    preferences = runTask(platform::PreferencesStore::open(engine));
    localization = std::make_unique<Localization>(*preferences);
    runTask(deviceInfo.ensureInitialized());
    // The ports are read once, here. A server that is restarted under a running client must
    // therefore come back on the same ports to be found again.
    config = std::make_unique<ConnectionConfig>(QStringLiteral("localhost"), server.servicePorts());
    // The watch probes often here, so that a lost server shows within a test's patience.
    controller = std::make_unique<ConnectionController>(
        config->checkService(), river, nullptr, ConnectionWatchTimings{300ms, 1000ms, 1000ms});
    settings = std::make_unique<GlobalSettings>(*preferences);
    auth = std::make_unique<AuthRepository>(config->authService(), 2s, secureStore, deviceInfo);
    // Making the session starts the automatic login, so the secure store, the device information
    // and the settings must be ready by this point.
    session = std::make_unique<SessionCubit>(*auth, river, *settings);
    authCubit = std::make_unique<AuthCubit>(*session);

    services.engine = &engine;
    services.localization = localization.get();
    services.deviceInfo = &deviceInfo;
    services.river = &river;
    services.connectionConfig = config.get();
    services.settings = settings.get();
    services.authRepository = auth.get();
    services.sessionCubit = session.get();
    services.authCubit = authCubit.get();
    // The navigator builds its pages from these services, so it is made only after the pointers
    // above have been filled in.
    navigator = std::make_unique<SessionNavigator>(services);
    navigator->resize(1200, 800);
    navigator->show();
  }
  ~ClientApp() {
    // The pages go first, while the services they use still exist. Closing the session then stops
    // it listening to the river before the members are destroyed.
    navigator.reset();
    session->close();
  }

  QWidget* page() const { return navigator->currentPage(); }
  // The result is null both when the login flow is not shown and when it shows another screen, so
  // tests can use it directly as a condition to wait for.
  template <typename Screen>
  Screen* authScreen() const {
    auto* flow = qobject_cast<AuthNavigator*>(page());
    return flow ? qobject_cast<Screen*>(flow->currentScreen()) : nullptr;
  }
  AuthenticatedView* sessionPage() const { return qobject_cast<AuthenticatedView*>(page()); }
  MainViewFull* mainView() const { return page() ? page()->findChild<MainViewFull*>() : nullptr; }
  // The search climbs from the main view through its parents and returns the nearest monitor
  // around it. A monitor elsewhere in the window is not found, and without a main view the result
  // is null.
  ConnectionMonitor* mainViewMonitor() const {
    for (QWidget* w = mainView(); w; w = w->parentWidget()) {
      if (auto* monitor = qobject_cast<ConnectionMonitor*>(w)) return monitor;
    }
    return nullptr;
  }
  // An empty string stands for every state but the authenticated one. A test that waits for a new
  // sid must therefore also ask that it is not empty.
  QString sid() const {
    const auto* state = std::get_if<Authenticated>(&session->state());
    return state ? state->credentials.sid : QString();
  }

  // The order of these members matters: the engine comes first because the platform objects below
  // are built from it, and the navigator comes last. Destruction runs the other way round, so the
  // engine outlives everything that talks through it.
  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<Localization> localization;
  platform::DeviceInformation deviceInformation{engine};
  DeviceInfo deviceInfo{deviceInformation};
  RiverStreams river;
  std::unique_ptr<ConnectionConfig> config;
  std::unique_ptr<ConnectionController> controller;
  std::unique_ptr<GlobalSettings> settings;
  platform::SecureStore secureStore{engine};
  std::unique_ptr<AuthRepository> auth;
  std::unique_ptr<SessionCubit> session;
  std::unique_ptr<AuthCubit> authCubit;
  AppServices services;
  std::unique_ptr<SessionNavigator> navigator;
};

// The text arrives as key events in the inner field, so the form's own input handling runs, as it
// would not if the text were set directly.
void type(AuthTextField* field, const QString& text) {
  QTest::keyClicks(field->field(), text);
}

// Goes on to the main view, through the modes selector where the session starts on it.
bool enterMainView(ClientApp& app) {
  // Either screen ends the wait, as which one comes first depends on the user. A basic user has
  // the main view at once and no card to click; an admin first meets the modes selector, where the
  // first card found is taken.
  if (!waitUntil(
          [&] { return app.mainView() || (app.page() && app.page()->findChild<AppModeCard*>()); },
          6s)) {
    return false;
  }
  if (auto* card = app.page()->findChild<AppModeCard*>()) card->click();
  return waitUntil([&] { return app.mainView() != nullptr; });
}

// Logs in through the login screen.
bool logInWithTheForm(ClientApp& app, const TestUser& user) {
  if (!waitUntil([&] { return app.authScreen<LoginView>() != nullptr; })) return false;
  LoginView* login = app.authScreen<LoginView>();
  type(login->emailField(), QString::fromStdString(user.email));
  type(login->passwordField(), QString::fromStdString(user.password));
  // Typed text reaches the bloc's state with a delay. Clicking before the password is there would
  // send an incomplete login.
  if (!waitUntil([&] { return !login->bloc().state().password.isEmpty(); })) return false;
  login->loginButton()->click();
  // A session page must exist before enterMainView runs, since that function looks for the card
  // inside the current page. The && keeps this order and stops at the first step that fails.
  return waitUntil([&] { return app.sessionPage() != nullptr; }, 6s) && enterMainView(app);
}

// This counts occurrences of a text in the whole log, so "/AuthService/" covers all methods of
// that service. Tests on a server that has already been called compare with an earlier count.
int logCount(const ServerHarness& server, const QString& method) {
  return server.serverLog().count(method);
}

}  // namespace

class TestSessionEndToEnd : public QObject {
  Q_OBJECT

  std::unique_ptr<ServerHarness> server;
  QMap<QString, QString> keychain;

 private Q_SLOTS:
  void init() {
    // The map is a member and survives from one test to the next, so it is emptied here; a token
    // left over would log the next client in.
    keychain.clear();
    server = std::make_unique<ServerHarness>();
    QVERIFY(server->start());
  }
  void cleanup() { server.reset(); }

  void aNewUserSignsUpConfirmsAndReachesTheMainView() {
    const std::string invitation = server->createInvitation(1);
    // The count is taken before the client exists, so that calls made while preparing the server
    // are not put down to the client.
    const int authCalls = logCount(*server, QStringLiteral("/AuthService/"));
    ClientApp app(*server, keychain);
    QVERIFY(waitUntil([&] { return app.authScreen<LoginView>() != nullptr; }));
    // Without a stored token the auth service is not asked.
    QCOMPARE(logCount(*server, QStringLiteral("/AuthService/")), authCalls);

    app.authScreen<LoginView>()->signupButton()->click();
    // The screen is expected right after the click, without a wait: moving between the login and
    // sign-up screens needs no answer from the server.
    SignupView* signup = app.authScreen<SignupView>();
    QVERIFY(signup);
    type(signup->invitationField(), QString::fromStdString(invitation));
    type(signup->emailField(), QStringLiteral("new.user@kestrova.test"));
    type(signup->passwordField(), QStringLiteral("Secret123"));
    type(signup->retypedPasswordField(), QStringLiteral("Secret123"));
    // The names are typed in lower case, and the session must show "Lee Ann K", so the capital
    // letters come from the sign-up itself.
    type(signup->surnameField(), QStringLiteral("lee"));
    type(signup->firstNameField(), QStringLiteral("ann"));
    type(signup->middleNameField(), QStringLiteral("k"));
    // The middle name is typed last, so its arrival as "K" is taken as the sign that the form's
    // state has caught up with the typing.
    QVERIFY(waitUntil([&] { return signup->bloc().state().middleName == QLatin1String("K"); }));
    signup->submitButton()->click();
    QVERIFY(waitUntil([&] { return app.authScreen<ConfirmationView>() != nullptr; }));

    const auto mail = server->latestMail("new.user@kestrova.test");
    QVERIFY(mail);
    QCOMPARE(mail->code().size(), 6u);
    ConfirmationView* confirm = app.authScreen<ConfirmationView>();
    // No button is clicked after the code: entering its sixth character is enough to send the
    // confirmation.
    QTest::keyClicks(confirm->codeInput(), QString::fromStdString(mail->code()));
    QVERIFY(waitUntil([&] { return app.mainView() != nullptr; }));
    QCOMPARE(app.sessionPage()->credentials().fullname, QStringLiteral("Lee Ann K"));
    QCOMPARE(app.sessionPage()->credentials().role, UserRole::basic);
    // A confirmation keeps no token: the next start asks for the password.
    QVERIFY(keychain.isEmpty());
    // A basic user goes straight to the main view, with the data tab open.
    QCOMPARE(app.mainView()->tabs().size(), 1);
    QVERIFY(app.mainView()->tabPage());
  }

  void aWrongPasswordShowsTheTranslatedRefusal() {
    const TestUser user = server->createUser(kestrova::server::kBasic);
    ClientApp app(*server, keychain);
    QVERIFY(waitUntil([&] { return app.authScreen<LoginView>() != nullptr; }));
    LoginView* login = app.authScreen<LoginView>();
    type(login->emailField(), QString::fromStdString(user.email));
    type(login->passwordField(), QStringLiteral("not-the-password1"));
    // As in logInWithTheForm, the click has to wait until the password has reached the bloc.
    QVERIFY(waitUntil([&] { return !login->bloc().state().password.isEmpty(); }));
    login->loginButton()->click();
    QVERIFY(waitUntil([&] { return !login->responseArea()->text().isEmpty(); }, 6s));
    QCOMPARE(login->responseArea()->text(),
             app.localization->tr(QStringLiteral("errors.server.login.invalid_password")));
    // The comparison above would also pass if tr merely returned the key. The literal text proves
    // that a translation exists and is used.
    QCOMPARE(login->responseArea()->text(), QStringLiteral("Invalid password"));
    QCOMPARE(login->emailField()->text(), QString::fromStdString(user.email));
    QVERIFY(keychain.isEmpty());
  }

  void aSecondStartLogsInFromTheStoredToken() {
    const TestUser user = server->createUser(kestrova::server::kAdmin);
    QString firstSid;
    {
      // The inner block ends the first client completely before the second starts, so the keychain
      // map and the server are all that connects the two.
      ClientApp first(*server, keychain);
      QVERIFY(logInWithTheForm(first, user));
      firstSid = first.sid();
      QVERIFY(keychain.contains(QStringLiteral("token")));
    }
    ClientApp second(*server, keychain);
    // The login's answer needs the event loop, which has not run since the session was made, so
    // the loading page must still be there.
    QVERIFY(qobject_cast<AppLoadingView*>(second.page()));
    QVERIFY(waitUntil([&] { return second.sessionPage() != nullptr; }));
    // An admin may use two modes and is asked at every login by default.
    QVERIFY(second.page()->findChild<AppModeSelector*>());
    QVERIFY(enterMainView(second));
    QVERIFY(!second.sid().isEmpty());
    // A login from the token opens a new session on the server and does not resume the first one,
    // so the sids must differ.
    QVERIFY(second.sid() != firstSid);
    QCOMPARE(second.session->rememberedCredentials()->sid, second.sid());
    // The stored token must be the one that came with the second login, or the next start would
    // present a token from an earlier login.
    QCOMPARE(keychain.value(QStringLiteral("token")),
             second.session->rememberedCredentials()->token);
    // An admin has the control center's button.
    QVERIFY(second.mainView()->quickButtons().first().labelKey ==
            QLatin1String("sidebar.control_center"));
  }

  // A server restart mid-session: the session (of an interactive login, then of an automatic
  // one) is checked and kept, with its screens and its annotations.
  void aReconnectionKeepsTheSessionAndItsAnnotations() {
    const TestUser user = server->createUser(kestrova::server::kBasic);
    ClientApp app(*server, keychain);
    QVERIFY(logInWithTheForm(app, user));
    const QString interactiveSid = app.sid();
    QPointer<AuthenticatedView> interactivePage = app.sessionPage();
    // The reference belongs to the scope inside the first page and ends with it. Objects needed
    // after the page is replaced are therefore held through QPointers.
    const SessionServices& services =
        interactivePage->findChild<SessionInternalStateful*>()->scope().services();
    QPointer<AnnotationRepository> annotations = services.annotationRepo;
    QPointer<AnnoSpaceRepository> spaces = services.annotationSpacesRepo;
    annotations->addAnnotation(annotations->createBrushAnnotation(
        {{0.5, 0.5}}, spaces->getSpaceById(0).classes[1], 1, 1, StrokeType::brush, 10));

    // The client may have made checks before, so the test waits for the count to rise above this
    // value.
    const int checks = logCount(*server, QStringLiteral("/AuthService/checkAuthSession"));
    server->kill();
    // The client must notice the loss before the server returns. A restart that went unnoticed
    // would bring no reconnection and so no check.
    QVERIFY(waitUntil(
        [&] { return app.mainViewMonitor() && app.mainViewMonitor()->showsNoConnection(); }));
    QVERIFY(server->start());
    QVERIFY(waitUntil(
        [&] { return logCount(*server, QStringLiteral("/AuthService/checkAuthSession")) > checks; },
        8s));
    QVERIFY(waitUntil([&] { return !app.mainViewMonitor()->showsNoConnection(); }));
    // The session should not change, and there is no signal for that, so a late change gets 300 ms
    // to appear before the comparisons.
    QTest::qWait(300);
    QCOMPARE(app.sid(), interactiveSid);
    // The same page object shows that the screens were kept, not rebuilt with equal content.
    QCOMPARE(app.sessionPage(), interactivePage.data());
    QCOMPARE(app.session->rememberedCredentials()->sid, interactiveSid);
    QVERIFY(annotations && spaces);
    QCOMPARE(annotations->annotations().size(), 1);

    // The server forgot the session meanwhile: a login from the stored token makes a new session
    // of the same user, which still has the annotations and opens the space the user chose.
    QPointer<AnnoSpacesCubit> spacesCubit = services.annoSpacesCubit;
    // A space can be selected only once the list of spaces has been loaded.
    QVERIFY(waitUntil([&] { return spacesCubit->loaded() != nullptr; }, 5s));
    spacesCubit->selectSpace(1);
    server->kill();
    QVERIFY(waitUntil([&] { return app.mainViewMonitor()->showsNoConnection(); }));
    // The rows are deleted while the server is down and the client knows it. After the start the
    // check finds no such session, and the stored token has to bring a new one.
    server->sql("DELETE FROM sessions");
    QVERIFY(server->start());
    // The sid may be empty for a moment between the two sessions, and empty also differs from the
    // old sid, so both conditions are needed.
    QVERIFY(waitUntil([&] { return !app.sid().isEmpty() && app.sid() != interactiveSid; }, 8s));
    QVERIFY(waitUntil([&] { return interactivePage.isNull(); }));
    QVERIFY(waitUntil([&] { return app.mainView() != nullptr; }));
    // The services are fetched anew, because the earlier reference went away with the old page.
    const SessionServices& next =
        app.sessionPage()->findChild<SessionInternalStateful*>()->scope().services();
    QVERIFY(annotations && spaces);
    // The addresses are equal: the new session works on the very same repositories, so these
    // outlive a session's scope and keep the annotation without loading it again.
    QCOMPARE(next.annotationRepo, annotations.data());
    QCOMPARE(next.annotationSpacesRepo, spaces.data());
    QCOMPARE(annotations->annotations().size(), 1);
    QVERIFY(waitUntil([&] { return next.annoSpacesCubit->loaded() != nullptr; }, 5s));
    // The cubit belongs to the new session, yet it starts on space 1, so the choice was kept
    // outside the old cubit.
    QCOMPARE(next.annoSpacesCubit->selectedSpaceId(), std::optional<int64_t>(1));

    // Signing out drops them.
    app.session->signout(app.sessionPage()->credentials());
    QVERIFY(waitUntil([&] { return annotations.isNull() && spaces.isNull(); }));
  }

  // A new session identity closes the old session's holders before anything of the new session is
  // made. What was still queued for them — here the turn the selector waits for after closing the
  // scenes — finds them closed, so no image of the old session reaches the new session's scenes.
  void aNewIdentityClosesTheOldSessionFirst() {
    const TestUser user = server->createUser(kestrova::server::kBasic);
    const ContentBuilder content(*server);
    const int dataset = content.dataset(QStringLiteral("Slides"));
    content.images(dataset, {QStringLiteral("s1"), QStringLiteral("s2")}, {.seed = 3});
    // The favourite makes the selector load this dataset by itself when a session starts, so
    // neither session needs a click to get its images.
    content.favourite(content.userId(user.email), dataset);
    // Each call logs in at the server directly and brings another sid for the same user. Nothing
    // is written to the keychain, so the client itself starts at the login screen.
    const auto newIdentity = [&] {
      AuthCredentials credentials;
      credentials.email = QString::fromStdString(user.email);
      credentials.sid = QString::fromStdString(server->loginSid(user));
      return credentials;
    };
    ClientApp app(*server, keychain);
    QVERIFY(waitUntil([&] { return app.authScreen<LoginView>() != nullptr; }));
    app.session->showSession(newIdentity());
    QPointer<AuthenticatedView> oldPage = app.sessionPage();
    QVERIFY(oldPage);
    // The plain address is kept for a comparison at the end, when the QPointer is already null. It
    // is compared but not dereferenced.
    const QWidget* const oldPageAddress = oldPage.data();
    QPointer<DataSelectorBloc> oldSelector =
        oldPage->findChild<SessionInternalStateful*>()->scope().services().dataSelectorBloc;
    const auto oldList = [&] { return std::get_if<ImgSelectorLoaded>(&oldSelector->state()); };
    // The old session must be completely settled, with a selection and no work in progress.
    // Otherwise images from its first loading could be mistaken for late ones.
    QVERIFY(waitUntil(
        [&] { return oldList() && !oldList()->selection.isEmpty() && !oldSelector->isBusy(); },
        10s));
    // Held, so that no record of the new session can take the address of an old one.
    const std::shared_ptr<const records::DatasetContent> oldContent = oldList()->dsContent;
    QSet<const records::Image*> oldImages;
    for (const auto& [id, image] : oldContent->images()) oldImages.insert(image.get());

    QList<records::ImagePtr> entered;
    // The subscription begins after the old session has settled, so the list holds only images
    // that enter scenes from here on.
    const RiverSubscription scenes =
        app.river.stream<SceneEvent>().listen([&](const std::shared_ptr<const SceneEvent>& e) {
          if (const auto in = std::dynamic_pointer_cast<const SceneEnteredEvent>(e)) {
            entered << in->image;
          }
        });
    const QWidget* pageWhenClosed = nullptr;
    // The handler notes which page was current at the moment the old selector closed. This is what
    // later proves the order of closing and making.
    connect(oldSelector.data(), &StateHolder::closed, this,
            [&] { pageWhenClosed = app.navigator->currentPage(); });

    // The old selector takes its dataset again: it closes the scenes and waits a turn.
    oldSelector->add<DsEventSelectDataset>(dataset);
    // Only the calls queued for this selector are delivered, not the whole event loop. That stops
    // it exactly between closing the scenes and the turn it waits for, and isBusy confirms it is
    // halfway.
    QCoreApplication::sendPostedEvents(oldSelector.data(), QEvent::MetaCall);
    QVERIFY(oldSelector->isBusy());
    // The new identity arrives while the old selector still has its continuation queued, which is
    // the case under test.
    app.session->showSession(newIdentity());

    QVERIFY(app.sessionPage() && app.sessionPage() != oldPage.data());
    // Both conditions are needed: the old page must be gone and the new session must have shown an
    // image, or the loop below would have nothing to examine.
    QVERIFY(waitUntil([&] { return oldPage.isNull() && !entered.isEmpty(); }, 10s));
    QTest::qWait(100);
    // Images are told apart by address, because both sessions load the same dataset and their
    // records have equal content.
    for (const records::ImagePtr& image : entered) QVERIFY(!oldImages.contains(image.get()));
    // The old page was still the current one when its selector closed, so the navigator had not
    // yet put the new page in place.
    QCOMPARE(pageWhenClosed, oldPageAddress);
  }

  void signingOutShowsTheLoginAndTheNextStartStaysLoggedOut() {
    const TestUser user = server->createUser(kestrova::server::kExpert);
    {
      ClientApp app(*server, keychain);
      QVERIFY(logInWithTheForm(app, user));
      MainViewFull* view = app.mainView();
      // The button is found by its label key, and the same index is then used in the bar, so both
      // lists must have the same order.
      const int userButton = [&] {
        for (int i = 0; i < view->quickButtons().size(); ++i) {
          if (view->quickButtons()[i].labelKey == QLatin1String("sidebar.user")) return i;
        }
        return -1;
      }();
      view->bar()->quickButtons()[userButton]->click();
      PersonInfo* person = nullptr;
      QVERIFY(waitUntil([&] {
        // The personal information opens in a window of its own, not inside the navigator, so the
        // visible top-level windows are searched. The assignment in the condition is intended: it
        // keeps the widget found for the click below.
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (!top->isVisible()) continue;
          if ((person = top->findChild<PersonInfo*>())) return true;
        }
        return false;
      }));
      person->signOutButton()->click();
      // The login is expected without a wait, as the client leaves the session before the server
      // has answered.
      QVERIFY(app.authScreen<LoginView>() != nullptr);
      // The server is new for this test, so the count can be compared with exactly 1 and needs no
      // earlier value.
      QVERIFY(waitUntil(
          [&] { return logCount(*server, QStringLiteral("/AuthService/signout")) == 1; }));
      // The log entry shows that the call has arrived. The pause leaves time for it to be
      // completed before the client is destroyed.
      QTest::qWait(200);
    }
    // The token stays stored, but the server revoked it with the sign-out.
    QVERIFY(keychain.contains(QStringLiteral("token")));
    ClientApp next(*server, keychain);
    QVERIFY(waitUntil([&] { return next.authScreen<LoginView>() != nullptr; }));
    // The start must end in a decided logged-out state: the stored token was tried and refused,
    // and the session is not left unknown.
    QVERIFY(std::holds_alternative<Unauthenticated>(next.session->state()));
  }
};

QTEST_MAIN(TestSessionEndToEnd)
#include "tst_session_e2e.moc"
