// Accounts, sessions and the transport of kestrova-server, against the real binary over gRPC with
// mutual TLS.

#include "server_harness.h"

#include "auth_service.grpc.pb.h"
#include "control_service.grpc.pb.h"
#include "info_service.grpc.pb.h"
#include "status_service.grpc.pb.h"
#include "tile_service.grpc.pb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace kestrova::testing;
using kestrova::server::kBasic;
using kestrova::server::kExpert;

namespace {

constexpr const char* kDevice = "test-device";

// All tests work on one database, where a used address can be refused as taken. The counter is
// shared by the whole process, so two calls never give the same address, even for the same word.
std::string uniqueEmail(const char* what) {
  static int counter = 0;
  return std::string(what) + "-" + std::to_string(++counter) + "@kestrova.test";
}

}  // namespace

// One server, started in initTestCase(), serves nearly all tests; each makes its own accounts so
// that they do not get in each other's way. The helpers wrap the calls and collect passwords,
// session identifiers and tokens in m_secrets. Qt Test runs the slots in the order of declaration,
// and the log test near the end relies on that: it searches the log of everything before it for
// those secrets. A new test belongs above it if its requests are to be covered.
class TstServerAuth : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ServerHarness> m_server;
  std::unique_ptr<AuthService::Stub> m_auth;
  // Everything that must never reach the server's log.
  std::vector<std::string> m_secrets;

  // The password is noted before the call, so those of refused sign-ups are searched for in the
  // log too.
  grpc::Status signUp(const std::string& email, const std::string& password,
                      const std::string& invitation, int requestedRole = 0) {
    SignupRequest req;
    req.mutable_userinfo()->set_email(email);
    req.mutable_userinfo()->set_fullname("New Person");
    req.mutable_userinfo()->set_role(requestedRole);
    req.set_password(password);
    req.set_invitationcode(invitation);
    google::protobuf::Empty resp;
    m_secrets.push_back(password);
    return m_auth->signup(ServerHarness::context().get(), req, &resp);
  }

  // Type 0 confirms a sign-up and any other value a password recovery; the tests pass 1, the same
  // number that resend() puts into its request. Credentials are noted only on success, because a
  // refusal leaves none to note.
  grpc::Status confirm(int type, const std::string& email, const std::string& code,
                       UserCredentials* out) {
    ConfirmMessage req;
    req.set_email(email);
    req.set_device(kDevice);
    req.set_code(code);
    auto ctx = ServerHarness::context();
    const auto status = type == 0 ? m_auth->confirmSignup(ctx.get(), req, out)
                                  : m_auth->confirmPasswordRecovery(ctx.get(), req, out);
    if (status.ok()) {
      m_secrets.push_back(out->sid());
      m_secrets.push_back(out->token());
    }
    return status;
  }

  grpc::Status resend(const std::string& email, int type) {
    ResendConfirmRequest req;
    req.set_email(email);
    req.set_type(type);
    google::protobuf::Empty resp;
    return m_auth->resendConfirmation(ServerHarness::context().get(), req, &resp);
  }

  grpc::Status recover(const std::string& email, const std::string& password) {
    RecoverPasswordRequest req;
    req.set_email(email);
    req.set_password(password);
    google::protobuf::Empty resp;
    m_secrets.push_back(password);
    return m_auth->recoverPassword(ServerHarness::context().get(), req, &resp);
  }

  grpc::Status login(const std::string& email, const std::string& password,
                     UserCredentials* out = nullptr, const std::string& device = kDevice) {
    UserCredentials local;
    // Callers interested only in the status may leave out the credentials; the local object still
    // catches them so that they can be noted as secrets. The password is not noted here, so the
    // caller does it when it did not come from signUp().
    if (!out) out = &local;
    const auto status = m_server->login(email, password, out, device);
    if (status.ok()) {
      m_secrets.push_back(out->sid());
      m_secrets.push_back(out->token());
    }
    return status;
  }

  // Unlike login() this does not note the new session identifier, so a test that wants the log
  // searched for it adds it itself.
  grpc::Status loginWithToken(const std::string& token, UserCredentials* out) {
    CheckAuthRequest req;
    req.set_token(token);
    return m_auth->loginWithToken(ServerHarness::context().get(), req, out);
  }

  // The stub is a parameter because sessionExpires() asks a second server. The session identifier
  // travels in the request's token field. A failed call only warns and gives a default response,
  // so the status compared by the test is meaningful only without that warning.
  CheckAuthResponse checkSession(AuthService::Stub& auth, const std::string& sid) {
    CheckAuthRequest req;
    req.set_token(sid);
    CheckAuthResponse resp;
    const auto status = auth.checkAuthSession(ServerHarness::context().get(), req, &resp);
    if (!status.ok()) qWarning("checkAuthSession failed: %s", status.error_message().c_str());
    return resp;
  }

  // Signs a new account up with a fresh invitation and confirms it; answers its credentials.
  UserCredentials newConfirmedAccount(const std::string& email, const std::string& password) {
    // Each early return gives empty credentials, so the caller has to check that sid() is set. The
    // result of confirm() is not looked at for the same reason.
    UserCredentials creds;
    const auto invitation = m_server->createInvitation(1);
    if (!signUp(email, password, invitation).ok()) return creds;
    const auto mail = m_server->latestMail(email);
    if (!mail) return creds;
    m_secrets.push_back(mail->code());
    confirm(0, email, mail->code(), &creds);
    return creds;
  }

 private Q_SLOTS:
  void initTestCase() {
    m_server = std::make_unique<ServerHarness>(
        ServerHarness::Options{.extraArgs = {"--latest-version", "3.2.1"}});
    QVERIFY(m_server->start());
    m_auth = m_server->stub<AuthService>(PortRole::Auth);
    // The root account comes from the harness and not from signUp(), so its password has to be
    // noted by hand.
    m_secrets.push_back(m_server->root().password);
  }

  void statusAnswersWithoutSession() {
    auto status = m_server->stub<StatusService>(PortRole::Check);
    google::protobuf::Empty req;
    StatusResponse alive;
    QVERIFY(status->getStatus(ServerHarness::context().get(), req, &alive).ok());
    QVERIFY(alive.alive());
    VersionResponse version;
    QVERIFY(status->getLatestVersion(ServerHarness::context().get(), req, &version).ok());
    QCOMPARE(version.version(), std::string("3.2.1"));
  }

  // The whole road of a new user: invitation, sign-up, mailed code, confirmation, credentials.
  void signUpConfirmAndUseCredentials() {
    const auto email = uniqueEmail("newcomer");
    const std::string password = "first1pass";
    const auto invitation = m_server->createInvitation(2);
    // The requested role is ignored: new accounts are basic.
    QVERIFY(signUp(email, password, invitation, /*requestedRole=*/5).ok());

    QCOMPARE(login(email, password).error_message(), std::string("errors.server.login.not_confirmed"));

    const auto mail = m_server->latestMail(email);
    QVERIFY(mail);
    const auto code = mail->code();
    QCOMPARE(code.size(), std::size_t(6));
    m_secrets.push_back(code);

    UserCredentials creds;
    // The guess must differ from the real code: if that happens to be 000000, 111111 is used. It
    // costs one of the five tries a code has, so the right one still passes.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    QCOMPARE(confirm(0, email, wrong, &creds).error_message(),
             std::string("errors.server.confirmation_code.invalid_code"));
    QVERIFY(confirm(0, email, code, &creds).ok());
    QCOMPARE(creds.userinfo().email(), email);
    QCOMPARE(creds.userinfo().fullname(), std::string("New Person"));
    QCOMPARE(creds.userinfo().role(), kBasic);
    QCOMPARE(creds.sid().size(), std::size_t(64));
    QVERIFY(!creds.token().empty());
    // A used code cannot confirm twice.
    UserCredentials again;
    QVERIFY(!confirm(0, email, code, &again).ok());

    const auto session = checkSession(*m_auth, creds.sid());
    QCOMPARE(session.status(), VALID);
    QCOMPARE(session.email(), email);

    UserCredentials viaPassword;
    QVERIFY(login(email, password, &viaPassword).ok());
    QVERIFY(viaPassword.sid() != creds.sid());
    UserCredentials viaToken;
    QVERIFY(loginWithToken(viaPassword.token(), &viaToken).ok());
    m_secrets.push_back(viaToken.sid());
    QCOMPARE(viaToken.userinfo().email(), email);
    // Logging in with a token keeps the token but opens another session.
    QCOMPARE(viaToken.token(), viaPassword.token());
    QVERIFY(viaToken.sid() != viaPassword.sid());
    QCOMPARE(checkSession(*m_auth, viaToken.sid()).status(), VALID);
  }

  // One use of the invitation is taken by each confirmed sign-up, not by the sign-up request.
  void invitationUsesAreTakenOnConfirmation() {
    // With a single use, both sign-ups pass because asking takes nothing. The first confirmation
    // brings the count to 0, so the second confirmation fails, and so does a third sign-up,
    // already at the request.
    const auto invitation = m_server->createInvitation(1);
    const auto first = uniqueEmail("first");
    const auto second = uniqueEmail("second");
    QVERIFY(signUp(first, "pass1word", invitation).ok());
    QVERIFY(signUp(second, "pass2word", invitation).ok());  // the use is still there
    UserCredentials creds;
    QVERIFY(confirm(0, first, m_server->latestMail(first)->code(), &creds).ok());
    QCOMPARE(confirm(0, second, m_server->latestMail(second)->code(), &creds).error_message(),
             std::string("errors.server.signup.invitation_exceed"));
    QCOMPARE(signUp(uniqueEmail("third"), "pass3word", invitation).error_message(),
             std::string("errors.server.signup.invitation_exceed"));
    // The refused confirmation must not push the count below zero.
    QCOMPARE(m_server->sql("SELECT use_left FROM invite_decisions WHERE code = '" + invitation + "'"),
             std::string("0"));
  }

  // Each row breaks one thing. An empty e-mail stands for a fresh address and "valid" for a fresh
  // invitation, so the other inputs cannot be the cause of the refusal.
  void signUpRefusals_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("invitation");  // "valid" for a fresh one
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown invitation") << "" << "pass1word" << "NOSUCHCODE"
                                        << "errors.server.signup.invitation_invalid";
    QTest::newRow("empty invitation") << "" << "pass1word" << ""
                                      << "errors.server.signup.invitation_invalid";
    QTest::newRow("taken e-mail") << "root@kestrova.test" << "pass1word" << "valid"
                                  << "errors.server.signup.already_exists";
    QTest::newRow("taken e-mail, other case") << "ROOT@Kestrova.Test" << "pass1word" << "valid"
                                              << "errors.server.signup.already_exists";
    QTest::newRow("malformed e-mail") << "no-at-sign" << "pass1word" << "valid"
                                      << "errors.email.invalid";
    // The password a1 has a letter and a digit, so only its length can be at fault; the one in the
    // next row is long enough but has no digit.
    QTest::newRow("short password") << "" << "a1" << "valid" << "errors.password.length";
    QTest::newRow("password without digits") << "" << "password" << "valid"
                                             << "errors.password.digits";
  }
  void signUpRefusals() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, invitation);
    QFETCH(QString, key);
    const std::string address = email.isEmpty() ? uniqueEmail("refused") : email.toStdString();
    const std::string code =
        invitation == "valid" ? m_server->createInvitation(1) : invitation.toStdString();
    const auto status = signUp(address, password.toStdString(), code);
    QVERIFY(!status.ok());
    QCOMPARE(QString::fromStdString(status.error_message()), key);
    // A refusal must not send mail. For the rows with the root address this works because no test
    // has mail sent to that account.
    QVERIFY(!m_server->latestMail(address));
  }

  // A pending sign-up cannot be taken over while its code lives (it would swap the password of
  // someone else's account); once the code is dead, the address may sign up afresh.
  void pendingSignUpIsTakenOverOnlyWhenItsCodeIsDead() {
    const auto email = uniqueEmail("pending");
    QVERIFY(signUp(email, "owner1pass", m_server->createInvitation(1)).ok());
    // The second request has a valid invitation of its own, so the refusal can only come from the
    // pending account.
    QCOMPARE(signUp(email, "intruder1pass", m_server->createInvitation(1)).error_message(),
             std::string("errors.server.signup.already_exists"));
    // Dates the code back to the epoch instead of waiting for it to run out.
    m_server->sql("UPDATE confirmation_codes SET expires_at = 0 WHERE user_id = "
                  "(SELECT id FROM users WHERE email = '" + email + "')");
    QVERIFY(signUp(email, "second1try", m_server->createInvitation(1)).ok());
    UserCredentials creds;
    QVERIFY(confirm(0, email, m_server->latestMail(email)->code(), &creds).ok());
    // Proves that the later sign-up replaced the password of the pending account.
    QVERIFY(login(email, "second1try").ok());
  }

  void loginRefusals_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown e-mail") << "unknown" << "errors.server.login.invalid_email";
    QTest::newRow("wrong password") << "wrong" << "errors.server.login.invalid_password";
    QTest::newRow("unconfirmed account") << "unconfirmed" << "errors.server.login.not_confirmed";
    QTest::newRow("overlong password") << "overlong" << "errors.server.login.invalid_password";
  }
  void loginRefusals() {
    QFETCH(QString, which);
    QFETCH(QString, key);
    // Starts from a real account and spoils one part per row. For the unconfirmed row e-mail and
    // password stay right, so the state of the account alone causes the refusal.
    TestUser user = m_server->createUser(kBasic, {}, which != "unconfirmed");
    QVERIFY(!user.email.empty());
    m_secrets.push_back(user.password);
    if (which == "unknown") user.email = uniqueEmail("nobody");
    if (which == "wrong") user.password += "x";
    if (which == "overlong") user.password = std::string(100000, 'a');
    UserCredentials creds;
    const auto status = login(user.email, user.password, &creds);
    QCOMPARE(QString::fromStdString(status.error_message()), key);
    QVERIFY(creds.sid().empty());
  }

  // The made-up values have the 64 characters of a real session identifier but match nothing. The
  // two calls report this differently: the token login fails with an error, while the session
  // check succeeds and says INVALID without an e-mail.
  void tokenAndSessionOfUnknownValues() {
    UserCredentials creds;
    QCOMPARE(loginWithToken(std::string(64, 'a'), &creds).error_message(),
             std::string("errors.server.get_credentials"));
    QCOMPARE(loginWithToken("", &creds).error_message(),
             std::string("errors.server.get_credentials"));
    const auto unknown = checkSession(*m_auth, std::string(64, 'b'));
    QCOMPARE(unknown.status(), INVALID);
    QVERIFY(unknown.email().empty());
  }

  // Five wrong tries end a code; a resend issues a fresh one and the old one stops working.
  void codeDiesAfterFiveWrongTriesAndResendRevives() {
    const auto email = uniqueEmail("typo");
    QVERIFY(signUp(email, "typo1pass", m_server->createInvitation(1)).ok());
    const auto code = m_server->latestMail(email)->code();
    const std::string wrong = code == "999999" ? "888888" : "999999";
    UserCredentials creds;
    // The five tries use up the code, so the correct one is refused next, with the same key as a
    // wrong one.
    for (int i = 0; i < 5; ++i) QVERIFY(!confirm(0, email, wrong, &creds).ok());
    QCOMPARE(confirm(0, email, code, &creds).error_message(),
             std::string("errors.server.confirmation_code.invalid_code"));

    QVERIFY(resend(email, 0).ok());
    const auto fresh = m_server->latestMail(email)->code();
    // The new code may by chance equal the old one, and then the old one would be accepted; the
    // check is left out in that case.
    if (fresh != code) {
      QCOMPARE(confirm(0, email, code, &creds).error_message(),
               std::string("errors.server.confirmation_code.invalid_code"));
    }
    QVERIFY(confirm(0, email, fresh, &creds).ok());
  }

  // Sets the stored expiry, counted in Unix seconds, to one second ago. An expired code gives the
  // same key as a mistyped one.
  void expiredCodeIsRefused() {
    const auto email = uniqueEmail("late");
    QVERIFY(signUp(email, "late1pass", m_server->createInvitation(1)).ok());
    const auto code = m_server->latestMail(email)->code();
    // Fifteen minutes are over.
    m_server->sql("UPDATE confirmation_codes SET expires_at = strftime('%s','now') - 1 "
                  "WHERE user_id = (SELECT id FROM users WHERE email = '" + email + "')");
    UserCredentials creds;
    QCOMPARE(confirm(0, email, code, &creds).error_message(),
             std::string("errors.server.confirmation_code.invalid_code"));
  }

  // The new password applies only when the recovery code is confirmed.
  void recoverPassword() {
    const auto user = m_server->createUser(kBasic);
    m_secrets.push_back(user.password);
    QCOMPARE(recover(uniqueEmail("stranger"), "new1password").error_message(),
             std::string("errors.server.recover_password.unregistered"));

    QVERIFY(recover(user.email, "new1password").ok());
    QVERIFY(login(user.email, user.password).ok());  // nothing changed yet
    const auto first = m_server->latestMail(user.email)->code();
    QVERIFY(resend(user.email, 1).ok());
    const auto code = m_server->latestMail(user.email)->code();
    UserCredentials creds;
    if (first != code) {
      QCOMPARE(confirm(1, user.email, first, &creds).error_message(),
               std::string("errors.server.confirmation_code.invalid_code"));
    }
    // A recovery code does not confirm a sign-up, nor the other way round.
    QCOMPARE(confirm(0, user.email, code, &creds).error_message(),
             std::string("errors.server.confirmation_code.invalid_code"));
    QVERIFY(confirm(1, user.email, code, &creds).ok());
    QCOMPARE(creds.userinfo().email(), user.email);
    QCOMPARE(login(user.email, user.password).error_message(),
             std::string("errors.server.login.invalid_password"));
    QVERIFY(login(user.email, "new1password").ok());
  }

  // "none" keeps an address without an account; "confirmed" and "pending" make one. With type 0 an
  // unknown address and a confirmed account get different keys; with type 1 an unconfirmed account
  // is answered like an unknown one.
  void resendRefusals_data() {
    QTest::addColumn<QString>("account");  // none, confirmed, pending
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::newRow("sign-up code, unknown e-mail") << "none" << 0 << "errors.server.login.invalid_email";
    QTest::newRow("sign-up code, confirmed account") << "confirmed" << 0
                                                     << "errors.server.signup.already_exists";
    QTest::newRow("recovery code, unknown e-mail") << "none" << 1
                                                   << "errors.server.recover_password.unregistered";
    QTest::newRow("recovery code, none asked for") << "confirmed" << 1
                                                   << "errors.server.confirmation_code.invalid_code";
    QTest::newRow("recovery code, unconfirmed account") << "pending" << 1
                                                        << "errors.server.recover_password.unregistered";
  }
  void resendRefusals() {
    QFETCH(QString, account);
    QFETCH(int, type);
    QFETCH(QString, key);
    std::string email = uniqueEmail("resend");
    if (account == "confirmed") email = m_server->createUser(kBasic).email;
    if (account == "pending") email = m_server->createUser(kBasic, {}, false).email;
    QCOMPARE(QString::fromStdString(resend(email, type).error_message()), key);
  }

  // Sessions end after the lifetime given to the server.
  void sessionExpires() {
    // A second server with a lifetime of one second keeps the short sessions away from the other
    // tests. Its accounts are its own, as each harness has its own database.
    ServerHarness shortLived(ServerHarness::Options{.sessionLifetime = std::chrono::seconds(1)});
    QVERIFY(shortLived.start());
    const auto user = shortLived.createUser(kExpert);
    const auto sid = shortLived.loginSid(user);
    QVERIFY(!sid.empty());
    auto auth = shortLived.stub<AuthService>(PortRole::Auth);
    QCOMPARE(checkSession(*auth, sid).status(), VALID);
    // Half a second longer than the lifetime. The check above, in turn, has to reach the server
    // within a second of the login.
    QTest::qWait(1500);
    const auto expired = checkSession(*auth, sid);
    // Unlike an unknown session, an expired one is still recognised: it has its own status and
    // names the account.
    QCOMPARE(expired.status(), TOKEN_EXPIRED);
    QCOMPARE(expired.email(), user.email);
    // An expired session opens nothing.
    auto storage = shortLived.stub<StorageProvider>(PortRole::Info);
    DatasetIdentificator req;
    Dataset resp;
    QCOMPARE(storage->getDataset(ServerHarness::context(sid).get(), req, &resp).error_code(),
             grpc::StatusCode::UNAUTHENTICATED);
  }

  void signOut_data() {
    QTest::addColumn<QString>("caller");  // whose "sid" the call carries
    QTest::addColumn<bool>("ends");
    QTest::newRow("own sid") << "own" << true;
    QTest::newRow("no sid") << "none" << false;
    QTest::newRow("another account's sid") << "other" << false;
    QTest::newRow("unknown sid") << "unknown" << false;
  }
  // Logs one account in on two devices and signs out the laptop with a sid chosen by the row. Only
  // the account's own sid may end it; then both the session and the token of that device stop
  // working.
  void signOut() {
    QFETCH(QString, caller);
    QFETCH(bool, ends);
    const auto user = m_server->createUser(kBasic);
    m_secrets.push_back(user.password);
    UserCredentials here, elsewhere;
    QVERIFY(login(user.email, user.password, &here, "laptop").ok());
    QVERIFY(login(user.email, user.password, &elsewhere, "desktop").ok());

    std::string sid;
    if (caller == "own") sid = here.sid();
    if (caller == "other") sid = m_server->loginSid(m_server->createUser(kBasic));
    if (caller == "unknown") sid = std::string(64, 'c');
    SignoutRequest req;
    req.set_email(user.email);
    req.set_device("laptop");
    google::protobuf::Empty resp;
    // The call answers OK in every row, even when it changes nothing, so the effect is read from
    // the session and the token afterwards.
    QVERIFY(m_auth->signout(ServerHarness::context(sid).get(), req, &resp).ok());

    UserCredentials viaToken;
    QCOMPARE(checkSession(*m_auth, here.sid()).status(), ends ? INVALID : VALID);
    QCOMPARE(loginWithToken(here.token(), &viaToken).ok(), !ends);
    // The other device is not touched.
    QCOMPARE(checkSession(*m_auth, elsewhere.sid()).status(), VALID);
    QVERIFY(loginWithToken(elsewhere.token(), &viaToken).ok());
  }

  // After a few failures for one e-mail, its logins are answered late; other e-mails are not held
  // up meanwhile.
  void repeatedFailedLoginsAreSlowedDown() {
    const auto target = m_server->createUser(kBasic);
    const auto bystander = m_server->createUser(kBasic);
    m_secrets.push_back(target.password);
    m_secrets.push_back(bystander.password);
    for (int i = 0; i < 6; ++i) QVERIFY(!login(target.email, "wrong1guess").ok());

    // slowDone is atomic because it is read while the thread may still run; slowMs can stay plain,
    // as it is read only after join().
    std::atomic<bool> slowDone = false;
    qint64 slowMs = 0;
    std::thread slow([&] {
      QElapsedTimer t;
      t.start();
      UserCredentials ignored;
      // Calls the harness directly: the login() helper would append to m_secrets, which the test's
      // main thread may be filling at the same time.
      m_server->login(target.email, target.password, &ignored);
      slowMs = t.elapsed();
      slowDone = true;
    });
    // Gives the held-up login a head start, so that the bystander's login arrives during the
    // delay.
    QTest::qWait(100);
    QVERIFY(login(bystander.email, bystander.password).ok());
    // Has to be read before join(), after which it would be false every time.
    const bool bystanderFirst = !slowDone;
    slow.join();
    QVERIFY2(slowMs >= 900, qPrintable(QString("answered after %1 ms").arg(slowMs)));
    QVERIFY(bystanderFirst);
    // The right password still gets in (a delay, not a lock-out), and clears the tally.
    QVERIFY(login(target.email, target.password).ok());
  }

  void overlongInputIsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("full name") << "fullname";
    QTest::newRow("device") << "device";
  }
  void overlongInputIsRefused() {
    QFETCH(QString, field);
    const std::string huge(20000, 'x');
    grpc::Status status;
    // Built by hand because signUp() sends a fixed full name. The address, password and invitation
    // are good, so the 20000 characters are the only reason to refuse.
    if (field == "fullname") {
      SignupRequest req;
      req.mutable_userinfo()->set_email(uniqueEmail("long"));
      req.mutable_userinfo()->set_fullname(huge);
      req.set_password("long1pass");
      req.set_invitationcode(m_server->createInvitation(1));
      google::protobuf::Empty resp;
      status = m_auth->signup(ServerHarness::context().get(), req, &resp);
    } else {
      const auto user = m_server->createUser(kBasic);
      m_secrets.push_back(user.password);
      UserCredentials creds;
      status = m_server->login(user.email, user.password, &creds, huge);
    }
    QCOMPARE(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  }

  // A recipient cannot steer where its message file goes.
  void outboxFileNamesStayInsideTheOutbox() {
    const std::string email = "../../escape/../x@kestrova.test";
    QVERIFY(signUp(email, "dots1pass", m_server->createInvitation(1)).ok());
    // allMail() lists only files directly in the outbox, so a message written elsewhere would
    // already be missing here.
    const auto mail = m_server->latestMail(email);
    QVERIFY(mail);
    QCOMPARE(QFileInfo(QString::fromStdString(mail->file)).absolutePath(),
             QDir(m_server->outboxDir()).absolutePath());
    QVERIFY(!QFileInfo(QString::fromStdString(mail->file)).fileName().contains('/'));
  }

  void clientWithoutCertificateIsRefused() {
    auto status = m_server->stub<StatusService>(PortRole::Check, /*withClientCertificate=*/false);
    google::protobuf::Empty req;
    StatusResponse resp;
    const auto result = status->getStatus(ServerHarness::context().get(), req, &resp);
    // Without a client certificate the connection is never set up, which gRPC reports as
    // UNAVAILABLE, not as an answer of the service.
    QCOMPARE(result.error_code(), grpc::StatusCode::UNAVAILABLE);
    QVERIFY(!resp.alive());
    // The server keeps serving those who have one.
    auto good = m_server->stub<StatusService>(PortRole::Check);
    QVERIFY(good->getStatus(ServerHarness::context().get(), req, &resp).ok());
  }

  void callsNeedAValidSession_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("sid");  // "" none, "bogus", or "expired"
    // Three services with three kinds of sid make nine rows; the check port is not among them, as
    // it answers without a session.
    for (const char* method : {"info", "image", "control"}) {
      QTest::addRow("%s without sid", method) << method << "";
      QTest::addRow("%s with unknown sid", method) << method << "bogus";
      QTest::addRow("%s with expired sid", method) << method << "expired";
    }
  }
  void callsNeedAValidSession() {
    QFETCH(QString, method);
    QFETCH(QString, sid);
    std::string value;
    if (sid == "bogus") value = std::string(64, 'd');
    if (sid == "expired") {
      const auto user = m_server->createUser(kExpert);
      value = m_server->loginSid(user);
      m_secrets.push_back(user.password);
      m_secrets.push_back(value);
      // Ends the session in the database, because the shared server gives sessions the default
      // lifetime of twelve hours.
      m_server->sql("UPDATE sessions SET expires_at = 0 WHERE user_id = "
                    "(SELECT id FROM users WHERE email = '" + user.email + "')");
    }
    auto ctx = ServerHarness::context(value);
    grpc::Status status;
    // The ids in these requests are not prepared by this test: the session check has to refuse the
    // call whatever they point to.
    if (method == "info") {
      DatasetIdentificator req;
      req.set_datasetid(1);
      Dataset resp;
      status = m_server->stub<StorageProvider>(PortRole::Info)->getDataset(ctx.get(), req, &resp);
    } else if (method == "image") {
      tile_service::TileRequest req;
      req.set_imgid(1);
      tile_service::Tile resp;
      status = m_server->stub<tile_service::TileProvider>(PortRole::Image)
                   ->getTile(ctx.get(), req, &resp);
    } else {
      google::protobuf::Empty req;
      AllUsers resp;
      status = m_server->stub<UserControlProvider>(PortRole::Control)
                   ->getAllUsers(ctx.get(), req, &resp);
    }
    QCOMPARE(status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  }

  // SIGKILL gives the server no chance to tidy up; everything it answered before is still there.
  void killedServerKeepsCommittedChanges() {
    // Prepares three kinds of state: a session from a confirmation, another from a login with its
    // token, and a sign-up still waiting for its code. All must work after the restart, so none
    // may live in memory only.
    const auto email = uniqueEmail("durable");
    const auto creds = newConfirmedAccount(email, "durable1pass");
    QVERIFY(!creds.sid().empty());
    UserCredentials second;
    QVERIFY(login(email, "durable1pass", &second, "other-device").ok());
    const auto pendingEmail = uniqueEmail("durable-pending");
    QVERIFY(signUp(pendingEmail, "pending1pass", m_server->createInvitation(1)).ok());
    const auto pendingCode = m_server->latestMail(pendingEmail)->code();

    m_server->kill();
    QVERIFY(!m_server->running());
    QVERIFY(m_server->start());
    // The restart keeps the ports, but a new stub connects at once, where the old channel might
    // still be waiting before its next attempt.
    m_auth = m_server->stub<AuthService>(PortRole::Auth);

    QCOMPARE(checkSession(*m_auth, creds.sid()).status(), VALID);
    QCOMPARE(checkSession(*m_auth, second.sid()).status(), VALID);
    UserCredentials viaToken;
    QVERIFY(loginWithToken(second.token(), &viaToken).ok());
    QVERIFY(login(email, "durable1pass").ok());
    UserCredentials confirmed;
    QVERIFY(confirm(0, pendingEmail, pendingCode, &confirmed).ok());
  }

  // One line per request with method, status and duration; never a secret.
  void logHoldsOneLinePerRequestAndNoSecrets() {
    const QString log = m_server->serverLog();
    // This line comes from refused logins of earlier tests, so those have to run first. The log is
    // appended to across the restart, so their output is still there.
    QVERIFY(log.contains(QRegularExpression(
        R"(\S+Z /AuthService/login UNAUTHENTICATED \d+\.\d ms)")));
    QVERIFY(log.contains(QRegularExpression(R"(\S+Z /StatusService/getStatus OK \d+\.\d ms)")));
    for (const auto& secret : m_secrets) {
      // Shorter strings could turn up by chance, such as the refused password a1. Six is the
      // length of a mailed code, so codes are still searched for.
      if (secret.size() < 6) continue;
      QVERIFY2(!log.contains(QString::fromStdString(secret)),
               qPrintable(QString("the log shows a secret: %1").arg(QString::fromStdString(secret))));
    }
  }

  void cleanupTestCase() {
    // The stub goes first, so that its channel is released before the harness' destructor stops
    // the server.
    m_auth.reset();
    m_server.reset();
  }
};

QTEST_GUILESS_MAIN(TstServerAuth)
#include "tst_server_auth.moc"
