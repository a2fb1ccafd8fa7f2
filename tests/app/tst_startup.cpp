// Start-up with fake plug-ins: the device identity, the composition's first screen, the window's
// minimum size, and the top-level navigator's choice of page.

#include "core/device_info/device_info.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/widgets/connection_monitor.h"
#include "features/check_version/check_version_bloc.h"
#include "features/check_version/check_version_views.h"
#include "features/scene/base/tile_processor.h"
#include "features/session/session_navigator.h"
#include "platform/device_information.h"
#include "platform/preferences_store.h"
#include "startup/app_composition.h"
#include "startup/app_navigator.h"
#include "startup/kestrova_app.h"
#include "test_support.h"
#include "translations/localization.h"

#include <engine/plugin_channels.h>

#include <QPushButton>

using engine::MethodCall;
using engine::MethodResult;
using testing_support::fakeChannel;
using testing_support::runTask;
namespace ch = engine::channels;

namespace {

// The handler captures the value by copy because it runs after this function has returned. It
// gives the same answer whatever method is called.
void fakeDeviceInfo(engine::Engine& e, QVariant guid) {
  fakeChannel(e, ch::kDeviceInfo, [guid](const MethodCall&) {
    return MethodResult::success(QVariantMap{{"systemGUID", guid}});
  });
}

// A version check whose state the test sets.
class ScriptedCheck : public CheckVersionBloc {
 public:
  // Opens the base class's `emitState` to the test, so a state can be set directly without running
  // a check.
  explicit ScriptedCheck(RiverStreams& river) : CheckVersionBloc({}, river) {}
  void set(CheckVersionState s) { emitState(std::move(s)); }
};

// What a page shows, looking through a connection monitor.
QString pageKind(QWidget* page) {
  // Gives the class name of the page, prefixed with "monitored " if a connection monitor wraps it.
  // One layer is unwrapped, and the page must not be null.
  QString kind;
  if (auto* monitor = qobject_cast<ConnectionMonitor*>(page)) {
    page = monitor->child();
    kind = QStringLiteral("monitored ");
  }
  return kind + QString::fromLatin1(page->metaObject()->className());
}

}  // namespace

// Each test builds its own engine and registers its fake channels before creating the objects that
// call them, so no answers carry over between tests.
class TestStartup : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void deviceIdentity_data() {
    QTest::addColumn<QVariant>("guid");
    QTest::addColumn<bool>("plugin");
    QTest::newRow("machine id") << QVariant(QStringLiteral("0f1e2d3c")) << true;
    QTest::newRow("null") << QVariant() << true;
    QTest::newRow("empty") << QVariant(QString()) << true;
    // Unlike the "null" row, no handler is registered at all, so the call itself has nobody to
    // answer it.
    QTest::newRow("no plug-in") << QVariant() << false;
  }
  void deviceIdentity() {
    QFETCH(QVariant, guid);
    QFETCH(bool, plugin);
    engine::Engine e;
    if (plugin) fakeDeviceInfo(e, guid);
    platform::DeviceInformation platformInfo(e);

    DeviceInfo first(platformInfo);
    // The id can be read only after `ensureInitialized` has finished; before that the getter
    // throws.
    QVERIFY_THROWS_EXCEPTION(DeviceInfoError, first.deviceId());
    runTask(first.ensureInitialized());
    // A second object over the same platform stands in for another start of the program.
    DeviceInfo second(platformInfo);
    runTask(second.ensureInitialized());

    // A null variant and an empty string both convert to an empty string, so the last three rows
    // all go on to the fallback checks.
    if (!guid.toString().isEmpty()) {
      QCOMPARE(first.deviceId(), guid.toString());
      QCOMPARE(second.deviceId(), guid.toString());
      return;
    }
    // The fallback is drawn anew at every start.
    for (const DeviceInfo* info : {&first, &second}) {
      // The shape is that of ten bytes in URL-safe Base64: 80 bits need 14 characters, and two "="
      // pad them to 16. The alphabet therefore has "-" and "_" in place of "+" and "/".
      QCOMPARE(info->deviceId().size(), 16);
      QVERIFY(info->deviceId().endsWith(QStringLiteral("==")));
      QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{14}==$")).match(info->deviceId()).hasMatch());
    }
    QVERIFY(first.deviceId() != second.deviceId());
  }

  void theFirstScreenIsTheWaitingScreenAndTheWindowStaysAtLeast300() {
    engine::Engine e;
    fakeDeviceInfo(e, QStringLiteral("id"));
    // A stored language and settings; the preferences answer as the plug-in does.
    testing_support::fakePreferences(e, {{"locale", "en"}, {"settings::imageQuality", 2}});
    // The handler below fills this by reference, so it is declared before the composition and
    // outlives it.
    QList<QVariantMap> minSizes;
    fakeChannel(e, ch::kWindowSize, [&](const MethodCall& call) {
      // Only minimum-size calls are recorded; any other window call simply succeeds.
      if (call.method == QLatin1String(ch::window_size::kSetMinWindowSize)) minSizes << call.arguments.toMap();
      return MethodResult::success();
    });

    AppComposition composition(e);
    // `runTask` sees the asynchronous start through to its result, and the pointer takes ownership
    // of the root. Being declared after the composition, the root is destroyed first.
    std::unique_ptr<KestrovaApp> root(runTask(composition.start()));
    QVERIFY(root);
    QCOMPARE(pageKind(root->navigator()->currentPage()), QStringLiteral("monitored VersionLoadingView"));
    QVERIFY(!minSizes.isEmpty());
    QCOMPARE(minSizes.first(), (QVariantMap{{"width", 300.0}, {"height", 300.0}}));
    QCOMPARE(composition.services().localization->language(), QStringLiteral("en"));
    // The stored 2 reads back as `mq`, and it is checked on the tile processor to show that the
    // setting reached its user.
    QCOMPARE(composition.services().tileProcessor->quality(), ImageQuality::mq);

    // The check's first event has run and left the waiting screen up.
    QTest::qWait(10);
    QVERIFY(std::holds_alternative<VersionLoading>(composition.services().checkVersionBloc->state()));
    // The services stay readable after shutdown, which lets the next line ask the tile processor
    // for its state.
    composition.shutdown();
    QVERIFY(composition.services().tileProcessor->isDisposed());
  }

  void anUnreadableStoreAndMissingPluginsStillStartWithDefaults() {
    engine::Engine e;  // no plug-in at all but a broken preferences store
    fakeChannel(e, ch::kPreferences, [](const MethodCall&) {
      return MethodResult::error(QStringLiteral("unreadable"));
    });
    AppComposition composition(e);
    std::unique_ptr<KestrovaApp> root(runTask(composition.start()));
    QVERIFY(root);
    const AppServices& s = composition.services();
    // These are the defaults, and language and quality differ from the stored "en" and `mq` of the
    // previous test, so the two cases cannot be confused.
    QCOMPARE(s.localization->language(), QStringLiteral("ru"));
    QCOMPARE(s.settings->darkMode().value(), false);
    QCOMPARE(s.settings->imageQuality().value(), ImageQuality::uhq);
    // With no device plug-in the generated 16-character id is used.
    QCOMPARE(s.deviceInfo->deviceId().size(), 16);
  }

  void theNavigatorShowsOnePageChosenByTheVersionCheck() {
    RiverStreams river;
    engine::Engine e;
    // An empty map is a successful read with nothing stored, unlike the error answer in the test
    // above.
    fakeChannel(e, ch::kPreferences, [](const MethodCall&) { return MethodResult::success(QVariantMap{}); });
    auto store = runTask(platform::PreferencesStore::open(e));
    Localization localization(*store);
    GlobalSettings settings(*store);
    ScriptedCheck check(river);
    SessionCubit* noSession = nullptr;  // the session navigator only keeps a reference
    // Only the services set below are filled in. The navigator is declared last, so it is
    // destroyed before everything they point to.
    AppServices services;
    services.river = &river;
    services.localization = &localization;
    services.settings = &settings;
    services.checkVersionBloc = &check;
    services.sessionCubit = noSession;
    AppNavigator navigator(services);

    // Sets a state and compares at once, without returning to the event loop, so the navigator has
    // to switch pages synchronously. A failed comparison leaves only the lambda: the failure is
    // recorded and the test runs on.
    const auto expect = [&](CheckVersionState state, const QString& kind) {
      check.set(std::move(state));
      QCOMPARE(pageKind(navigator.currentPage()), kind);
      // The old page must already be gone as a child when the new one is shown, not merely hidden.
      QCOMPARE(navigator.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    };
    expect(VersionLoading{}, QStringLiteral("monitored VersionLoadingView"));
    expect(VersionLoadingError{}, QStringLiteral("monitored VersionErrorView"));
    expect(VersionUpToDate{}, QStringLiteral("SessionNavigator"));
    // Going from 1.4.2 to 1.5.0 is critical, so the notice stays although the last argument asks
    // to keep going.
    expect(VersionOutOfDate({{1, 4, 2}}, {{1, 5, 0}}, true), QStringLiteral("monitored VersionOutOfDateView"));

    // A critical notice has no way on, and the continue event changes nothing.
    QVERIFY(navigator.currentPage()->findChild<QPushButton*>() == nullptr);
    // Added events are handled later, so the short wait lets this one run before the page is
    // checked again.
    check.add<CheckVersionContinueEvent>();
    QTest::qWait(10);
    QCOMPARE(pageKind(navigator.currentPage()), QStringLiteral("monitored VersionOutOfDateView"));

    // A patch update: the button goes on to the session navigator.
    expect(VersionOutOfDate({{1, 4, 2}}, {{1, 4, 3}}, false), QStringLiteral("monitored VersionOutOfDateView"));
    auto* button = navigator.currentPage()->findChild<QPushButton*>();
    QVERIFY(button);
    button->click();
    // The click takes effect through the event loop, so the page change is polled for instead of
    // compared at once.
    QVERIFY(testing_support::waitUntil(
        [&] { return pageKind(navigator.currentPage()) == QStringLiteral("SessionNavigator"); }));
  }
};

// The pages are widgets and need a full `QApplication`, which the guiless main would not create.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
