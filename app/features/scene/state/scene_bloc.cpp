/*
 * Turns scene events into the state of one scene index and keeps the last descriptor of each image
 * under its id. An entered image becomes SceneLoaded, with a remembered descriptor preferred to a
 * fresh one. SceneController stores views through rememberScene, and the next entry of that image
 * reads them back through getLoadedScene. Modified and activate events emit no state; they call
 * the activation callback with this index.
 */
#include "features/scene/state/scene_bloc.h"

#include "core/data_repo/records.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_controller.h"

SceneBloc::SceneBloc(int sceneIndex, std::function<void(int)> activate, RiverStreams& river,
                     std::unique_ptr<PresentationBloc> presentation, QObject* parent)
    : AutoReconnectingBloc(river, SceneEmpty{}, parent),
      m_sceneIndex(sceneIndex),
      m_activate(std::move(activate)),
      m_presentation(std::move(presentation)) {
  onRiverStream<SceneEvent, SceneEnteredEvent>([this](std::shared_ptr<const SceneEnteredEvent> e) {
    markEventHandled();
    const records::Image& image = *e->image;
    const auto dataset = image.dataset();
    std::optional<DatasetWatermark> watermark;
    if (dataset && dataset->access().watermark) watermark = DatasetWatermark{dataset->name()};
    // A first visit starts at the centre with scale -1, meaning not fitted yet;
    // SceneController::update raises it to the fit scale.
    SceneDescriptor descriptor =
        getLoadedScene(image.id())
            .value_or(SceneDescriptor(image.datasetId(), image.id(), {image.height(), image.width()},
                                      {0.5, 0.5}, -1, 0, image.magnification()));
    emitState(SceneLoaded{std::move(descriptor), std::move(watermark)});
  });
  on<EmptySceneEnteredEvent>([this](std::shared_ptr<const EmptySceneEnteredEvent>) {
    markEventHandled();
    emitState(SceneEmpty{});
  });
  on<SceneModifiedEvent>([this](std::shared_ptr<const SceneModifiedEvent>) {
    markEventHandled();
    if (m_activate) m_activate(m_sceneIndex);
  });
  on<ActivateSceneEvent>([this](std::shared_ptr<const ActivateSceneEvent>) {
    markEventHandled();
    if (m_activate) m_activate(m_sceneIndex);
  });
}

// Defaulted here, where PresentationBloc is a complete type, as the unique_ptr needs to delete it.
SceneBloc::~SceneBloc() = default;

std::optional<double> SceneBloc::scale() const {
  if (!m_controller) return std::nullopt;
  return m_controller->descriptor().scale;
}

std::optional<double> SceneBloc::maxScale() const {
  if (!m_controller) return std::nullopt;
  // Matches the upper clamp in SceneController::update; change both together.
  return 1.0;
}

std::optional<SceneDescriptor> SceneBloc::getLoadedScene(int64_t imgId) const {
  const auto it = m_loadedScenes.constFind(imgId);
  if (it == m_loadedScenes.cend()) return std::nullopt;
  return *it;
}

void SceneBloc::rememberScene(const SceneDescriptor& descriptor) {
  m_loadedScenes.insert(descriptor.imgId, descriptor);
}

void SceneBloc::add(EventPtr event) {
  // Another scene's image: dropped here, so that it can never be held back in place of ours.
  if (const auto* entered = dynamic_cast<const SceneEnteredEvent*>(event.get())) {
    // An event without an image goes too, because the handler dereferences e->image unchecked.
    if (entered->sceneIndex != m_sceneIndex || !entered->image) return;
  }
  AutoReconnectingBloc::add(std::move(event));
}

void SceneBloc::close() {
  if (m_presentation) m_presentation->close();
  AutoReconnectingBloc::close();
}
