#pragma once

// One session's worth of the services the data selector works with, against the real server, for
// the tests of the data selector, the dataset storage and the tag filter.

#include "selection_text.h"
#include "server_harness.h"

#include "core/connection/connection_config.h"
#include "core/data_repo/data_repository.h"
#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/stable_connection/connection_events.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/tag_filters/tag_filter_cubit.h"
#include "platform/preferences_store.h"
#include "test_support.h"
#include "translations/localization.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <string>

namespace selector_testing {

using kestrova::testing::ServerHarness;
using testing_support::runTask;
using testing_support::waitUntil;

using Selection = QMap<int, QSet<int>>;

struct Entered {
  int datasetId;
  int imageId;
  int scene;
  bool operator==(const Entered&) const = default;
};

inline char* toString(const QList<Entered>& list) {
  QStringList out;
  for (const Entered& e : list) {
    out << QStringLiteral("(ds %1, image %2, scene %3)")
               .arg(e.datasetId)
               .arg(e.imageId)
               .arg(e.scene);
  }
  return qstrdup(qPrintable(out.join(u' ')));
}

// Made and linked in the session's order, closed newest first.
struct Client {
  Client(const ServerHarness& server, const std::string& sid) {
    testing_support::fakePreferences(engine);
    store = runTask(platform::PreferencesStore::open(engine));
    settings = std::make_unique<GlobalSettings>(*store);
    localization = std::make_unique<Localization>(*store);
    const ConnectionConfig config(QStringLiteral("localhost"), server.servicePorts());
    AuthCredentials credentials;
    credentials.sid = QString::fromStdString(sid);
    dataRepo = std::make_unique<DataRepository>(credentials, config.infoService());
    annotationRepo = std::make_unique<AnnotationRepository>(*dataRepo);
    spacesRepo = std::make_unique<AnnoSpaceRepository>(credentials);
    toolset = std::make_unique<ToolsetBloc>(*annotationRepo, *dataRepo, river);
    annoSpaces = std::make_unique<AnnoSpacesCubit>(*spacesRepo, river);
    keyboard = std::make_unique<KeyboardControllerBloc>(*toolset);
    msCubit = std::make_unique<MultiSceneCubit>(*annoSpaces, *keyboard, river, *settings, *toolset);
    msCubit->initialize();
    tagFilter = std::make_unique<TagFilterCubit>(*dataRepo);
    selector = std::make_unique<DataSelectorBloc>(*msCubit, *dataRepo, river, *tagFilter);
    tagFilter->setDataSelector(selector.get());
    msCubit->setDataSelector(selector.get());

    sceneEvents =
        river.stream<SceneEvent>().listen([this](const std::shared_ptr<const SceneEvent>& e) {
          if (const auto* in = dynamic_cast<const SceneEnteredEvent*>(e.get())) {
            entered.append({in->image->datasetId(), in->image->id(), in->sceneIndex});
          } else if (dynamic_cast<const EmptySceneEnteredEvent*>(e.get())) {
            ++emptied;
          }
        });
    connectionEvents = river.stream<ConnectionEvent>().listen(
        [this](const std::shared_ptr<const ConnectionEvent>& e) {
          if (dynamic_cast<const ConnectionOff*>(e.get())) ++connectionOffs;
        });
  }

  ~Client() {
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{selector.get(), tagFilter.get(), msCubit.get(),
                                             keyboard.get(), annoSpaces.get(), toolset.get()}) {
      holder->close();
    }
  }

  // Lets the holder finish its queue and the bus deliver what it published (the scenes' reports
  // come back to the holder through the bus).
  bool settle() {
    for (int quiet = 0; quiet < 3;) {
      if (!waitUntil([&] { return !selector->isBusy() && !tagFilter->hasPendingDispatch(); }))
        return false;
      QTest::qWait(30);
      quiet = selector->isBusy() || tagFilter->hasPendingDispatch() ? 0 : quiet + 1;
    }
    return true;
  }
  // Picks exactly `tags` in the filter of the dataset it shows, as the dialog picks them.
  bool pickTags(const QList<int>& tags) {
    if (!waitUntil([&] { return std::holds_alternative<TagFiltersApplied>(tagFilter->state()); }))
      return false;
    for (int picked : tagFilter->getFilters()) {
      if (!tags.contains(picked)) tagFilter->changeTagFiltersSelected(picked, false);
    }
    for (int tag : tags) tagFilter->changeTagFiltersSelected(tag, true);
    return true;
  }

  const ImgSelectorLoaded* loaded() const {
    return std::get_if<ImgSelectorLoaded>(&selector->state());
  }
  // {-1: {}} when no image list is shown.
  Selection selection() const {
    return loaded() ? loaded()->selection.entries() : Selection({{-1, {}}});
  }
  // Scene → image id of the scenes that show an image (every scene holder made so far, so that a
  // scene left showing an image outside the layout would show here too).
  QMap<int, int> scenes() const {
    QMap<int, int> out;
    for (int i = 0; i < msCubit->createdScenes(); ++i) {
      if (const auto* shown = std::get_if<SceneLoaded>(&msCubit->sceneBloc(i).state()))
        out.insert(i, int(shown->descriptor.imgId));
    }
    return out;
  }
  // The layout changes, as the layout selector changes it, to the first layout of `count` scenes;
  // the scenes beyond it close keeping the selection.
  bool setNumberOfScenes(int count) {
    const QList<SplitType>& all = allSplitTypes();
    const auto type = std::find_if(all.cbegin(), all.cend(),
                                   [count](SplitType t) { return splitInfo(t).scenes == count; });
    if (type == all.cend()) return false;
    river.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(*type);
    return waitUntil([&] { return msCubit->numberOfScenes() == count; }) && settle();
  }
  bool loadAndSettle() {
    selector->add<DsEventLoadDatasets>();
    return settle();
  }

  engine::Engine engine;
  std::unique_ptr<platform::PreferencesStore> store;
  std::unique_ptr<GlobalSettings> settings;
  std::unique_ptr<Localization> localization;
  RiverStreams river;
  std::unique_ptr<DataRepository> dataRepo;
  std::unique_ptr<AnnotationRepository> annotationRepo;
  std::unique_ptr<AnnoSpaceRepository> spacesRepo;
  std::unique_ptr<ToolsetBloc> toolset;
  std::unique_ptr<AnnoSpacesCubit> annoSpaces;
  std::unique_ptr<KeyboardControllerBloc> keyboard;
  std::unique_ptr<MultiSceneCubit> msCubit;
  std::unique_ptr<TagFilterCubit> tagFilter;
  std::unique_ptr<DataSelectorBloc> selector;

  QList<Entered> entered;
  int emptied = 0;
  int connectionOffs = 0;
  RiverSubscription sceneEvents;
  RiverSubscription connectionEvents;
};

}  // namespace selector_testing
