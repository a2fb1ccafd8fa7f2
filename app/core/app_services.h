#pragma once

// The process-wide services, made once at start-up in this order and handed to the screens by
// constructor injection. Every pointer is set in the running app; a test sets what it uses.

namespace engine {
class Engine;
}
namespace platform {
class MouseCursor;
class UrlLauncher;
class WindowControl;
}  // namespace platform

class AuthCubit;
class AuthRepository;
class CheckVersionBloc;
class ConnectionConfig;
class ConnectionController;
class DeviceInfo;
class GlobalSettings;
class Localization;
class RiverStreams;
class SessionCubit;
class TilePictures;
class TileProcessor;

struct AppServices {
  engine::Engine* engine = nullptr;
  platform::WindowControl* windowControl = nullptr;
  platform::UrlLauncher* urlLauncher = nullptr;
  platform::MouseCursor* mouseCursor = nullptr;
  Localization* localization = nullptr;
  DeviceInfo* deviceInfo = nullptr;
  RiverStreams* river = nullptr;
  ConnectionConfig* connectionConfig = nullptr;
  ConnectionController* connectionController = nullptr;
  GlobalSettings* settings = nullptr;
  AuthRepository* authRepository = nullptr;
  SessionCubit* sessionCubit = nullptr;
  AuthCubit* authCubit = nullptr;
  CheckVersionBloc* checkVersionBloc = nullptr;
  TileProcessor* tileProcessor = nullptr;
  TilePictures* tilePictures = nullptr;
};
