/*
 * Builds the application's services and wires them together. start() creates each object in Owned,
 * which holds it, and publishes most of them as raw pointers in m_services, which the root screen
 * receives at the end. The order follows the dependencies: an object is made after those passed to
 * its constructor. Two steps suspend, reading the preferences and initializing the device
 * information, so the composition must stay alive until the task has finished. shutdown() may come
 * before that.
 */
#include "startup/app_composition.h"

#include "core/connection/connection_config.h"
#include "core/device_info/device_info.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_controller.h"
#include "core/stable_connection/internet_checker.h"
#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
#include "features/check_version/check_version_bloc.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/tiles_view/tile_pictures.h"
#include "features/session/session_cubit.h"
#include "platform/connectivity.h"
#include "platform/device_information.h"
#include "platform/mouse_cursor.h"
#include "platform/package_info.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "platform/window_control.h"
#include "startup/kestrova_app.h"
#include "translations/localization.h"

using namespace std::chrono_literals;

// Declared in creation order, so they are destroyed in the reverse one.
struct AppComposition::Owned {
  std::unique_ptr<platform::WindowControl> windowControl;
  std::unique_ptr<platform::UrlLauncher> urlLauncher;
  std::unique_ptr<platform::MouseCursor> mouseCursor;
  std::unique_ptr<platform::DeviceInformation> deviceInformation;
  // Both localization and settings are constructed from this store, so it stands before them and
  // is destroyed after them.
  std::unique_ptr<platform::PreferencesStore> preferences;
  std::unique_ptr<Localization> localization;
  std::unique_ptr<DeviceInfo> deviceInfo;
  std::unique_ptr<RiverStreams> river;
  std::unique_ptr<ConnectionConfig> connectionConfig;
  std::unique_ptr<ConnectionController> connectionController;
  std::unique_ptr<GlobalSettings> settings;
  // Stands before authRepository, which is constructed from it.
  std::unique_ptr<platform::SecureStore> secureStore;
  std::unique_ptr<AuthRepository> authRepository;
  std::unique_ptr<SessionCubit> sessionCubit;
  std::unique_ptr<AuthCubit> authCubit;
  std::unique_ptr<CheckVersionBloc> checkVersionBloc;
  // tilePictures is given a raw pointer to this processor, so the processor must be destroyed
  // after it.
  std::unique_ptr<TileProcessor> tileProcessor;
  std::unique_ptr<TilePictures> tilePictures;
};

AppComposition::AppComposition(engine::Engine& engine, QObject* parent)
    : QObject(parent), m_owned(std::make_unique<Owned>()) {
  m_services.engine = &engine;
}

// Defined here, where Owned is a complete type, because the unique_ptr must be able to delete it.
AppComposition::~AppComposition() = default;

// While this is suspended, services() has only the entries assigned so far; the later ones follow
// after the resumption.
QCoro::Task<KestrovaApp*> AppComposition::start() {
  Owned& o = *m_owned;
  engine::Engine& engine = *m_services.engine;
  o.windowControl = std::make_unique<platform::WindowControl>(engine);
  o.urlLauncher = std::make_unique<platform::UrlLauncher>(engine);
  m_services.windowControl = o.windowControl.get();
  m_services.urlLauncher = o.urlLauncher.get();
  o.mouseCursor = std::make_unique<platform::MouseCursor>(engine);
  m_services.mouseCursor = o.mouseCursor.get();

  // The language: the store is read once here and serves the settings below.
  o.preferences = co_await platform::PreferencesStore::open(engine);
  // Needs the preferences already read, hence after the await above.
  o.localization = std::make_unique<Localization>(*o.preferences);
  m_services.localization = o.localization.get();

  // Kept in Owned but not published in m_services: it serves as the source for DeviceInfo.
  o.deviceInformation = std::make_unique<platform::DeviceInformation>(engine);
  o.deviceInfo = std::make_unique<DeviceInfo>(*o.deviceInformation);
  // Awaited before the pointer is published and before AuthRepository is given this object below.
  co_await o.deviceInfo->ensureInitialized();
  m_services.deviceInfo = o.deviceInfo.get();

  // Made ahead of the connection controller, session, version check and tile processor, which are
  // all handed this one instance.
  o.river = std::make_unique<RiverStreams>();
  m_services.river = o.river.get();

  // Supplies the check, authentication and image services used further down, so it precedes their
  // users.
  o.connectionConfig = std::make_unique<ConnectionConfig>(QStringLiteral("main"), true,
                                                          ConnectionConfig::defaultServerHost());
  m_services.connectionConfig = o.connectionConfig.get();

  // The controller takes ownership of the checker, and the checker of its Connectivity, which is
  // why neither has a place in Owned.
  o.connectionController = std::make_unique<ConnectionController>(
      o.connectionConfig->checkService(), *o.river,
      std::make_unique<InternetChecker>(std::make_unique<platform::Connectivity>(engine),
                                        InternetCheckerSettings::fromEnvironment()));
  m_services.connectionController = o.connectionController.get();

  // Shares the store instance with the localization, so the preferences are not read a second
  // time.
  o.settings = std::make_unique<GlobalSettings>(*o.preferences);
  m_services.settings = o.settings.get();

  o.secureStore = std::make_unique<platform::SecureStore>(engine);
  o.authRepository = std::make_unique<AuthRepository>(o.connectionConfig->authService(), 2s,
                                                      *o.secureStore, *o.deviceInfo);
  m_services.authRepository = o.authRepository.get();

  // Joins three earlier objects; moving this above any of them would dereference an empty
  // unique_ptr.
  o.sessionCubit = std::make_unique<SessionCubit>(*o.authRepository, *o.river, *o.settings);
  m_services.sessionCubit = o.sessionCubit.get();

  o.authCubit = std::make_unique<AuthCubit>(*o.sessionCubit);
  m_services.authCubit = o.authCubit.get();

  o.checkVersionBloc = std::make_unique<CheckVersionBloc>(
      o.connectionConfig->checkService(), *o.river,
      CheckVersionBloc::fromPackageInfo(platform::PackageInfo(engine)));
  // Added while the services are still being built; start() does not wait for its outcome.
  o.checkVersionBloc->add<CheckVersionEvent>();
  m_services.checkVersionBloc = o.checkVersionBloc.get();

  // The image quality is passed as its value at this moment, so the settings must exist first.
  o.tileProcessor = std::make_unique<TileProcessor>(
      o.connectionConfig->imageService(), o.settings->imageQuality().value(), o.river.get());
  m_services.tileProcessor = o.tileProcessor.get();

  o.tilePictures = std::make_unique<TilePictures>(o.tileProcessor.get());
  m_services.tilePictures = o.tilePictures.get();

  // Comes last because the screen is given m_services, which must be filled by then. The caller
  // gets a raw pointer, and Owned does not hold the screen.
  co_return new KestrovaApp(m_services);
}

void AppComposition::shutdown() {
  // The pointer is still null if the app quits before start() has got as far as the tile
  // processor. The processor is only disposed here; the object itself stays until Owned is
  // destroyed.
  if (m_owned->tileProcessor) m_owned->tileProcessor->dispose();
}
