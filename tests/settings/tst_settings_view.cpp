// The settings screen: its rows in their order, and the connection speed row running a test
// against the real kestrova-server and failing once the server has stopped.

#include "server_harness.h"
#include "../widgets/settings_fixture.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/icon_button.h"
#include "features/connection_speed/connection_speed_cubit.h"
#include "features/connection_speed/tile_speed_test_widget.h"
#include "features/session/session_services.h"
#include "features/settings/settings_view.h"

#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

using kestrova::testing::ServerHarness;

namespace {

// In milliseconds, an upper bound only: qWaitFor returns as soon as its condition holds.
constexpr int kWait = 20'000;

// The first text of each row of the screen, top to bottom.
QStringList rowLabels(SettingsView& view) {
  // Takes the first scroll area found in the view and walks its layout, not its child list, so the
  // order is the one seen on screen.
  auto* scroll = view.findChild<QScrollArea*>();
  QStringList labels;
  QLayout* column = scroll->widget()->layout();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* row = column->itemAt(i)->widget();
    if (!row) continue;  // the closing stretch
    const auto texts = row->findChildren<ElidedLabel*>();
    // A row without a label still gets an entry. Skipping it would hide an unexpected row from the
    // comparison.
    labels << (texts.isEmpty() ? QStringLiteral("<no text>") : texts.first()->text());
  }
  return labels;
}

}  // namespace

class SettingsViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // One server and one logged-in session serve the whole class, so a test that stops the server
    // has to start it again.
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->start());
    m_credentials.sid = QString::fromStdString(m_server->loginSid(m_server->createUser(0)));
    QVERIFY(!m_credentials.sid.isEmpty());
  }
  void cleanupTestCase() { m_server.reset(); }

  void rowsInTheirOrder() {
    SettingsFixture fixture;
    // Declared before the view, which holds a pointer to it through the session services, so that
    // the view is destroyed first.
    ConnectionSpeedCubit speed(m_credentials, imageService());
    SettingsView view(true, app(fixture), session(speed));
    // Expected texts are looked up by key in the fixture's own localization, so the test does not
    // depend on the wording or the language.
    const auto t = [&](const char* key) {
      return fixture.localization->tr(QString::fromLatin1(key));
    };
    QCOMPARE(rowLabels(view),
             (QStringList{t("settings.language"), t("settings.dark_mode"),
                          t("settings.theme_color"), t("settings.scale_slider_type"),
                          t("settings.image_groups"), t("settings.show_viewfinder"),
                          t("settings.image_quality"), t("settings.connection_speed") + ": ",
                          t("settings.reset"), t("settings.about_info")}));
  }

  void speedRowShowsRunsThenAFigureThenAnError() {
    SettingsFixture fixture;
    fixture.settings->imageQuality().setValue(ImageQuality::lq);
    ConnectionSpeedCubit speed(m_credentials, imageService());
    SettingsView view(false, app(fixture), session(speed));
    TileSpeedTestWidget* row = view.speedTestRow();
    QVERIFY(row);
    const QString label =
        fixture.localization->tr(QStringLiteral("settings.connection_speed")) + ": ";
    QCOMPARE(row->text(), label);

    row->startButton()->click();
    // Read straight after the click, with no turn of the event loop in between, so the counter
    // must appear within the click itself.
    QCOMPARE(row->text(), label + "0 / 10");
    // Accepts plain and exponent forms such as 12.5 or 1.25e+03, followed by the translated unit.
    // The label and the unit are escaped because they are free text. Both ends are anchored and
    // the unit is required, so the progress text "0 / 10" does not match and the wait goes on
    // until the final figure.
    const QRegularExpression figure(
        "^" + QRegularExpression::escape(label) + R"([0-9]\.?[0-9]*\.?[0-9]*(e\+[0-9]+)? )" +
        QRegularExpression::escape(fixture.localization->tr(QStringLiteral("tile.tiles")) + "/" +
                                   fixture.localization->tr(QStringLiteral("sec"))) +
        "$");
    QVERIFY(QTest::qWaitFor([&] { return figure.match(row->text()).hasMatch(); }, kWait));

    // The same cubit and row are used again, so this also shows that a finished test can be
    // restarted and that its old figure gives way to the error.
    m_server->stop();
    row->startButton()->click();
    QVERIFY(QTest::qWaitFor(
        [&] {
          return row->text() == label + fixture.localization->tr(QStringLiteral("errors.error"));
        },
        kWait));
    QVERIFY(m_server->start());
  }

 private:
  // Built anew on each call from the ports the harness reports at that time.
  ServiceConnectionConfig imageService() const {
    return ConnectionConfig(QStringLiteral("localhost"), m_server->servicePorts()).imageService();
  }
  // Hands out raw pointers to what the fixture owns, so the fixture must outlive the view built
  // from them. The members not set here keep their initial values.
  static AppServices app(SettingsFixture& fixture) {
    AppServices app;
    app.settings = fixture.settings.get();
    app.localization = fixture.localization.get();
    return app;
  }
  // The credentials are copied, but the cubit is only pointed to and stays with the caller.
  SessionServices session(ConnectionSpeedCubit& speed) const {
    SessionServices session;
    session.credentials = m_credentials;
    session.speedtestCubit = &speed;
    return session;
  }

  std::unique_ptr<ServerHarness> m_server;
  AuthCredentials m_credentials;
};

QTEST_MAIN(SettingsViewTest)
#include "tst_settings_view.moc"
