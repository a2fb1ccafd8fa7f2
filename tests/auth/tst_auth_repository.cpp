// The auth repository against an auth service on 127.0.0.1 (real gRPC over mutual TLS) whose
// answers the test scripts.

#include "auth_fixture.h"
#include "scripted_auth_server.h"

#include "core/async/errors.h"
#include "features/auth/auth_repository.h"

#include <grpcpp/support/status_code_enum.h>

#include <QTemporaryDir>

using namespace std::chrono_literals;
using testing_support::AuthPlatform;
using testing_support::Keychain;
using testing_support::runTask;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedAuthServer;

// Registers ConfirmType with Qt's meta-type system, through which QTest data tables store a column
// and QFETCH reads it back; the confirmation and resend tables use it as a column type.
Q_DECLARE_METATYPE(ConfirmType)

namespace ch = engine::channels;

namespace {

// The failure a task ended with, rethrown as a pointer for the checks.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = 5s) {
  // The exception is caught whatever its type and kept as a pointer, so its real type survives for
  // failureName() and as(). A null result means the task succeeded.
  try {
    runTask(std::move(task), limit);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The kind of failure, for tables.
QString failureName(const std::exception_ptr& error) {
  // Rethrowing is the way to get at the type behind an exception_ptr. Handlers are tried from top
  // to bottom, so a type derived from KestrovaError has to stand above that handler, or it would
  // be named by its message alone.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TimeoutError&) {
    return QStringLiteral("time-out");
  } catch (const PlatformError& e) {
    return QStringLiteral("platform: ") + e.code();
  } catch (const KestrovaError& e) {
    return e.message();
  } catch (...) {
    return QStringLiteral("other");
  }
  // Reached when the pointer is null, that is, when the task did not fail.
  return QStringLiteral("none");
}

// Looks for a failure of type E and copies it into keep, because the caught reference cannot be
// used after the handler ends. The returned pointer belongs to keep and lives as long as it does.
// A null error or another type leaves keep as it was, so callers pass an empty one and get null
// back.
template <typename E>
const E* as(const std::exception_ptr& error, std::unique_ptr<E>& keep) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E& e) {
    keep = std::make_unique<E>(e);
  } catch (...) {
  }
  return keep.get();
}

}  // namespace

// Runs the real repository against a scripted server and a simulated platform, then checks three
// sides of each scenario as needed: what the task returned or threw, what the server recorded, and
// what the platform store holds. A test may swap the platform or the time-out, but must then build
// the repository again.
class TestAuthRepository : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedAuthServer> server;
  std::unique_ptr<AuthPlatform> platform;
  // Declared last and so destroyed first, before the platform and server it was built from.
  std::unique_ptr<AuthRepository> auth;

  // A test that replaces the platform has to call this again before it uses auth, since the
  // existing repository was given the store and device info of the old one.
  void makeRepository(std::chrono::milliseconds timeout = 2s) {
    auth = std::make_unique<AuthRepository>(server->service(), timeout, platform->secureStore,
                                            platform->deviceInfo);
  }

 private Q_SLOTS:
  // QTest runs this before every test function and every data row, so no stored token or recorded
  // call carries over from one row to the next.
  void init() {
    server = std::make_unique<ScriptedAuthServer>();
    platform = std::make_unique<AuthPlatform>();
    makeRepository();
  }
  // Also runs after a failed check. The repository goes first because it was made from the other
  // two.
  void cleanup() {
    auth.reset();
    platform.reset();
    server.reset();
  }

  void loginSendsTheFormAndKeepsTheAnswersToken() {
    // The third argument is the role as a number: 3 is read as admin here, 2 as expert in the
    // automatic login below.
    server->setCredentials("ann@lab.org", "Lee Ann", 3, "token-new", "sid-1");
    const AuthCredentials c = runTask(auth->login(
        QStringLiteral("dev-1"), QStringLiteral("ann@lab.org"), QStringLiteral("pa ss9")));
    QCOMPARE(c.email, QStringLiteral("ann@lab.org"));
    QCOMPARE(c.fullname, QStringLiteral("Lee Ann"));
    QCOMPARE(c.role, UserRole::admin);
    QCOMPARE(c.token, QStringLiteral("token-new"));
    QCOMPARE(c.sid, QStringLiteral("sid-1"));
    QCOMPARE(platform->stored.value(QStringLiteral("token")), QStringLiteral("token-new"));

    const auto calls = server->calls("login");
    // A failed QCOMPARE returns from the test, so calls[0] is not reached with an empty list.
    QCOMPARE(calls.size(), 1u);
    // Requests are recorded as protobuf text, one field as name: "value", which is why the checks
    // search for such fragments.
    QVERIFY(calls[0].request.find("email: \"ann@lab.org\"") != std::string::npos);
    QVERIFY(calls[0].request.find("password: \"pa ss9\"") != std::string::npos);
    QVERIFY(calls[0].request.find("device: \"dev-1\"") != std::string::npos);
    // A login has no session yet and sends no metadata; signout, by contrast, carries a sid there.
    QVERIFY(calls[0].metadata.empty());
  }

  void autoLoginWithoutATokenAsksNobody() {
    std::unique_ptr<KestrovaError> error;
    // The store is empty after init(), so the failure has to arise before any request is made.
    QVERIFY(as(failureOf(auth->attemptAutoLogin()), error));
    QCOMPARE(error->message(), QStringLiteral("invalid token"));
    QVERIFY(server->calls().empty());
  }

  void autoLoginSendsTheStoredTokenAndKeepsTheNewOne() {
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-old");
    server->setCredentials("ann@lab.org", "Lee Ann", 2, "token-next", "sid-2");
    const AuthCredentials c = runTask(auth->attemptAutoLogin());
    QCOMPARE(c.sid, QStringLiteral("sid-2"));
    QCOMPARE(c.role, UserRole::expert);
    // Comparing the whole text, not a fragment, shows that the token is the one field written to
    // the request.
    QCOMPARE(server->calls("loginWithToken").at(0).request, std::string("token: \"token-old\"\n"));
    // The answer's token replaces the one just used, so the next automatic login would send
    // token-next.
    QCOMPARE(platform->stored.value(QStringLiteral("token")), QStringLiteral("token-next"));
  }

  // The keychain may refuse, or ask the user first and so answer late or never: a login the server
  // accepted is finished all the same, and the token is written afterwards (when the keychain
  // answers at all) and never anywhere else.
  void aLoginTheServerAcceptedDoesNotWaitForTheStore_data() {
    QTest::addColumn<Keychain>("keychain");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("no keychain") << Keychain::none << false;
    QTest::newRow("refusing") << Keychain::refusing << false;
    QTest::newRow("writes wait for a prompt") << Keychain::writesWait << false;
    QTest::newRow("never answering") << Keychain::silent << false;
    QTest::newRow("automatic, writes wait for a prompt") << Keychain::writesWait << true;
  }
  void aLoginTheServerAcceptedDoesNotWaitForTheStore() {
    QFETCH(Keychain, keychain);
    QFETCH(bool, automatic);
    platform = std::make_unique<AuthPlatform>(keychain);
    // The repository from init() was built with the platform that has just been replaced.
    makeRepository();
    // For a form login this is a null string, equal to what value() gives for a missing key, so
    // the same comparison serves both kinds of row.
    const QString before = automatic ? QStringLiteral("token-old") : QString();
    if (automatic) platform->stored[QStringLiteral("token")] = before;
    server->setCredentials("ann@lab.org", "Lee Ann", 2, "token-new", "sid-1");

    // The task is started and not run to its end in one call, because the checks below need to
    // look at it while a keychain write may still be pending.
    const auto outcome = testing_support::startTask(
        automatic
            ? auth->attemptAutoLogin()
            : auth->login(QStringLiteral("d"), QStringLiteral("ann@lab.org"), QStringLiteral("x")));
    QVERIFY2(testing_support::waitUntil([&] { return outcome->done; }),
             "the login waits for the keychain");
    QVERIFY(!outcome->error);
    QCOMPARE(outcome->value->sid, QStringLiteral("sid-1"));
    // The login is done, yet the store still holds what it held before: token-old in the automatic
    // row, nothing in the others.
    QCOMPARE(platform->stored.value(QStringLiteral("token")), before);
    QVERIFY(!platform->preferencesHold(QStringLiteral("token-new")));

    // A held write exists just in the rows whose keychain delays its answer. With no keychain or a
    // refusing one nothing is left pending.
    const bool asked = platform->heldCalls(ch::secure_store::kWrite) == 1;
    QCOMPARE(asked, keychain == Keychain::writesWait || keychain == Keychain::silent);
    // Lets the held calls go through. In the automatic row the store then moves from token-old to
    // token-new; in the "refusing" row nothing was held and it stays empty.
    platform->answerHeld();
    QCOMPARE(platform->stored.value(QStringLiteral("token")),
             asked ? QStringLiteral("token-new") : before);
  }

  // Without a token to read the automatic login fails before it asks the server: the store has
  // none, refuses, or does not answer within the time-out.
  void autoLoginWithoutAReadableTokenAsksNobody_data() {
    QTest::addColumn<Keychain>("keychain");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no keychain") << Keychain::none << "invalid token";
    QTest::newRow("refusing") << Keychain::refusing << "platform: failed";
    QTest::newRow("never answering") << Keychain::silent << "time-out";
  }
  void autoLoginWithoutAReadableTokenAsksNobody() {
    QFETCH(Keychain, keychain);
    platform = std::make_unique<AuthPlatform>(keychain);
    // Stored for all rows, so that the failure comes from the keychain's behaviour and not from a
    // missing entry, and so that the preferences check below has a token to look for.
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-old");
    // The short time-out keeps the "never answering" row quick: it fails after about 300 ms
    // instead of the usual 2 s.
    makeRepository(300ms);
    QTEST(failureName(failureOf(auth->attemptAutoLogin())), "failure");
    QVERIFY(server->calls().empty());
    QVERIFY(!platform->preferencesHold(QStringLiteral("token-old")));
  }

  // The store may answer after the repository is gone: what it answers is then left alone.
  void aStoreAnsweringAfterTheRepositoryIsGoneIsIgnored() {
    platform = std::make_unique<AuthPlatform>(Keychain::silent);
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-old");
    makeRepository();
    auto autoLogin = testing_support::startTask(auth->attemptAutoLogin());
    // Confirms that the task is suspended on the read before the repository is destroyed;
    // otherwise the test would not cover a late answer.
    QCOMPARE(platform->heldCalls(ch::secure_store::kRead), 1);
    auth.reset();

    platform->answerHeld();
    QVERIFY(testing_support::waitUntil([&] { return autoLogin->done; }));
    // The task still has to end, with an error, rather than hang or go on to log in with
    // token-old.
    QVERIFY(autoLogin->error);
    QVERIFY(server->calls().empty());
  }

  void sessionCheckAnswersOnlyValidAsTrue_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("valid");
    QTest::newRow("VALID") << 0 << true;
    QTest::newRow("INVALID") << 1 << false;
    QTest::newRow("TOKEN_EXPIRED") << 2 << false;
  }
  void sessionCheckAnswersOnlyValidAsTrue() {
    QFETCH(int, status);
    server->setSessionStatus(status);
    // QTEST compares with the "valid" column of the current row, so status 2, an expired token,
    // must give false just like status 1.
    QTEST(runTask(auth->checkSessionId(QStringLiteral("sid-9"))), "valid");
    // The session id travels in the request field called token.
    QCOMPARE(server->calls("checkAuthSession").at(0).request, std::string("token: \"sid-9\"\n"));
  }

  void confirmationUsesTheDeviceAndKeepsTheStoredToken_data() {
    QTest::addColumn<ConfirmType>("type");
    QTest::addColumn<QString>("method");
    QTest::newRow("sign-up") << ConfirmType::signup << QStringLiteral("confirmSignup");
    QTest::newRow("recovery") << ConfirmType::passwordRecovery
                              << QStringLiteral("confirmPasswordRecovery");
  }
  void confirmationUsesTheDeviceAndKeepsTheStoredToken() {
    QFETCH(ConfirmType, type);
    QFETCH(QString, method);
    platform->stored[QStringLiteral("token")] = QStringLiteral("token-before");
    // The answer carries a token of its own, so the check on the store below can tell "left alone"
    // from "overwritten".
    server->setCredentials("bo@lab.org", "Bo", 0, "token-confirmed", "sid-3");
    const AuthCredentials c =
        runTask(auth->confirmCode(QStringLiteral("123456"), QStringLiteral("bo@lab.org"), type));
    QCOMPARE(c.sid, QStringLiteral("sid-3"));
    QCOMPARE(platform->stored.value(QStringLiteral("token")), QStringLiteral("token-before"));
    const auto calls = server->calls();
    QCOMPARE(calls.size(), 1u);
    // The type decides which remote method is called; the size check above rules out a call to
    // both.
    QCOMPARE(QString::fromStdString(calls[0].method), method);
    // confirmCode() takes no device argument, so the id has to come from the platform's device
    // info.
    QVERIFY(calls[0].request.find("device: \"" + AuthPlatform::kDevice.toStdString() + "\"") !=
            std::string::npos);
    QVERIFY(calls[0].request.find("code: \"123456\"") != std::string::npos);
  }

  void resendSendsTheTypeByNumber_data() {
    QTest::addColumn<ConfirmType>("type");
    QTest::addColumn<QString>("typeField");
    QTest::newRow("sign-up") << ConfirmType::signup << QString();  // 0 is not written
    QTest::newRow("recovery") << ConfirmType::passwordRecovery << QStringLiteral("type: 1");
  }
  void resendSendsTheTypeByNumber() {
    QFETCH(ConfirmType, type);
    QFETCH(QString, typeField);
    runTask(auth->resendConfirmCode(QStringLiteral("bo@lab.org"), type));
    const QString request =
        QString::fromStdString(server->calls("resendConfirmation").at(0).request);
    // For sign-up the text must have no type field at all; for recovery it must have one, and the
    // next line checks that its value is 1.
    QCOMPARE(request.contains(QStringLiteral("type:")), !typeField.isEmpty());
    if (!typeField.isEmpty()) QVERIFY(request.contains(typeField));
  }

  void signupSendsABasicAccountAndTheInvitation() {
    runTask(auth->signup(QStringLiteral("cy@lab.org"), QStringLiteral("Doe Cy Al"),
                         QStringLiteral("INV-1"), QStringLiteral("secret1")));
    const std::string request = server->calls("signup").at(0).request;
    QVERIFY(request.find("fullname: \"Doe Cy Al\"") != std::string::npos);
    QVERIFY(request.find("invitationCode: \"INV-1\"") != std::string::npos);
    QVERIFY(request.find("password: \"secret1\"") != std::string::npos);
    QVERIFY(request.find("role:") == std::string::npos);  // 0, basic
    // Signing up yields no token to keep; the account still has to be confirmed.
    QVERIFY(platform->stored.isEmpty());
  }

  void signoutCarriesTheAccountsSid() {
    runTask(auth->signout(QStringLiteral("dev-1"), QStringLiteral("ann@lab.org"),
                          QStringLiteral("sid-own")));
    const auto call = server->calls("signout").at(0);
    // The sid given by the caller goes into the call's metadata, once, and not into the message.
    QCOMPARE(call.metadata.count("sid"), 1u);
    QCOMPARE(call.metadata.find("sid")->second, std::string("sid-own"));
    QVERIFY(call.request.find("device: \"dev-1\"") != std::string::npos);
  }

  void refusalsCarryTheStatusMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("catalogue key") << QStringLiteral("errors.server.login.invalid_password")
                                   << QStringLiteral("errors.server.login.invalid_password");
    // An empty status message is reported as the text "null", so callers get a non-empty message
    // in this case too.
    QTest::newRow("no message") << QString() << QStringLiteral("null");
  }
  void refusalsCarryTheStatusMessage() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    platform->stored[QStringLiteral("token")] = QStringLiteral("kept");
    // A scripted answer is a delay, a status code and a status message.
    server->script("login", {0ms, grpc::StatusCode::UNAUTHENTICATED, message.toStdString()});
    std::unique_ptr<AuthException> error;
    QVERIFY(as(
        failureOf(auth->login(QStringLiteral("d"), QStringLiteral("a@b.c"), QStringLiteral("bad"))),
        error));
    QCOMPARE(error->message(), expected);
    // A refused login must not disturb the token of an earlier one.
    QCOMPARE(platform->stored.value(QStringLiteral("token")), QStringLiteral("kept"));
  }

  void aSlowAnswerIsATimeOutAndNoRefusal() {
    // The delay of 2500 ms exceeds the repository's 2 s, and status 0 is OK, so lateness is the
    // one reason to fail. The 5 s limit of failureOf() leaves room for it.
    server->script("login", {2500ms, 0, {}});
    std::unique_ptr<TimeoutError> error;
    QVERIFY(as(
        failureOf(auth->login(QStringLiteral("d"), QStringLiteral("a@b.c"), QStringLiteral("x"))),
        error));
    QVERIFY(platform->stored.isEmpty());
  }

  void anAnswerWithAnUnknownRoleFails() {
    // No role has the number 6. The answer also holds a token, which must not be stored when the
    // role cannot be read.
    server->setCredentials("a@b.c", "A", 6, "t", "s");
    std::unique_ptr<UnknownRoleError> error;
    QVERIFY(as(
        failureOf(auth->login(QStringLiteral("d"), QStringLiteral("a@b.c"), QStringLiteral("x"))),
        error));
    QVERIFY(platform->stored.isEmpty());
  }

  void aChannelThatCannotBeSetUpIsNotKept() {
    QTemporaryDir emptyAssets;
    const QByteArray assets = qgetenv("KESTROVA_ASSETS_DIR");
    // An empty assets directory makes the channel setup fail, so the call ends before anything
    // reaches the server.
    qputenv("KESTROVA_ASSETS_DIR", emptyAssets.path().toUtf8());
    std::unique_ptr<ChannelSetupError> error;
    QVERIFY(as(failureOf(auth->checkSessionId(QStringLiteral("s"))), error));
    QVERIFY(error->message().isEmpty());
    QVERIFY(server->calls().empty());

    qputenv("KESTROVA_ASSETS_DIR", assets);
    // The same repository succeeds once the directory is back, which shows that the failed setup
    // was not remembered.
    QVERIFY(runTask(auth->checkSessionId(QStringLiteral("s"))));
  }

  void aServerThatIsGoneIsUnreachableNotARefusal() {
    server.reset();
    std::unique_ptr<RpcError> error;
    QVERIFY(as(failureOf(auth->checkSessionId(QStringLiteral("s"))), error));
    // A lost server surfaces as RpcError with the gRPC code, not as the AuthException that a
    // refused login gives.
    QCOMPARE(error->code(), static_cast<int>(grpc::StatusCode::UNAVAILABLE));
    server = std::make_unique<ScriptedAuthServer>();  // for cleanup
  }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestAuthRepository)
#include "tst_auth_repository.moc"
