// The login flow's screens, driven with QTest on the offscreen platform against a scripted auth
// service (real gRPC over mutual TLS).

#include "auth_fixture.h"
#include "scripted_auth_server.h"

#include "core/river_bloc/river_streams.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/login_bloc.h"
#include "features/auth/password_recovery_bloc.h"
#include "features/auth/signup_bloc.h"
#include "features/auth/views/auth_form.h"
#include "features/auth/views/auth_navigator.h"
#include "features/auth/views/code_input.h"
#include "features/auth/views/confirmation_view.h"
#include "features/auth/views/login_view.h"
#include "features/auth/views/password_recovery_view.h"
#include "features/auth/views/signup_view.h"
#include "features/intro/intro_view.h"
#include "features/session/session_cubit.h"
#include "core/app_services.h"

#include <grpcpp/support/status_code_enum.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace std::chrono_literals;
using testing_support::AuthPlatform;
using testing_support::ScriptedAuthServer;
using testing_support::waitUntil;

namespace {

// The flow's process-wide part and its navigator in a window.
struct Screens {
  // The members are initialised in the order of their declaration, not of this list: the platform
  // and river come first because the repository, session and cubit are built from them in turn.
  explicit Screens(ScriptedAuthServer& server)
      : auth(server.service(), 2s, platform.secureStore, platform.deviceInfo),
        session(auth, river, *platform.settings),
        authCubit(session) {
    // Waits for the session to settle without a login, so that the navigator is created in a known
    // state.
    waitUntil([&] { return std::holds_alternative<Unauthenticated>(session.state()); });
    // The services hold plain pointers to the members of this object, so they are valid just as
    // long as it lives.
    services.river = &river;
    services.localization = platform.localization.get();
    services.settings = platform.settings.get();
    services.authRepository = &auth;
    services.sessionCubit = &session;
    services.authCubit = &authCubit;
    // Built after the services are filled in, since it takes its cubits and texts from them.
    navigator = std::make_unique<AuthNavigator>(services);
    navigator->resize(1000, 760);
    navigator->show();
  }
  template <typename View>
  View* screen() const {
    // Null when another screen is showing, so the tests use this both to fetch a screen and to
    // check which one is current.
    return qobject_cast<View*>(navigator->currentScreen());
  }
  QStringList bars() const {
    QStringList texts;
    // findChildren() also returns bars that were hidden but not yet deleted; the check below
    // leaves them out.
    for (SnackBar* bar : navigator->findChildren<SnackBar*>()) {
      if (!bar->isHidden()) texts << bar->text();
    }
    return texts;
  }
  QString tr(const char* key) const { return platform.localization->tr(QString::fromLatin1(key)); }

  AuthPlatform platform;
  RiverStreams river;
  AuthRepository auth;
  SessionCubit session;
  AuthCubit authCubit;
  AppServices services;
  // Declared last, so the widgets are destroyed before the cubits, repository and platform they
  // use.
  std::unique_ptr<AuthNavigator> navigator;
};

// Sends real key events one by one, so the field's own filtering and formatting take part, as
// setting the text directly might not show.
void type(AuthTextField* field, const QString& text) {
  QTest::keyClicks(field->field(), text);
}

}  // namespace

// Each test builds its own server first and then Screens, so the server outlives its client. Input
// goes from the widgets through a bloc and the repository to the server; the answer comes back as
// response text, a snack bar or a change of screen. That path is asynchronous, so the tests wait
// for a condition before they check or click further.
class TestAuthScreens : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aRefusedLoginShowsTheTranslatedMessage() {
    ScriptedAuthServer server;
    // The delay of 300 ms leaves time to see the progress indicator before the refusal arrives.
    server.script("login", {300ms, int(grpc::StatusCode::UNAUTHENTICATED),
                            "errors.server.login.invalid_password"});
    Screens s(server);
    auto* login = s.screen<LoginView>();
    QVERIFY(login);
    QCOMPARE(s.navigator->currentPage()->isTall(), false);
    // The e-mail field drops the space as it is typed, while the password keeps its own: "wrong 1"
    // reaches the server unchanged.
    type(login->emailField(), QStringLiteral("ann @lab.org"));
    type(login->passwordField(), QStringLiteral("wrong 1"));
    QCOMPARE(login->emailField()->text(), QStringLiteral("ann@lab.org"));
    // What is typed reaches the bloc's state with a delay. Clicking before that could send an
    // incomplete password.
    QVERIFY(waitUntil([&] { return login->bloc().state().password == QLatin1String("wrong 1"); }));
    login->loginButton()->click();
    QVERIFY(waitUntil([&] { return login->responseArea()->showsProgress(); }));
    QVERIFY(waitUntil([&] { return !login->responseArea()->text().isEmpty(); }));
    // The server sends a catalogue key; the screen shows its translation.
    QCOMPARE(login->responseArea()->text(), QStringLiteral("Invalid password"));
    QVERIFY(!login->responseArea()->showsProgress());
    // A refusal belongs in the response area; the bar is for a failed connection, as the next test
    // shows.
    QVERIFY(s.bars().isEmpty());
    const auto sent = server.calls("login").at(0).request;
    QVERIFY(sent.find("email: \"ann@lab.org\"") != std::string::npos);
    QVERIFY(sent.find("password: \"wrong 1\"") != std::string::npos);
  }

  void aSlowServerShowsTheBarOnceAndTheFormKeepsItsInput() {
    ScriptedAuthServer server;
    // Longer than the 2 s time-out given to the repository in Screens, so the login fails although
    // the scripted status is OK.
    server.script("login", {2500ms, 0, {}});
    Screens s(server);
    auto* login = s.screen<LoginView>();
    type(login->emailField(), QStringLiteral("ann@lab.org"));
    type(login->passwordField(), QStringLiteral("secret1"));
    QVERIFY(waitUntil([&] { return login->bloc().state().password == QLatin1String("secret1"); }));
    login->loginButton()->click();
    // The bar cannot appear before the time-out of 2 s has passed, hence the wider limit of 4 s.
    QVERIFY(waitUntil([&] { return !s.bars().isEmpty(); }, 4s));
    // Comparing with a list of one text also checks that the bar is shown once.
    QCOMPARE(s.bars(), QStringList{s.tr("errors.server.connection_failed") + QLatin1Char('!')});
    QCOMPARE(login->responseArea()->text(), QString());
    QVERIFY(!login->responseArea()->showsProgress());
    QCOMPARE(login->emailField()->text(), QStringLiteral("ann@lab.org"));
    QCOMPARE(login->passwordField()->text(), QStringLiteral("secret1"));
    // Typing on does not bring the bar back.
    for (SnackBar* bar : s.navigator->findChildren<SnackBar*>()) bar->hide();
    type(login->passwordField(), QStringLiteral("2"));
    // Nothing signals that a bar will not come, so the event loop gets a short time in which a
    // wrong one could appear.
    QTest::qWait(50);
    QVERIFY(s.bars().isEmpty());
    // A time-out leaves the session as it was, so the user can simply try again.
    QVERIFY(std::holds_alternative<Unauthenticated>(s.session.state()));
  }

  void everyVisitOfAScreenStartsEmpty() {
    ScriptedAuthServer server;
    server.script("login", {0ms, int(grpc::StatusCode::UNAUTHENTICATED),
                            "errors.server.login.invalid_email"});
    Screens s(server);
    auto* login = s.screen<LoginView>();
    type(login->emailField(), QStringLiteral("x@y.z"));
    // There is no wait for the bloc here: the scripted refusal comes whatever is sent, and its
    // text is what the later visit must not show.
    login->loginButton()->click();
    QVERIFY(waitUntil([&] { return !login->responseArea()->text().isEmpty(); }));
    login->signupButton()->click();
    auto* signup = s.screen<SignupView>();
    QVERIFY(signup);
    QVERIFY(s.navigator->currentPage()->isTall());
    signup->backButton()->click();
    // The screen is fetched again because going back shows a new visit; the earlier pointer must
    // not be used any more.
    login = s.screen<LoginView>();
    QVERIFY(login);
    // Both the typed e-mail and the refusal text of the first visit must be gone.
    QCOMPARE(login->emailField()->text(), QString());
    QCOMPARE(login->responseArea()->text(), QString());
    login->forgotPasswordButton()->click();
    QVERIFY(s.screen<PasswordRecoveryView>());
  }

  void signupSendsTheFormattedNamesAndGoesToTheConfirmation() {
    ScriptedAuthServer server;
    Screens s(server);
    s.screen<LoginView>()->signupButton()->click();
    auto* signup = s.screen<SignupView>();
    type(signup->invitationField(), QStringLiteral("INV-7"));
    type(signup->emailField(), QStringLiteral("cy@lab.org"));
    type(signup->passwordField(), QStringLiteral("abc"));  // sent as typed: no rules here
    // Differs from the password on purpose: signup still goes through, whereas password recovery
    // compares the two.
    type(signup->retypedPasswordField(), QStringLiteral("xyz"));
    type(signup->surnameField(), QStringLiteral("  doe  smith "));
    type(signup->firstNameField(), QStringLiteral("cY"));
    type(signup->middleNameField(), QStringLiteral("al"));
    // Spaces are removed and the first letter is made upper case: "  doe  smith " becomes
    // "Doesmith". In the same way "cY" becomes "Cy" and "al" becomes "Al".
    QCOMPARE(signup->surnameField()->text(), QStringLiteral("Doesmith"));
    // The middle name is typed last, so its arrival in the state stands for the earlier fields
    // too.
    QVERIFY(waitUntil([&] { return signup->bloc().state().middleName == QLatin1String("Al"); }));
    signup->submitButton()->click();
    QVERIFY(waitUntil([&] { return s.screen<ConfirmationView>() != nullptr; }));
    auto* confirm = s.screen<ConfirmationView>();
    QCOMPARE(confirm->email(), QStringLiteral("cy@lab.org"));
    QCOMPARE(confirm->type(), ConfirmType::signup);
    const std::string sent = server.calls("signup").at(0).request;
    // The full name is put together as surname, first name, middle name.
    QVERIFY(sent.find("fullname: \"Doesmith Cy Al\"") != std::string::npos);
    QVERIFY(sent.find("password: \"abc\"") != std::string::npos);
  }

  void recoveryRulesRunOnlyWhenSubmitting_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password1");
    QTest::addColumn<QString>("password2");
    QTest::addColumn<QStringList>("errors");  // e-mail, password, retyped
    // Breaks one rule per field: "a@b" is refused where "a@bc" in the next rows passes, "abcdef"
    // has no digit, and "abc" differs from it.
    QTest::newRow("all wrong") << "a@b"
                               << "abcdef"
                               << "abc"
                               << QStringList{"Invalid email", "The password must contain digits",
                                              "Passwords must be the same"};
    // "12345" is too short and also lacks letters, yet one message is expected: the length rule
    // comes before the one about letters.
    QTest::newRow("short password")
        << "a@bc"
        << "12345"
        << "12345" << QStringList{"", "The password must contain at least 6 characters", ""};
    // Six characters satisfy the length rule, so the missing letters are now reported.
    QTest::newRow("digits only") << "a@bc"
                                 << "123456"
                                 << "123456"
                                 << QStringList{"", "The password must contain letters", ""};
    QTest::newRow("valid") << "bo@lab.org"
                           << "abc123"
                           << "abc123" << QStringList{"", "", ""};
  }
  void recoveryRulesRunOnlyWhenSubmitting() {
    QFETCH(QString, email);
    QFETCH(QString, password1);
    QFETCH(QString, password2);
    QFETCH(QStringList, errors);
    ScriptedAuthServer server;
    Screens s(server);
    s.authCubit.showPasswordRecovery();
    auto* recovery = s.screen<PasswordRecoveryView>();
    type(recovery->emailField(), email);
    type(recovery->passwordField(), password1);
    type(recovery->retypedPasswordField(), password2);
    QCOMPARE(recovery->emailField()->error(), QString());  // nothing before the button
    // The retyped password is entered last; once the state holds it, the click works on the
    // complete form.
    QVERIFY(waitUntil([&] { return recovery->bloc().state().password2 == password2; }));
    recovery->submitButton()->click();
    // A row is valid when its three messages are empty, which makes the joined text empty.
    const bool valid = errors.join(QString()).isEmpty();
    if (!valid) {
      // The messages are there as soon as the click returns, so no wait is needed.
      QCOMPARE((QStringList{recovery->emailField()->error(), recovery->passwordField()->error(),
                            recovery->retypedPasswordField()->error()}),
               errors);
      // Gives a request that should not be sent the time to show up in the server's records.
      QTest::qWait(100);
      QVERIFY(server.calls().empty());
      return;
    }
    QVERIFY(waitUntil([&] { return s.screen<ConfirmationView>() != nullptr; }));
    QCOMPARE(s.screen<ConfirmationView>()->type(), ConfirmType::passwordRecovery);
    QVERIFY(server.calls("recoverPassword").at(0).request.find("password: \"abc123\"") !=
            std::string::npos);
  }

  void theCodeInputSubmitsOnItsSixthDigit_data() {
    QTest::addColumn<QString>("typed");   // keys typed one by one
    QTest::addColumn<QString>("pasted");  // then pasted
    QTest::addColumn<QString>("code");    // what the input holds
    QTest::addColumn<QString>("sent");    // the code submitted, or empty
    QTest::newRow("five digits") << "12345"
                                 << ""
                                 << "12345"
                                 << "";
    QTest::newRow("six digits") << "123456"
                                << ""
                                << "123456"
                                << "123456";
    // Of the eleven keys typed, the five letters are skipped and the six digits 1 to 6 remain.
    QTest::newRow("letters ignored") << "1a2b3c4d5e6"
                                     << ""
                                     << "123456"
                                     << "123456";
    // A paste is cut to the free places: of seven digits the first six are kept and submitted.
    QTest::newRow("seven-digit paste") << ""
                                       << "7654321"
                                       << "765432"
                                       << "765432";
    // Two places are taken, so of the pasted digits 345678 the first four are used: 12 and 3456
    // give 123456.
    QTest::newRow("paste completes") << "12"
                                     << "34 56 78"
                                     << "123456"
                                     << "123456";
    // A paste that has no digits changes nothing and submits nothing.
    QTest::newRow("paste without digits") << "1"
                                          << "code"
                                          << "1"
                                          << "";
  }
  void theCodeInputSubmitsOnItsSixthDigit() {
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, code);
    QFETCH(QString, sent);
    ScriptedAuthServer server;
    // The code is refused so that the flow stays on this screen and further submissions can be
    // counted.
    server.script("confirmSignup", {0ms, int(grpc::StatusCode::INVALID_ARGUMENT),
                                    "errors.server.confirmation_code.invalid_code"});
    Screens s(server);
    s.authCubit.showConfirm(QStringLiteral("bo@lab.org"), ConfirmType::signup);
    auto* confirm = s.screen<ConfirmationView>();
    QVERIFY(confirm);
    QTest::keyClicks(confirm->codeInput(), typed);
    // The typed digits are already in place, so the paste continues after them.
    if (!pasted.isEmpty()) {
      QGuiApplication::clipboard()->setText(pasted);
      QTest::keySequence(confirm->codeInput(), QKeySequence::Paste);
    }
    QCOMPARE(confirm->codeInput()->code(), code);
    if (sent.isEmpty()) {
      QTest::qWait(100);
      QVERIFY(server.calls().empty());
      return;
    }
    QVERIFY(waitUntil([&] { return !confirm->responseArea()->text().isEmpty(); }));
    QCOMPARE(confirm->responseArea()->text(), QStringLiteral("Code is incorrect"));
    // Reaching six digits must submit once, whether by key or by paste.
    QCOMPARE(server.calls().size(), 1u);
    QVERIFY(server.calls().at(0).request.find("code: \"" + sent.toStdString() + "\"") !=
            std::string::npos);
    // The wrong code stays until it is cleared; then six new digits submit again.
    QTest::keyClicks(confirm->codeInput(), QStringLiteral("9"));
    // With six digits in place another key is ignored: it neither changes the code nor starts a
    // second submission.
    QCOMPARE(confirm->codeInput()->code(), code);
    confirm->clearButton()->click();
    QCOMPARE(confirm->codeInput()->code(), QString());
    QTest::keyClicks(confirm->codeInput(), QStringLiteral("000000"));
    // The second call is the new code; the ignored "9" would have shown up here as an extra one.
    QVERIFY(waitUntil([&] { return server.calls().size() == 2; }));
  }

  void resendShowsAFreshConfirmationWithAnEmptyCode() {
    ScriptedAuthServer server;
    Screens s(server);
    s.authCubit.showConfirm(QStringLiteral("bo@lab.org"), ConfirmType::passwordRecovery);
    // QPointer turns null when the widget is deleted, which the last check relies on to see that
    // the old screen does not linger.
    QPointer<ConfirmationView> first = s.screen<ConfirmationView>();
    // Three digits are too few to submit, so they merely give the old screen something that must
    // not carry over.
    QTest::keyClicks(first->codeInput(), QStringLiteral("123"));
    first->resendButton()->click();
    // The type of screen stays the same, so the change has to be recognised by the object itself.
    QVERIFY(waitUntil([&] { return s.screen<ConfirmationView>() != first.data(); }));
    auto* fresh = s.screen<ConfirmationView>();
    QCOMPARE(fresh->codeInput()->code(), QString());
    QCOMPARE(fresh->type(), ConfirmType::passwordRecovery);
    // The type of the first confirmation, recovery, is sent as the number 1 and kept by the fresh
    // screen.
    QVERIFY(server.calls("resendConfirmation").at(0).request.find("type: 1") != std::string::npos);
    QVERIFY(waitUntil([&] { return first.isNull(); }));
  }

  void aConfirmationStartsTheSessionAndTheFlowStaysThere() {
    ScriptedAuthServer server;
    server.setCredentials("bo@lab.org", "Bo", 0, "tok", "sid-bo");
    Screens s(server);
    s.authCubit.showConfirm(QStringLiteral("bo@lab.org"), ConfirmType::signup);
    // The sixth digit submits by itself, so no button is pressed.
    QTest::keyClicks(s.screen<ConfirmationView>()->codeInput(), QStringLiteral("123456"));
    QVERIFY(waitUntil([&] { return std::holds_alternative<Authenticated>(s.session.state()); }));
    // When this session ends, the flow shows the same confirmation again.
    const auto* state = std::get_if<AuthStateConfirm>(&s.authCubit.state());
    // The session has started, but the cubit still holds its confirmation state with the e-mail
    // address.
    QVERIFY(state);
    QCOMPARE(state->email, QStringLiteral("bo@lab.org"));
    // A second navigator on the same services stands for the flow being shown again later: it
    // opens on the cubit's current state, not on the login screen.
    AuthNavigator again(s.services);
    auto* shown = qobject_cast<ConfirmationView*>(again.currentScreen());
    QVERIFY(shown);
    QCOMPARE(shown->email(), QStringLiteral("bo@lab.org"));
    // The address comes from the cubit's state, while the typed code belonged to the earlier
    // screen and is not restored.
    QCOMPARE(shown->codeInput()->code(), QString());
  }
};

// Provides main() with the application object the widgets need and runs the private slots as
// tests.
QTEST_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
