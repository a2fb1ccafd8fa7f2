/*
 * Keeps the layout state of the scenes and the holders of each scene index, and ties both to the
 * event bus. Requests to change the layout or close a scene travel as events on the multi-scene
 * stream; this object posts such events and also handles them, so its own requests and those of
 * others take the same path. Before initialize there is no loaded state, and changes to the
 * layout, the active scene or the boundaries are ignored. Reading the scenes' images goes through
 * a lookup that makes no holders.
 */
#include "features/multi_scene/multi_scene_cubit.h"

#include "core/global_settings/global_settings.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/scene/controllers/gesture_controller_bloc.h"
#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"
#include "features/scene/controllers/mouse_controller_bloc.h"
#include "features/scene/state/controls_cubit.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/viewfinder/viewfinder_bloc.h"
#include "features/session/stand_ins/annotation_stand_ins.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace {

// A scene holder that is still handling what entered it gets this many more turns before the
// scenes' images are read anyway (its handlers never wait on anything).
constexpr int kImageRefreshTurns = 8;

// Tests against the fixed limit, not the current layout, so a scene that has just left the layout
// still passes and can be closed.
bool validIndex(int index) {
  return index >= 0 && index < MultiSceneCubit::kMaxScenes;
}

}  // namespace

// The lambdas given to the lists run when a holder is first needed, not here. They use the
// references kept in the members, so those objects must outlive this one.
MultiSceneCubit::MultiSceneCubit(AnnoSpacesCubit& annoSpaces, KeyboardControllerBloc& keyboardCtrl,
                                 RiverStreams& river, GlobalSettings& settings,
                                 ToolsetBloc& toolset, QObject* parent)
    : RiverCubit(river, MultiSceneInit{}, parent),
      m_annoSpaces(annoSpaces),
      m_keyboardCtrl(keyboardCtrl),
      m_bus(river),
      m_settings(settings),
      m_toolset(toolset),
      m_sceneBlocs([this](int i) {
        return std::make_unique<SceneBloc>(
            i, [this](int index) { activateScene(index); }, m_bus,
            std::make_unique<PresentationBloc>(m_bus, m_toolset, m_annoSpaces, m_settings));
      }),
      m_interactionControllers([this](int i) {
        // The gesture holder takes a reference to the mouse holder before the pointer is moved.
        // Moving a unique_ptr leaves the object where it is, so the reference stays valid.
        auto mouse = std::make_unique<MouseControllerBloc>(i, m_toolset, m_settings, m_bus,
                                                           m_keyboardCtrl);
        auto gesture = std::make_unique<GestureControllerBloc>(*mouse, m_keyboardCtrl);
        return std::make_unique<InteractionControllerBloc>(std::move(mouse), std::move(gesture),
                                                           m_keyboardCtrl);
      }),
      m_controls([](int) { return std::make_unique<ControlsCubit>(); }),
      m_cursors([](int) { return std::make_unique<CursorBloc>(); }),
      m_viewfinders([](int) { return std::make_unique<ViewfinderBloc>(); }) {
  onRiverStream<MultiSceneEvent, SplitTypeChangedEvent>(
      [this](const std::shared_ptr<const SplitTypeChangedEvent>& event) {
        onSplitTypeChanged(event->splitType);
      });
  onRiverStream<MultiSceneEvent, SceneClosedEvent>(
      [this](const std::shared_ptr<const SceneClosedEvent>& event) {
        onSceneClosed(event->sceneIndex, event->saveSelection);
      });
  onRiverStream<SceneEvent, SceneEnteredEvent>(
      [this](const std::shared_ptr<const SceneEnteredEvent>& event) {
        refreshSceneImagesLater(event->sceneIndex, kImageRefreshTurns);
      });
}

// Defined here because destroying the lists of unique_ptr needs the complete holder types, which
// the header only declares.
MultiSceneCubit::~MultiSceneCubit() = default;

// Calling it again resets the layout state but keeps the holders already made.
void MultiSceneCubit::initialize() {
  m_previousActive = 0;
  emitState(MultiSceneLoaded{});
}

std::optional<bool> MultiSceneCubit::viewfinderAvailable() const {
  const MultiSceneLoaded* s = loaded();
  // The map stays empty until updateMultiSceneSize has seen a usable window size, so until then
  // the answer is unknown rather than no.
  if (!s || s->vfAvailableForSplits.isEmpty()) return std::nullopt;
  return s->viewfinderAvailable();
}

int MultiSceneCubit::numberOfScenes() const {
  const MultiSceneLoaded* s = loaded();
  return s ? splitInfo(s->splitType).scenes : 0;
}

QList<int> MultiSceneCubit::sceneIds() const {
  QList<int> ids;
  for (int i = 0; i < std::max(1, numberOfScenes()); ++i) ids.append(i);
  return ids;
}

const SceneState* MultiSceneCubit::sceneStateIfMade(int index) const {
  // An index at or past the list's length has no holder yet, and indexing the list there would
  // make one. The result points at the holder's own state, so read it at once instead of keeping
  // it.
  if (index < 0 || index >= m_sceneBlocs.length()) return nullptr;
  return &m_sceneBlocs[index]->state();
}

// Each scene of the layout has an entry, so positions match scene indices: if only scene 1 of
// three shows an image, say 7, the result is none, 7, none.
QList<std::optional<int64_t>> MultiSceneCubit::imgIds() const {
  QList<std::optional<int64_t>> ids;
  for (int i = 0; i < numberOfScenes(); ++i) {
    const SceneState* scene = sceneStateIfMade(i);
    const auto* shown = scene ? std::get_if<SceneLoaded>(scene) : nullptr;
    ids.append(shown ? std::optional<int64_t>(shown->descriptor.imgId) : std::nullopt);
  }
  return ids;
}

std::optional<int> MultiSceneCubit::dsId() const {
  if (!m_dataSelector) return std::nullopt;
  return selectedDatasetIdOf(m_dataSelector->state());
}

int MultiSceneCubit::activeSceneId() const {
  const MultiSceneLoaded* s = loaded();
  return s ? s->activeSceneId : 0;
}

SceneBloc& MultiSceneCubit::activeSceneBloc() {
  return sceneBloc(activeSceneId());
}

void MultiSceneCubit::activateScene(int index) {
  const MultiSceneLoaded* s = loaded();
  // Only the request for the scene that is active now is redundant: ignoring the one active
  // before it would leave the second of two scenes active for good after 0, 1, 0.
  if (!s || index == s->activeSceneId || index < 0 || index >= numberOfScenes()) return;
  MultiSceneLoaded next = *s;
  // The old state is read before emitState replaces it, since s points into it.
  m_previousActive = s->activeSceneId;
  next.activeSceneId = index;
  emitState(std::move(next));
}

void MultiSceneCubit::activeSceneBoundaryOn() {
  const MultiSceneLoaded* s = loaded();
  if (!s) return;
  MultiSceneLoaded next = *s;
  next.showSceneBoundaries = true;
  emitState(std::move(next));
}

void MultiSceneCubit::activeSceneBoundaryOff() {
  const MultiSceneLoaded* s = loaded();
  if (!s) return;
  MultiSceneLoaded next = *s;
  next.showSceneBoundaries = false;
  emitState(std::move(next));
}

void MultiSceneCubit::closeAllScenes() {
  for (int i = 0; i < numberOfScenes(); ++i) {
    const SceneState* scene = sceneStateIfMade(i);
    if (scene && std::holds_alternative<SceneLoaded>(*scene))
      river().sink<MultiSceneEvent>().add<SceneClosedEvent>(i, false);
  }
}

// Unlike closeAllScenes this covers every holder made, also those outside the layout. An empty
// imageIds closes all the dataset's scenes.
void MultiSceneCubit::closeAllIrrelevantScenes(int datasetId, const QList<int>& imageIds) {
  for (int i = 0; i < m_sceneBlocs.length(); ++i) {
    const auto* shown = std::get_if<SceneLoaded>(sceneStateIfMade(i));
    if (!shown || shown->descriptor.dsId != datasetId) continue;
    const int64_t imgId = shown->descriptor.imgId;
    // The listed id is widened to 64 bits rather than the image's id cut down, so a large image id
    // cannot match by truncation.
    const bool kept = std::any_of(imageIds.cbegin(), imageIds.cend(),
                                  [imgId](int id) { return int64_t(id) == imgId; });
    if (!kept) river().sink<MultiSceneEvent>().add<SceneClosedEvent>(i, false);
  }
}

void MultiSceneCubit::enterEmptyScene(int index) {
  if (!validIndex(index)) return;
  // Goes straight to the scene's holder and past onSceneClosed, which is why the data selector
  // hears nothing.
  sceneBloc(index).add<EmptySceneEnteredEvent>();
}

void MultiSceneCubit::updateMultiSceneSize(bool compact, double height, double width) {
  const MultiSceneLoaded* s = loaded();
  // A window without area (minimised, not laid out yet) says nothing about what fits.
  if (!s || !std::isfinite(height) || !std::isfinite(width) || !(height > 0) || !(width > 0))
    return;
  // For example, a window 800 high and 900 wide that is not compact has room for two rows and two
  // columns, which need 600 by 550. Each scene would then get 400 by 450, and as 400 is not
  // greater than kViewfinderMin, the viewfinder would not fit.
  const double minHeight = compact ? kMinCompact : kMinHeight;
  const double minWidth = compact ? kMinCompact : kMinWidth;

  MultiSceneLoaded next = *s;
  // The single layout is offered whatever the size, so the list is never empty.
  next.availableSplits = {SplitType::single};
  next.vfAvailableForSplits.clear();
  for (SplitType type : allSplitTypes()) {
    const SplitInfo& info = splitInfo(type);
    if (type != SplitType::single && info.rows * minHeight <= height &&
        info.columns * minWidth <= width)
      next.availableSplits.append(type);
    next.vfAvailableForSplits.insert(
        type, height / info.rows > kViewfinderMin && width / info.columns > kViewfinderMin);
  }
  if (!next.availableSplits.contains(next.splitType)) {
    // The count is taken before the loop changes splitType, so each candidate is compared with the
    // layout that no longer fits. The last offered layout with no more scenes than that wins.
    const int current = splitInfo(next.splitType).scenes;
    for (SplitType type : next.availableSplits) {
      if (splitInfo(type).scenes <= current) next.splitType = type;
    }
  }
  // A resize that changes none of the results ends here, without a new state or an event.
  if (next == *s) return;
  // Copied first because next is moved away. The event follows even when only the offered layouts
  // or the viewfinder flags changed; its handler brings the active scene into range and closes the
  // scenes left out.
  const SplitType split = next.splitType;
  emitState(std::move(next));
  river().sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(split);
}

SceneBloc& MultiSceneCubit::sceneBloc(int index) {
  // Q_ASSERT does nothing in release builds, so callers of these accessors must keep the index in
  // range themselves.
  Q_ASSERT(validIndex(index));
  return *m_sceneBlocs[index];
}
InteractionControllerBloc& MultiSceneCubit::interactionController(int index) {
  Q_ASSERT(validIndex(index));
  return *m_interactionControllers[index];
}
ControlsCubit& MultiSceneCubit::controls(int index) {
  Q_ASSERT(validIndex(index));
  return *m_controls[index];
}
CursorBloc& MultiSceneCubit::cursor(int index) {
  Q_ASSERT(validIndex(index));
  return *m_cursors[index];
}
ViewfinderBloc& MultiSceneCubit::viewfinder(int index) {
  Q_ASSERT(validIndex(index));
  return *m_viewfinders[index];
}
int MultiSceneCubit::createdScenes() {
  return m_sceneBlocs.length();
}

void MultiSceneCubit::onSplitTypeChanged(SplitType type) {
  const MultiSceneLoaded* s = loaded();
  if (!s) return;
  const int count = splitInfo(type).scenes;
  MultiSceneLoaded next = *s;
  next.splitType = type;
  // If scene 3 is active and the new layout has two scenes, scene 0 becomes active and 3 is
  // remembered as the previous one.
  if (next.activeSceneId >= count) {
    m_previousActive = next.activeSceneId;
    next.activeSceneId = 0;
  }
  // Grows the list up to the layout's last scene before the new state goes out, so listeners find
  // the holders in place.
  sceneBloc(count - 1);
  emitState(std::move(next));
  // The scenes that left the layout close; the data selector keeps the selection without them.
  for (int i = count; i < m_sceneBlocs.length(); ++i)
    river().sink<MultiSceneEvent>().add<SceneClosedEvent>(i, true);
}

void MultiSceneCubit::onSceneClosed(int index, bool saveSelection) {
  if (isClosed() || !validIndex(index)) return;
  // The event carries no index, so the one on the bus cannot tell which scene was emptied; that
  // scene's own holder is therefore told separately.
  river().sink<SceneEvent>().add<EmptySceneEnteredEvent>();
  sceneBloc(index).add<EmptySceneEnteredEvent>();
  if (m_dataSelector) m_dataSelector->add<DsEventSceneClosed>(index, saveSelection);
}

void MultiSceneCubit::refreshSceneImagesLater(int sceneIndex, int turnsLeft) {
  // The scene holder heard the same bus event and handles it on a later turn; a holder made after
  // this one subscribed hears it after us, so its handling may still be queued a turn from now.
  QMetaObject::invokeMethod(
      this,
      [this, sceneIndex, turnsLeft] {
        // The cubit may have been closed between queuing this call and running it.
        if (isClosed()) return;
        const bool pending = sceneIndex >= 0 && sceneIndex < m_sceneBlocs.length() &&
                             m_sceneBlocs[sceneIndex]->isBusy();
        // Starting from 8 turns, a scene that stays busy is checked nine times; on the ninth, with
        // 0 left, the images are read anyway.
        if (pending && turnsLeft > 0) {
          refreshSceneImagesLater(sceneIndex, turnsLeft - 1);
          return;
        }
        m_sceneImages = imgIds();
        Q_EMIT sceneImagesChanged();
      },
      Qt::QueuedConnection);
}

void MultiSceneCubit::close() {
  // A further call does nothing. The loops below visit the holders already made and create none.
  if (isClosed()) return;
  // The input first: it drives the scenes' controllers and presentation.
  for (auto& controller : m_interactionControllers) controller->close();
  for (auto& cursor : m_cursors) cursor->close();
  for (auto& controls : m_controls) controls->close();
  for (auto& viewfinder : m_viewfinders) viewfinder->close();
  for (auto& scene : m_sceneBlocs) scene->close();
  RiverCubit::close();
}
