// The login flow's rules and form holders: validators, input formatters (cursor included), and the
// four forms' submissions against an auth service on 127.0.0.1 whose answers the test scripts.

#include "auth_fixture.h"
#include "scripted_auth_server.h"

#include "core/river_bloc/river_streams.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/auth/confirm_bloc.h"
#include "features/auth/login_bloc.h"
#include "features/auth/password_recovery_bloc.h"
#include "features/auth/signup_bloc.h"
#include "features/auth/text_formatters.h"
#include "features/auth/validator.h"
#include "features/session/session_cubit.h"

#include <grpcpp/support/status_code_enum.h>

#include <QLineEdit>

using namespace std::chrono_literals;
using testing_support::AuthPlatform;
using testing_support::Keychain;
using testing_support::ScriptedAuthServer;
using testing_support::waitUntil;

namespace {

// Flattens the status variant to text, so that data tables can hold the expected outcome as a
// plain column. A failure keeps its message: a refusal with "wrong code" reads "failed: wrong
// code".
QString statusName(const FormSubmissionStatus& status) {
  return std::visit(
      [](const auto& s) -> QString {
        using S = std::decay_t<decltype(s)>;
        // Each branch is compiled for its own alternative; whatever is not named here falls
        // through to "connection failed", so a new alternative needs its own line.
        if constexpr (std::is_same_v<S, InitialFormStatus>) return QStringLiteral("initial");
        if constexpr (std::is_same_v<S, FormSubmitting>) return QStringLiteral("submitting");
        if constexpr (std::is_same_v<S, SubmissionSuccess>) return QStringLiteral("success");
        if constexpr (std::is_same_v<S, SubmissionFailed>)
          return QStringLiteral("failed: ") + s.text();
        return QStringLiteral("connection failed");
      },
      status);
}

// The flow's holders around one scripted server, as start-up makes them.
struct Flow {
  // `timeout` is the repository's limit, separate from the limits the forms set themselves. A test
  // that wants to see a form's own limit has to pass a longer one here.
  explicit Flow(ScriptedAuthServer& server, std::chrono::milliseconds timeout = 2s,
                Keychain keychain = Keychain::present)
      : platform(keychain),
        auth(server.service(), timeout, platform.secureStore, platform.deviceInfo),
        session(auth, river, *platform.settings),
        authCubit(session) {
    // No stored token: the session settles without a request (at once, or when reading the token
    // from a keychain that does not answer reaches its limit).
    waitUntil([&] { return std::holds_alternative<Unauthenticated>(session.state()); });
  }
  // False in any state but Authenticated. Comparing the sid ties the session to the credentials
  // this test scripted, not merely to some login.
  bool loggedInAs(const QString& sid) const {
    const auto* state = std::get_if<Authenticated>(&session.state());
    return state && state->credentials.sid == sid;
  }

  // The order matters: each holder is built from ones declared above it and is destroyed before
  // them. The platform comes first because the repository uses its secure store and device
  // information, and the session its settings.
  AuthPlatform platform;
  RiverStreams river;
  AuthRepository auth;
  SessionCubit session;
  AuthCubit authCubit;
};

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in `_data` fills the table for the
// one it is named after, which then runs once per row. The forms take events and answer through
// state changes, so the tests add events and spin the event loop with `waitUntil` instead of
// reading the state straight away.
class TestAuthForms : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void validators_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("errorKey");  // empty: valid
    // This row and the next pin the shortest address: "a@b" has three characters and fails, "a@bc"
    // has four and passes.
    QTest::newRow("e-mail of three with @") << "email"
                                            << "a@b"
                                            << ""
                                            << "errors.email.invalid";
    QTest::newRow("e-mail of four with @") << "email"
                                           << "a@bc"
                                           << ""
                                           << "";
    // Five characters, so the length is enough and the missing @ is the sole reason to refuse.
    QTest::newRow("e-mail without @") << "email"
                                      << "abcde"
                                      << ""
                                      << "errors.email.invalid";
    QTest::newRow("six letters") << "password"
                                 << "abcdef"
                                 << ""
                                 << "errors.password.digits";
    // Too short and without letters at once. Expecting the length error fixes the order of the
    // checks: length is reported before letters.
    QTest::newRow("five digits") << "password"
                                 << "12345"
                                 << ""
                                 << "errors.password.length";
    QTest::newRow("six digits") << "password"
                                << "123456"
                                << ""
                                << "errors.password.letters";
    // Seven characters with a digit, yet refused for lack of letters: Cyrillic ones do not count
    // towards a password.
    QTest::newRow("Cyrillic letters") << "password"
                                      << "пароль1"
                                      << ""
                                      << "errors.password.letters";
    QTest::newRow("letters and digits") << "password"
                                        << "abc123"
                                        << ""
                                        << "";
    QTest::newRow("pair differs") << "pair"
                                  << "abc123"
                                  << "abc124"
                                  << "errors.password.retype";
    QTest::newRow("pair equal") << "pair"
                                << "abc123"
                                << "abc123"
                                << "";
  }
  void validators() {
    QFETCH(QString, rule);
    QFETCH(QString, text);
    QFETCH(QString, second);
    QFETCH(QString, errorKey);
    AuthPlatform platform;
    const Validator validator(*platform.localization);
    // No value means valid. The rule column picks one validator, and `second` matters to the pair
    // rule alone.
    std::optional<QString> error;
    if (rule == QLatin1String("email")) error = validator.validateEmail(text);
    if (rule == QLatin1String("password")) error = validator.validatePassword(text);
    if (rule == QLatin1String("pair")) error = validator.validatePasswordPair(text, second);
    // The answer is the translated text, not the key.
    QCOMPARE(error, errorKey.isEmpty() ? std::nullopt
                                       : std::optional(platform.localization->tr(errorKey)));
  }

  // `oldText` and `oldCursor` are the field before the edit, `edited` and `editedCursor` what the
  // edit made of it, and `text` and `cursor` what the formatter must leave.
  void formatters_data() {
    QTest::addColumn<QString>("kind");  // trim, upper, name (trim then upper)
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<int>("oldCursor");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<int>("editedCursor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::newRow("space typed at the end") << "trim"
                                            << "ab" << 2 << "ab " << 3 << "ab" << 2;
    // The cursor moves back by the white space removed in front of it: at 2 in "a b" it has "a "
    // before it, one character of which stays, so it ends at 1.
    QTest::newRow("space typed inside") << "trim"
                                        << "ab" << 1 << "a b" << 2 << "ab" << 1;
    QTest::newRow("letter typed") << "trim"
                                  << "ab" << 2 << "abc" << 3 << "abc" << 3;
    // Of the five characters before the cursor, " x y ", only x and y survive, so the cursor lands
    // at 2, between the pasted text and the old "ab".
    QTest::newRow("paste with spaces") << "trim"
                                       << "ab" << 0 << " x y ab" << 5 << "xyab" << 2;
    // A tab goes as well as a space, and with nothing left the cursor has to be 0.
    QTest::newRow("only white space") << "trim"
                                      << "" << 0 << " \t" << 2 << "" << 0;
    QTest::newRow("all replaced by a space") << "trim"
                                             << "abc" << 0 << " " << 1 << "" << 0;
    // The first letter is raised and the rest lowered; the length does not change, so neither does
    // the cursor.
    QTest::newRow("upper case first") << "upper"
                                      << "" << 0 << "iVAN" << 4 << "Ivan" << 4;
    QTest::newRow("upper of blank") << "upper"
                                    << "" << 0 << "  " << 2 << "" << 0;
    QTest::newRow("Cyrillic name") << "upper"
                                   << "" << 0 << "иван" << 4 << "Иван" << 4;
    // Trimming joins the words to "ivanPETROV" and takes the cursor from 15 to 10; the second
    // formatter then gives "Ivanpetrov". The inner capital is lost because the words are already
    // one when it runs.
    QTest::newRow("two words with spaces")
        << "name"
        << "" << 0 << "  ivan  PETROV " << 15 << "Ivanpetrov" << 10;
  }
  void formatters() {
    QFETCH(QString, kind);
    QFETCH(QString, oldText);
    QFETCH(int, oldCursor);
    QFETCH(QString, edited);
    QFETCH(int, editedCursor);
    const TrimTextFormatter trim;
    const UpperCaseTextFormatter upper;
    const EditingValue before{oldText, oldCursor};
    EditingValue value{edited, editedCursor};
    // The two negated tests let "name" pass through both formatters, the second working on the
    // first one's result. `before` stays the same for both, as it is the state ahead of the whole
    // edit.
    if (kind != QLatin1String("upper")) value = trim.formatEditUpdate(before, value);
    if (kind != QLatin1String("trim")) value = upper.formatEditUpdate(before, value);
    QTEST(value.text, "text");
    QTEST(value.cursor, "cursor");
  }

  void aSpaceTypedInAnEmailFieldDisappearsAndTheCursorStays() {
    QLineEdit field;
    const TrimTextFormatter trim;
    applyFormatters(&field, {&trim});
    // The keys arrive one at a time, so the space is removed before the next n is typed and that n
    // joins "an". The cursor ends at 7, the length of "ann@lab".
    QTest::keyClicks(&field, QStringLiteral("an n@lab"));
    QCOMPARE(field.text(), QStringLiteral("ann@lab"));
    QCOMPARE(field.cursorPosition(), 7);
    // An edit in the middle: the space typed at 3 vanishes and leaves the cursor there, so x goes
    // in after "ann" and the cursor stands at 4 rather than jumping to the end.
    field.setCursorPosition(3);
    QTest::keyClicks(&field, QStringLiteral(" x"));
    QCOMPARE(field.text(), QStringLiteral("annx@lab"));
    QCOMPARE(field.cursorPosition(), 4);
    // Clearing from code is no edit, and the next edit starts from it.
    field.clear();
    // Starting from an empty field, the leading space leaves nothing, b stays, and the trailing
    // space goes again.
    QTest::keyClicks(&field, QStringLiteral(" b "));
    QCOMPARE(field.text(), QStringLiteral("b"));
    QCOMPARE(field.cursorPosition(), 1);
  }

  void aDataChangeReplacesOnlyItsFields() {
    ScriptedAuthServer server;
    Flow flow(server);
    LoginBloc login(flow.authCubit, flow.auth);
    // An empty optional means "leave this field alone", which differs from an empty string. The
    // second event carries just the password, and the address from the first must survive it.
    login.add<LoginDataChanged>(QStringLiteral("a@b.c"), std::nullopt);
    login.add<LoginDataChanged>(std::nullopt, QStringLiteral("pw1"));
    QVERIFY(waitUntil([&] { return login.state().password == QLatin1String("pw1"); }));
    QCOMPARE(login.state().email, QStringLiteral("a@b.c"));

    SignupBloc signup(flow.authCubit, flow.auth);
    SignupDataChanged names;
    names.surname = QStringLiteral("Doe");
    names.firstName = QStringLiteral("Cy");
    signup.add(std::make_shared<const SignupDataChanged>(names));
    SignupDataChanged middle;
    middle.middleName = QStringLiteral("Al");
    signup.add(std::make_shared<const SignupDataChanged>(middle));
    // Waits for the field of the last event; the names from the event before it must be there as
    // well. The full name joins surname, first name and middle name in that order.
    QVERIFY(waitUntil([&] { return !signup.state().middleName.isEmpty(); }));
    QCOMPARE(signup.state().fullName(), QStringLiteral("Doe Cy Al"));
  }

  // `delayMs`, `code` and `message` script the server, `repositoryLimitMs` is the time-out given
  // to the repository, and `status` is the form's final state as `statusName` spells it.
  void loginSubmission_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("repositoryLimitMs");
    QTest::addColumn<bool>("serverGone");
    QTest::addColumn<QString>("status");
    QTest::newRow("accepted") << 0 << 0 << "" << 2000 << false << "success";
    QTest::newRow("refused") << 0 << int(grpc::StatusCode::UNAUTHENTICATED)
                             << "errors.server.login.invalid_password" << 2000 << false
                             << "failed: errors.server.login.invalid_password";
    // The form's own 3-s limit holds even where the repository would wait longer.
    QTest::newRow("answer after 3 s") << 3500 << 0 << "" << 10000 << false << "connection failed";
    // The answer would come at 2.5 s, inside the form's 3 s but past the repository's 2 s, so here
    // the repository is the one to give up.
    QTest::newRow("repository time-out") << 2500 << 0 << "" << 2000 << false << "connection failed";
    QTest::newRow("auth server down") << 0 << 0 << "" << 2000 << true << "connection failed";
  }
  void loginSubmission() {
    QFETCH(int, delayMs);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, repositoryLimitMs);
    QFETCH(bool, serverGone);
    QFETCH(QString, status);
    auto server = std::make_unique<ScriptedAuthServer>();
    server->script("login", {std::chrono::milliseconds(delayMs), code, message.toStdString()});
    server->setCredentials("ann@lab.org", "Lee Ann", 0, "tok", "sid-login");
    Flow flow(*server, std::chrono::milliseconds(repositoryLimitMs));
    // The server goes after the flow is built, since the flow takes its address and port from it.
    // The login then finds nobody listening on that port.
    if (serverGone) server.reset();
    LoginBloc login(flow.authCubit, flow.auth);
    QStringList seen;
    // Connected before the first event, so that the list holds the data change as well as the two
    // states of the submission.
    connect(&login, &StateHolder::stateChanged,
            [&] { seen << statusName(login.state().formStatus); });

    login.add<LoginDataChanged>(QStringLiteral("ann@lab.org"), QStringLiteral("pw"));
    login.add<LoginSubmitted>();
    // Three states are due: the data change, "submitting" and the outcome. Six seconds leave room
    // for the slowest row, which ends at the form's 3-s limit.
    QVERIFY(waitUntil([&] { return seen.size() == 3; }, 6s));
    // Skips the first entry, which comes from the data change and says nothing about the
    // submission.
    QCOMPARE(seen.mid(1), (QStringList{QStringLiteral("submitting"), status}));
    QCOMPARE(flow.loggedInAs(QStringLiteral("sid-login")), status == QLatin1String("success"));
    // A login that passed its limit is cancelled: an answer arriving later keeps no token.
    if (delayMs > 0) QTest::qWait(1000);
    // By now the late answers would have arrived: the 3.5-s one was given up at 3 s and the 2.5-s
    // one at 2 s, and the extra second passes both.
    QCOMPARE(flow.platform.stored.contains(QStringLiteral("token")),
             status == QLatin1String("success"));
    // The form keeps its input for another try.
    QCOMPARE(login.state().email, QStringLiteral("ann@lab.org"));
    QCOMPARE(login.state().password, QStringLiteral("pw"));
  }

  // Whatever the keychain does (refuse, or ask the user and answer late or never), a login or a
  // sign-up confirmation that the server accepted starts the session, and the token lands nowhere
  // but in the keychain.
  void anAcceptedLoginStartsTheSessionWhateverTheStore_data() {
    QTest::addColumn<Keychain>("keychain");
    QTest::addColumn<bool>("confirmation");
    const std::pair<const char*, Keychain> keychains[] = {{"no keychain", Keychain::none},
                                                          {"refusing", Keychain::refusing},
                                                          {"writes wait", Keychain::writesWait},
                                                          {"never answering", Keychain::silent}};
    // Crosses the four awkward keychains with the two ways to start a session, giving eight rows.
    // The working keychain is left out, as the login submission test covers it.
    for (const auto& [name, keychain] : keychains) {
      QTest::addRow("login, %s", name) << keychain << false;
      QTest::addRow("sign-up confirmation, %s", name) << keychain << true;
    }
  }
  void anAcceptedLoginStartsTheSessionWhateverTheStore() {
    QFETCH(Keychain, keychain);
    QFETCH(bool, confirmation);
    ScriptedAuthServer server;
    server.setCredentials("ann@lab.org", "Lee Ann", 2, "token-accepted", "sid-accepted");
    Flow flow(server, 2s, keychain);
    // The session has to be logged out first; otherwise the check on the sid further down would
    // not show that this login started it.
    QVERIFY(std::holds_alternative<Unauthenticated>(flow.session.state()));

    // Declared ahead of `form`, so it outlives the holder whose state changes write to it.
    QString shown;
    std::unique_ptr<StateHolder> form;
    if (confirmation) {
      // `form` owns the holder through its base class, while the typed pointer gives access to its
      // state. The lambda captures that pointer by value because it is local to this branch and
      // the signal fires after the branch has ended.
      auto* bloc = new ConfirmBloc(flow.authCubit, flow.auth);
      form.reset(bloc);
      connect(bloc, &StateHolder::stateChanged,
              [&, bloc] { shown = statusName(bloc->state().status); });
      bloc->add<ConfirmSubmitted>(ConfirmType::signup, QStringLiteral("ann@lab.org"),
                                  QStringLiteral("123456"));
    } else {
      auto* bloc = new LoginBloc(flow.authCubit, flow.auth);
      form.reset(bloc);
      connect(bloc, &StateHolder::stateChanged,
              [&, bloc] { shown = statusName(bloc->state().formStatus); });
      bloc->add<LoginDataChanged>(QStringLiteral("ann@lab.org"), QStringLiteral("pw"));
      bloc->add<LoginSubmitted>();
    }
    QVERIFY(waitUntil([&] { return !shown.isEmpty() && shown != QLatin1String("submitting"); }));
    QCOMPARE(shown, QStringLiteral("success"));
    QVERIFY(flow.loggedInAs(QStringLiteral("sid-accepted")));
    // Looks through the keys and values of the preference writes recorded so far: a token the
    // keychain would not take must not be stored there instead.
    QVERIFY(!flow.platform.preferencesHold(QStringLiteral("token-accepted")));

    // A keychain that answers late changes nothing of the session.
    flow.platform.answerHeld();
    // Gives whatever the late replies set off time to run before the session is checked again.
    // With no keychain or a refusing one nothing was held, and this merely repeats the check.
    QTest::qWait(50);
    QVERIFY(flow.loggedInAs(QStringLiteral("sid-accepted")));
    QVERIFY(!flow.platform.preferencesHold(QStringLiteral("token-accepted")));
  }

  // The automatic login at start needs the stored token: a keychain that never answers shows the
  // login screen once the read reaches its limit, instead of keeping the start waiting.
  void startUpWithAKeychainThatNeverAnswersShowsTheLoginScreen() {
    ScriptedAuthServer server;
    // The short limit keeps the test quick: the constructor waits until the session gives up on
    // the held token read, about 300 ms.
    Flow flow(server, 300ms, Keychain::silent);
    QVERIFY(std::holds_alternative<Unauthenticated>(flow.session.state()));
    // Exactly one read, still unanswered: the session did ask for the token, and did not ask again
    // after the limit.
    QCOMPARE(flow.platform.heldCalls(engine::channels::secure_store::kRead), 1);
    // Without a token there is nothing to check with the server, so start-up must not contact it.
    QVERIFY(server.calls().empty());
  }

  // Quitting while the keychain still asks: the holders and the repository go with its calls
  // pending, and whatever comes back later (an answer, or the read's limit) reaches none of them.
  void theHoldersMayGoWhileTheKeychainIsAsking_data() {
    QTest::addColumn<bool>("answeredLater");
    QTest::newRow("answered after they are gone") << true;
    QTest::newRow("never answered") << false;
  }
  void theHoldersMayGoWhileTheKeychainIsAsking() {
    QFETCH(bool, answeredLater);
    namespace ss = engine::channels::secure_store;
    ScriptedAuthServer server;
    server.setCredentials("ann@lab.org", "Lee Ann", 2, "token-accepted", "sid-accepted");
    // Lives outside the inner block, because the held replies are kept in it and must still be
    // callable after the holders are gone.
    AuthPlatform platform(Keychain::silent);
    // Gives the held read something to return. Were the answer to reach a session after all, it
    // would carry a token to log in with, and the last check would notice.
    platform.stored[QStringLiteral("token")] = QStringLiteral("token-old");
    {
      RiverStreams river;
      AuthRepository auth(server.service(), 300ms, platform.secureStore, platform.deviceInfo);
      SessionCubit session(auth, river, *platform.settings);  // reads the token at once
      AuthCubit authCubit(session);
      LoginBloc login(authCubit, auth);
      login.add<LoginDataChanged>(QStringLiteral("ann@lab.org"), QStringLiteral("pw"));
      login.add<LoginSubmitted>();
      // A held write means the server has accepted the login and the token is on its way to the
      // keychain, so the holders are taken down in the middle of that call.
      QVERIFY(waitUntil([&] { return platform.heldCalls(ss::kWrite) == 1; }));
      // The read from start-up is still open too, so two replies are outstanding when the block
      // ends.
      QCOMPARE(platform.heldCalls(ss::kRead), 1);
      // Closed in the reverse order of their making, the form before the session it reports to,
      // and both before the block destroys them.
      login.close();
      session.close();
    }
    // Answers in the order the calls came: the read first, with "token-old", and then the write of
    // the new token.
    if (answeredLater) platform.answerHeld();
    QTest::qWait(600);  // past the read's limit
    // No automatic login may follow, neither from the late token nor from the limit running out.
    QVERIFY(server.calls("loginWithToken").empty());
  }

  // `code` is the server's status for the first step, 0 for accepted. A refusal has to reach the
  // form with the server's message unchanged.
  void signupAndRecoveryLeadToTheirConfirmation_data() {
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::newRow("sign-up") << false << 0 << "success";
    QTest::newRow("sign-up refused") << false << int(grpc::StatusCode::ALREADY_EXISTS)
                                     << "failed: errors.server.signup.already_exists";
    QTest::newRow("recovery") << true << 0 << "success";
    QTest::newRow("recovery refused") << true << int(grpc::StatusCode::NOT_FOUND)
                                      << "failed: errors.server.recover_password.unregistered";
  }
  void signupAndRecoveryLeadToTheirConfirmation() {
    QFETCH(bool, recovery);
    QFETCH(int, code);
    QFETCH(QString, status);
    ScriptedAuthServer server;
    if (recovery) {
      // The message is scripted in the accepted row too, where it has no effect: with status 0 the
      // server answers OK and drops it.
      server.script("recoverPassword", {0ms, code, "errors.server.recover_password.unregistered"});
    } else {
      server.script("signup", {0ms, code, "errors.server.signup.already_exists"});
    }
    Flow flow(server);
    QString shown;
    std::unique_ptr<StateHolder> form;
    if (recovery) {
      auto* bloc = new PasswordRecoveryBloc(flow.authCubit, flow.auth);
      form.reset(bloc);
      PasswordRecoveryDataChanged data;
      data.email = QStringLiteral("bo@lab.org");
      data.password1 = QStringLiteral("new123");
      bloc->add(std::make_shared<const PasswordRecoveryDataChanged>(data));
      bloc->add<PasswordRecoverySubmitted>();
      // Connecting after the events were added is enough here, as the wait below looks for the
      // final status and not for the states on the way.
      connect(bloc, &StateHolder::stateChanged,
              [&, bloc] { shown = statusName(bloc->state().formStatus); });
    } else {
      auto* bloc = new SignupBloc(flow.authCubit, flow.auth);
      form.reset(bloc);
      SignupDataChanged data;
      data.email = QStringLiteral("bo@lab.org");
      data.password1 = QStringLiteral("new123");
      bloc->add(std::make_shared<const SignupDataChanged>(data));
      bloc->add<SignupSubmitted>();
      connect(bloc, &StateHolder::stateChanged,
              [&, bloc] { shown = statusName(bloc->state().formStatus); });
    }
    QVERIFY(waitUntil([&] { return shown == status; }));
    // Null unless the flow has moved on to its confirmation screen, which must happen exactly when
    // the server accepted the request.
    const auto* confirm = std::get_if<AuthStateConfirm>(&flow.authCubit.state());
    QCOMPARE(confirm != nullptr, code == 0);
    if (confirm) {
      QCOMPARE(confirm->email, QStringLiteral("bo@lab.org"));
      // The type has to travel with the address, since it decides which of the two confirmation
      // calls the code is later sent to.
      QCOMPARE(confirm->type, recovery ? ConfirmType::passwordRecovery : ConfirmType::signup);
    }
  }

  void confirmationStartsTheSessionAndAWrongCodeIsShown() {
    ScriptedAuthServer server;
    server.setCredentials("bo@lab.org", "Bo", 0, "tok", "sid-confirmed");
    // The credentials are set from the start, but a failed call does not hand them out, so the
    // first attempt cannot start a session.
    server.script("confirmSignup", {0ms, int(grpc::StatusCode::INVALID_ARGUMENT),
                                    "errors.server.confirmation_code.invalid_code"});
    Flow flow(server);
    ConfirmBloc confirm(flow.authCubit, flow.auth);
    confirm.add<ConfirmSubmitted>(ConfirmType::signup, QStringLiteral("bo@lab.org"),
                                  QStringLiteral("000000"));
    QVERIFY(waitUntil([&] {
      return statusName(confirm.state().status) ==
             QLatin1String("failed: errors.server.confirmation_code.invalid_code");
    }));
    QVERIFY(std::holds_alternative<Unauthenticated>(flow.session.state()));

    // An empty script means no delay and status 0, so it replaces the failure and the next
    // confirmation gets the credentials. The same form is used again, which shows that a wrong
    // code does not block it.
    server.script("confirmSignup", {});
    confirm.add<ConfirmSubmitted>(ConfirmType::signup, QStringLiteral("bo@lab.org"),
                                  QStringLiteral("123456"));
    QVERIFY(waitUntil([&] { return flow.loggedInAs(QStringLiteral("sid-confirmed")); }));
    // Read without another wait: once the session is seen to have started, the form must already
    // report success.
    QCOMPARE(statusName(confirm.state().status), QStringLiteral("success"));
    // Launching the session leaves the flow's screen as it was.
    QVERIFY(std::holds_alternative<AuthStateLogin>(flow.authCubit.state()));
  }

  void resendShowsAFreshConfirmationAndHidesRefusals_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("freshScreen");
    // A resend that works clears the earlier failure, so the form is back at "initial" and the
    // confirmation screen is shown anew.
    QTest::newRow("sent") << 0 << 0 << "initial" << true;
    // The expected text is the earlier confirmation's "wrong code", not the resend's own
    // "refused": the refusal leaves the form as it was.
    QTest::newRow("refused") << int(grpc::StatusCode::NOT_FOUND) << 0 << "failed: wrong code"
                             << false;
    // 2.5 s is past the flow's default limit of 2 s, and unlike a refusal a time-out does replace
    // the status.
    QTest::newRow("too slow") << 0 << 2500 << "connection failed" << false;
  }
  void resendShowsAFreshConfirmationAndHidesRefusals() {
    QFETCH(int, code);
    QFETCH(int, delayMs);
    QFETCH(QString, status);
    QFETCH(bool, freshScreen);
    ScriptedAuthServer server;
    server.script("confirmPasswordRecovery",
                  {0ms, int(grpc::StatusCode::INVALID_ARGUMENT), "wrong code"});
    // The message differs from the confirmation's on purpose, so a refusal that leaked into the
    // form would show up in the comparison.
    server.script("resendConfirmation", {std::chrono::milliseconds(delayMs), code, "refused"});
    Flow flow(server);
    ConfirmBloc confirm(flow.authCubit, flow.auth);
    // Counts arrivals at the confirmation screen. It stays at 0 through the failed confirmation,
    // so a 1 at the end can come from the resend alone.
    int confirmScreens = 0;
    connect(&flow.authCubit, &StateHolder::stateChanged, [&] {
      if (std::holds_alternative<AuthStateConfirm>(flow.authCubit.state())) ++confirmScreens;
    });
    // A failed confirmation first, so that a refused resend visibly leaves it in place.
    confirm.add<ConfirmSubmitted>(ConfirmType::passwordRecovery, QStringLiteral("bo@lab.org"),
                                  QStringLiteral("111111"));
    confirm.add<ResendCodeRequest>(ConfirmType::passwordRecovery, QStringLiteral("bo@lab.org"));
    // The server logs a call before its delay, so this ends once the resend is under way. Without
    // it, the next wait could find the form idle too early.
    QVERIFY(waitUntil([&] { return server.calls("resendConfirmation").size() == 1; }));
    // Four seconds cover the slow row, which ends at the 2-s limit.
    QVERIFY(waitUntil([&] { return !confirm.isBusy(); }, 4s));
    QCOMPARE(statusName(confirm.state().status), status);
    QCOMPARE(confirmScreens, freshScreen ? 1 : 0);
  }
};

// Creates the application object that `QLineEdit` needs. The include after it brings in the
// meta-object code, which has to be compiled here because the test class is declared in this
// source file and not in a header.
QTEST_MAIN(TestAuthForms)
#include "tst_auth_forms.moc"
