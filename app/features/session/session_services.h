#pragma once

#include "core/user/auth_credentials.h"

// The services of one logged-in session, made by the session screen in a fixed order when the
// session starts and discarded with it (a new session identity or a logout makes a fresh set).
// Handed to the session's screens by constructor, beside AppServices:
//
//   MainViewFull(const AppServices& app, const SessionServices& session, QWidget* parent);
//   session.sidebarCubit->changeTabSelected(1);
//
// Every pointer is set in a running session; a test sets what it uses. The services live as long
// as the session screen that made them; screens must not keep them beyond their own lifetime.

class AnnoSpaceRepository;
class AnnoSpacesCubit;
class AnnotationRepository;
class BrushBloc;
class ConnectionSpeedCubit;
class ContentNavigationCubit;
class DataRepository;
class DataSelectorBloc;
class DsStorageCubit;
class KeyboardControllerBloc;
class MultiSceneBenchmarkCubit;
class MultiSceneCubit;
class PointToolBloc;
class PolygonToolBloc;
class RemoteControlConnector;
class SidebarCubit;
class TagFilterCubit;
class ToolsetBloc;

struct SessionServices {
  AuthCredentials credentials;
  // Made by the authenticated view around the session screen.
  ContentNavigationCubit* contentNavigation = nullptr;

  // Repositories.
  DataRepository* dataRepo = nullptr;
  RemoteControlConnector* controlConnector = nullptr;
  AnnotationRepository* annotationRepo = nullptr;
  AnnoSpaceRepository* annotationSpacesRepo = nullptr;

  // State holders, in the order they are made.
  ToolsetBloc* toolsetBloc = nullptr;
  AnnoSpacesCubit* annoSpacesCubit = nullptr;
  KeyboardControllerBloc* keyboardCtrl = nullptr;
  MultiSceneCubit* msCubit = nullptr;
  TagFilterCubit* tagFilterCubit = nullptr;
  DataSelectorBloc* dataSelectorBloc = nullptr;
  MultiSceneBenchmarkCubit* benchmarkCubit = nullptr;
  ConnectionSpeedCubit* speedtestCubit = nullptr;
  SidebarCubit* sidebarCubit = nullptr;
  DsStorageCubit* dsStorageCubit = nullptr;

  // The toolset's three tool holders.
  BrushBloc* brushBloc = nullptr;
  PointToolBloc* pointToolBloc = nullptr;
  PolygonToolBloc* polygonToolBloc = nullptr;
};
