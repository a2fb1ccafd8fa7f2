/*
 * Checks two value types by building them directly and comparing what they derive. For
 * credentials, the role decides the access rights and the available modes, and the text form
 * shortens the secrets. For an outdated version, the two version numbers decide whether the update
 * is critical, and that overrides any wish to keep going. Table-driven tests take their rows from
 * the `_data` function of the same name.
 */
#include "core/user/auth_credentials.h"
#include "features/check_version/check_version_state.h"

#include <QTest>

Q_DECLARE_METATYPE(UserRole)

class TestAuthModel : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Rights only grow down the rows: the control center and modes open at expert, users at admin,
  // the benchmark at developer.
  void derivedRightsFollowTheRole_data() {
    QTest::addColumn<UserRole>("role");
    QTest::addColumn<bool>("controlCenter");
    QTest::addColumn<bool>("users");
    QTest::addColumn<bool>("benchmark");
    QTest::addColumn<bool>("modes");
    QTest::newRow("basic") << UserRole::basic << false << false << false << false;
    QTest::newRow("advanced") << UserRole::advanced << false << false << false << false;
    QTest::newRow("expert") << UserRole::expert << true << false << false << true;
    QTest::newRow("admin") << UserRole::admin << true << true << false << true;
    QTest::newRow("developer") << UserRole::developer << true << true << true << true;
    QTest::newRow("root") << UserRole::root << true << true << true << true;
  }
  void derivedRightsFollowTheRole() {
    QFETCH(UserRole, role);
    AuthCredentials c;
    c.role = role;
    // `QTEST` compares with the named column of the current row, so these columns need no
    // `QFETCH`.
    QTEST(c.accessControlCenter(), "controlCenter");
    QTEST(c.accessControlCenterUsers(), "users");
    QTEST(c.accessBenchmark(), "benchmark");
    QTEST(c.accessAppModes(), "modes");
    QVERIFY(!c.availableAppModes().contains(AppMode::study));
    QCOMPARE(c.availableAppModes().first(), AppMode::view);
  }

  void rolesTravelByNumber() {
    for (UserRole role : kUserRoles) QCOMPARE(userRoleFromNumber(userRoleNumber(role)), role);
    // A number without a role gives no value rather than a default role.
    QCOMPARE(userRoleFromNumber(-1), std::nullopt);
    QCOMPARE(userRoleFromNumber(6), std::nullopt);
    QCOMPARE(userRoleText(UserRole::developer), QStringLiteral("developer"));
  }

  void theTextFormHidesTheSecrets() {
    AuthCredentials c{QStringLiteral("a@b.c"), QStringLiteral("A B"), UserRole::admin,
                      QStringLiteral("secret-token-xyz"), QStringLiteral("session-123"), };
    // Only the last three characters of each secret remain: "secret-token-xyz" becomes "..xyz" and
    // "session-123" becomes "..123".
    QCOMPARE(c.toString(), QStringLiteral("AuthCreds [a@b.c, token: ..xyz, sid: ..123, info: (...)]"));
    c.token = QStringLiteral("ab");  // shorter than three characters: shown as it is
    QVERIFY(c.toString().contains(QStringLiteral("token: ..ab,")));
  }

  void aCriticalUpdateNeverKeepsGoing_data() {
    QTest::addColumn<QList<int>>("app");
    QTest::addColumn<QList<int>>("latest");
    QTest::addColumn<bool>("critical");
    // A difference in the third number alone is not critical; one in the first or second is.
    QTest::newRow("patch behind") << QList<int>{1, 4, 2} << QList<int>{1, 4, 3} << false;
    QTest::newRow("minor behind") << QList<int>{1, 4, 2} << QList<int>{1, 5, 0} << true;
    QTest::newRow("major behind") << QList<int>{1, 4, 2} << QList<int>{2, 0, 0} << true;
  }
  void aCriticalUpdateNeverKeepsGoing() {
    QFETCH(QList<int>, app);
    QFETCH(QList<int>, latest);
    QFETCH(bool, critical);
    // The last argument asks to keep going, yet 1.4.2 to 1.5.0 still answers false; only the patch
    // row gets its wish.
    const VersionOutOfDate state(Version{app}, Version{latest}, true);
    QCOMPARE(state.critical(), critical);
    QCOMPARE(state.keepGoing(), !critical);
    QCOMPARE(state.withKeepGoing(true).keepGoing(), !critical);
  }

  void theNoticeStateHasItsTextForm() {
    const VersionOutOfDate state(Version{{1, 4, 2, 7}}, Version{{1, 4, 3}}, false);
    QCOMPARE(state.toString(),
             QStringLiteral("VersionOutOfDate (1.4.2->1.4.3, critical: false, keepGoing: false)"));
  }
};

QTEST_GUILESS_MAIN(TestAuthModel)
#include "tst_auth_model.moc"
