#pragma once

// A session's scenes on screen for tests against the real kestrova-server: the session's
// services, a tile processor and the multi-scene view, as the main view makes them, with a cursor
// plug-in that records the pointer shapes asked for.

#include "../widgets/settings_fixture.h"
#include "server_harness.h"
#include "test_support.h"

#include "core/connection/connection_config.h"
#include "core/river_bloc/river_streams.h"
#include "core/user/auth_credentials.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_state.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/multi_scene_view.h"
#include "features/scene/base/tile_processor.h"
#include "features/scene/controllers/multi_interaction_detector.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/tiles_view/tile_pictures.h"
#include "features/scene/views/loaded_scene_view.h"
#include "features/scene/views/single_scene_view.h"
#include "features/session/session_scope.h"
#include "platform/mouse_cursor.h"

#include <engine/plugin_channels.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <memory>

struct SceneRig {
  SceneRig(const kestrova::testing::ServerHarness& server, const AuthCredentials& credentials,
           QSize size = {800, 500})
      : config(QStringLiteral("localhost"), server.servicePorts()),
        processor(config.imageService(), ImageQuality::hq),
        pictures(&processor),
        scope(*settings.settings, credentials, config, river) {
    processor.setCredentials(credentials);
    testing_support::fakeChannel(settings.engine,
                                 QString::fromLatin1(engine::channels::kMouseCursor),
                                 [this](const engine::MethodCall& call) {
                                   cursorKinds << call.argument(QStringLiteral("kind")).toString();
                                   return engine::MethodResult::success();
                                 });
    cursor = std::make_unique<platform::MouseCursor>(settings.engine);
    services = sceneViewServices(scope.services(), processor, pictures, river,
                                 settings.localization.get(), settings.settings.get());
    services.mouseCursor = cursor.get();
    view = std::make_unique<MultiSceneView>(services);
    view->resize(size);
    view->show();
  }
  ~SceneRig() {
    view.reset();
    scope.close();
    processor.dispose();
  }

  MultiSceneCubit& scenes() const { return *scope.services().msCubit; }
  DataSelectorBloc& selector() const { return *scope.services().dataSelectorBloc; }
  LoadedSceneView* loaded(int scene = 0) const {
    SingleSceneView* v = view->sceneView(scene);
    return v ? v->loaded() : nullptr;
  }
  // The view of `scene`, or an unfitted one when it shows nothing.
  SceneDescriptor descriptor(int scene = 0) const {
    LoadedSceneView* l = loaded(scene);
    return l ? l->controller().descriptor() : SceneDescriptor();
  }
  bool shows(int scene, int imgId) const {
    LoadedSceneView* l = loaded(scene);
    return l && l->imgId() == imgId && l->controller().descriptor().scale > 0;
  }
  DCoord viewport(int scene = 0) const {
    const QRect a = loaded(scene)->area();
    return {double(a.height()), double(a.width())};
  }
  const ImgSelectorLoaded* selection() const {
    return std::get_if<ImgSelectorLoaded>(&selector().state());
  }

  // Shows dataset `dsId` in the data selector and opens `imgId` in `scene`, as a click does;
  // done once the scene shows it fitted and `ready` (when given) holds.
  bool open(int dsId, int imgId, int scene, const std::function<bool()>& ready = {}) {
    const ImgSelectorLoaded* shown = selection();
    if (!shown || shown->selectedId != dsId) {
      selector().add<DsEventSelectDataset>(dsId);
      // Shown, and its first image (or its saved selection) opened: what the click below opens
      // comes after.
      if (!testing_support::waitUntil(
              [&] {
                return selection() && selection()->selectedId == dsId && selection()->dsContent &&
                       !selector().isBusy();
              },
              std::chrono::seconds(20)))
        return false;
    }
    selector().add<DsEventSelectImage>(dsId, imgId, scene);
    return testing_support::waitUntil([&] { return shows(scene, imgId) && (!ready || ready()); },
                                      std::chrono::seconds(20));
  }

  // Mouse input at `p` in scene `scene`'s drawing area, through the window as a user's would.
  QPoint inWindow(int scene, QPointF p) const {
    return loaded(scene)->mapTo(view->window(), p.toPoint());
  }
  void press(int scene, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(view->windowHandle(), button, {}, inWindow(scene, p));
  }
  void moveTo(int scene, QPointF p) { QTest::mouseMove(view->windowHandle(), inWindow(scene, p)); }
  void release(int scene, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(view->windowHandle(), button, {}, inWindow(scene, p));
  }
  void wheel(int scene, QPointF p, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = &loaded(scene)->detector();
    QWheelEvent event(p, target->mapToGlobal(p), {}, angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }
  void changeLayout(SplitType type) {
    river.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(type);
  }
  bool layoutIs(SplitType type) const {
    const MultiSceneLoaded* l = scenes().loaded();
    return l && l->splitType == type;
  }

  SettingsFixture settings;
  RiverStreams river;
  ConnectionConfig config;
  TileProcessor processor;
  TilePictures pictures;
  SessionScope scope;
  std::unique_ptr<platform::MouseCursor> cursor;
  QStringList cursorKinds;  // every shape asked of the cursor plug-in, in order
  SceneViewServices services;
  std::unique_ptr<MultiSceneView> view;
};
