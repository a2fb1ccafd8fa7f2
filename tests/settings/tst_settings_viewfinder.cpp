// The settings screen's viewfinder row against the scenes' layout: the switch is turned off (and
// that stored) only when the layout is known to have no room for the viewfinder; while that is not
// known yet, before the first layout, the row stays as it is.

#include "../widgets/settings_fixture.h"
#include "test_support.h"

#include "core/app_services.h"
#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "core/user/auth_credentials.h"
#include "core/widgets/inactive.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/session/session_scope.h"
#include "features/settings/settings_view.h"
#include "features/settings/toggle_switch.h"

#include <QTest>

namespace {

// A session's services without a server: nothing here waits for one.
struct World {
  World()
      : config(QStringLiteral("localhost"), {{QStringLiteral("auth"), 1},
                                             {QStringLiteral("info"), 2},
                                             {QStringLiteral("control"), 3},
                                             {QStringLiteral("image"), 4}}),
        scope(*fixture.settings, credentials(), config, river) {
    app.engine = &fixture.engine;
    app.river = &river;
    app.localization = fixture.localization.get();
    app.settings = fixture.settings.get();
    session = scope.services();
  }
  ~World() { scope.close(); }

  static AuthCredentials credentials() {
    AuthCredentials c;
    c.sid = QStringLiteral("sid-settings");
    return c;
  }
  MultiSceneCubit& scenes() const { return *session.msCubit; }
  bool stored(bool on) const {
    const QVariant v = fixture.writes.value(QStringLiteral("settings::showViewfinder"));
    return v.isValid() && v.toInt() == (on ? 1 : 0);
  }

  SettingsFixture fixture;
  RiverStreams river;
  ConnectionConfig config;
  SessionScope scope;
  AppServices app;
  SessionServices session;
};

bool rowInactive(const SettingsView& view) {
  return qobject_cast<Inactive*>(view.viewfinderRow()->parentWidget()) != nullptr;
}

}  // namespace

class TestSettingsView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Opened with the viewfinder on: only a layout known to lack room turns it off.
  void theRowActsOnlyOnAKnownLackOfRoom_data() {
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<QSizeF>("window");  // (width, height) of the scenes' area; empty: not measured
    QTest::addColumn<bool>("on");
    QTest::addRow("layout not made yet") << false << QSizeF() << true;
    QTest::addRow("layout made, area not measured") << true << QSizeF() << true;
    QTest::addRow("room for it") << true << QSizeF(900, 1000) << true;
    QTest::addRow("no room") << true << QSizeF(900, 350) << false;
  }
  void theRowActsOnlyOnAKnownLackOfRoom() {
    QFETCH(bool, initialized);
    QFETCH(QSizeF, window);
    QFETCH(bool, on);
    World world;
    QVERIFY(world.fixture.settings->showViewfinder().value());
    if (initialized) world.scenes().initialize();
    if (!window.isEmpty())
      world.scenes().updateMultiSceneSize(false, window.height(), window.width());
    SettingsView view(true, world.app, world.session);
    view.show();
    QCOMPARE(world.fixture.settings->showViewfinder().value(), on);
    // The switch shows the stored value once the settings tell their listeners.
    QTRY_COMPARE(view.viewfinderSwitch()->isChecked(), on);
    QCOMPARE(rowInactive(view), !on);
    if (!on) QTRY_VERIFY(world.stored(false));
  }

  // Opened before the first layout: the row waits; once the layout is known to lack room the switch
  // goes off at once, and it stays off when room comes back, with the row active again.
  void theRowFollowsTheLayoutOnceKnown() {
    World world;
    SettingsView view(true, world.app, world.session);
    view.show();
    world.scenes().initialize();
    QCOMPARE(world.scenes().viewfinderAvailable(), std::nullopt);
    QVERIFY(view.viewfinderSwitch()->isChecked());
    QVERIFY(!rowInactive(view));

    world.scenes().updateMultiSceneSize(false, 350, 900);
    QCOMPARE(world.scenes().viewfinderAvailable(), std::optional(false));
    QVERIFY(!world.fixture.settings->showViewfinder().value());
    QTRY_VERIFY(!view.viewfinderSwitch()->isChecked());
    QVERIFY(rowInactive(view));
    QTRY_VERIFY(world.stored(false));

    world.scenes().updateMultiSceneSize(false, 1000, 900);
    QCOMPARE(world.scenes().viewfinderAvailable(), std::optional(true));
    QVERIFY(!rowInactive(view));
    QVERIFY(!world.fixture.settings->showViewfinder().value());
    view.viewfinderSwitch()->click();
    QVERIFY(world.fixture.settings->showViewfinder().value());
  }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settings_viewfinder.moc"
