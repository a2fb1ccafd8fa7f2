/*
 * Builds a whole session's services in the order they need each other, from the preferences up to
 * the toolset and the annotation spaces. All of them are tied to one river: a test puts events
 * into it, the holders react on the event loop, and the test reads their state back, for a scene
 * through loadedOf(). The world must outlive every holder taken from it.
 */
#pragma once

// The services a scene's holders are made with, offline: the settings on a fake preferences
// plug-in, the session's stand-in toolset and spaces, and image records made from wire messages
// (nothing asks a server).

#include "core/data_repo/data_repository.h"
#include "core/data_repo/preview_cache.h"
#include "core/data_repo/records.h"
#include "core/data_repo/remote_info_connector.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/session/stand_ins/annotation_stand_ins.h"
#include "platform/preferences_store.h"
#include "test_support.h"

#include <memory>
#include <string>

// One session's worth of them; closes the holders it made.
struct SceneWorld {
  // The fake preferences have to be in the engine before the store is opened on it, and the
  // settings need the finished store.
  explicit SceneWorld(UserRole role = UserRole::expert) {
    testing_support::fakePreferences(engine);
    store = testing_support::runTask(platform::PreferencesStore::open(engine));
    settings = std::make_unique<GlobalSettings>(*store);
    AuthCredentials credentials;
    credentials.role = role;
    settings->setCredentials(credentials);
    dataRepo = std::make_unique<DataRepository>(credentials, offlineConfig());
    annotationRepo = std::make_unique<AnnotationRepository>(*dataRepo);
    spacesRepo = std::make_unique<AnnoSpaceRepository>(credentials);
    toolset = std::make_unique<ToolsetBloc>(*annotationRepo, *dataRepo, river);
    annoSpaces = std::make_unique<AnnoSpacesCubit>(*spacesRepo, river);
  }
  // Closes its own two holders, the later one first, while the services they use still exist.
  // Holders returned by presentation() and scene() belong to the caller, who closes them.
  ~SceneWorld() {
    annoSpaces->close();
    toolset->close();
  }

  static ServiceConnectionConfig offlineConfig() {
    return ServiceConnectionConfig{QStringLiteral("localhost"), 1, true};
  }

  std::unique_ptr<PresentationBloc> presentation() {
    return std::make_unique<PresentationBloc>(river, *toolset, *annoSpaces, *settings);
  }

  // A scene holder of `index` that records the activations it asks for.
  std::unique_ptr<SceneBloc> scene(int index) {
    // The callback captures this world, so the scene must not outlive it.
    return std::make_unique<SceneBloc>(
        index, [this](int i) { activations << i; }, river, presentation());
  }

  records::DatasetPtr dataset(int id, const QString& name, bool watermark = false) {
    ::Dataset wire;
    wire.set_id(id);
    wire.set_name(name.toStdString());
    // mutable_access() creates the sub-message when it is called, so a dataset without a watermark
    // has no access part at all.
    if (watermark) wire.mutable_access()->set_watermark(true);
    return records::Dataset::fromGRPC(wire, offlineCache, offline);
  }

  std::shared_ptr<const records::Image> image(const records::DatasetPtr& dataset, int id,
                                              int height, int width, double mag = 20) {
    ::Image wire;
    wire.set_id(id);
    wire.set_name("image " + std::to_string(id));
    wire.set_height(height);
    wire.set_width(width);
    // The wire field is a float: 20 and 40 survive exactly, a value such as 0.3 would come back
    // slightly changed.
    wire.set_magn(float(mag));
    return std::make_shared<const records::Image>(dataset, wire);
  }

  void enter(const std::shared_ptr<const records::Image>& image, int scene) {
    // Goes to every scene on the river; the index in the event tells each whether it is meant.
    river.sink<SceneEvent>().add<SceneEnteredEvent>(image, scene);
  }

  // Declaration order is construction order: what a later member refers to stands above it and is
  // destroyed after it.
  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> store;
  std::unique_ptr<GlobalSettings> settings;
  RiverStreams river;
  RemoteInfoConnector offline{offlineConfig(), {}};
  PreviewCache offlineCache{offline};
  std::unique_ptr<DataRepository> dataRepo;
  std::unique_ptr<AnnotationRepository> annotationRepo;
  std::unique_ptr<AnnoSpaceRepository> spacesRepo;
  std::unique_ptr<ToolsetBloc> toolset;
  std::unique_ptr<AnnoSpacesCubit> annoSpaces;
  QList<int> activations;
};

// Null unless the scene has an image. The pointer leads into the current state, so copy what must
// survive the next event.
inline const SceneLoaded* loadedOf(const SceneBloc& scene) {
  return std::get_if<SceneLoaded>(&scene.state());
}
