#include "features/annotation/tools/polygon/polygon_tool_bloc.h"

#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"

#include <cmath>

namespace {

bool finite(DCoord p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

bool insideImage(DCoord p) {
  return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

bool drawable(const SceneDescriptor& view) {
  return std::isfinite(view.scale) && view.scale > 0 && std::isfinite(view.rotAngle) &&
         finite(view.pos) && view.size.x > 0 && view.size.y > 0;
}

}  // namespace

PolygonToolBloc::PolygonToolBloc(AnnotationRepository& repository, RiverStreams& river,
                                 QObject* parent)
    : ToolRiverBloc(river, PolygonToolState{}, parent), m_repository(repository) {
  on<PolygonToolSelected>([this](std::shared_ptr<const PolygonToolSelected>) {
    PolygonToolState next = state();
    next.toolSelected = true;
    emitState(std::move(next));
  });
  on<ToolClosedEvent>([this](std::shared_ptr<const ToolClosedEvent>) {
    PolygonToolState next = state();
    next.toolSelected = false;
    emitState(std::move(next));
  });
  // Choosing add mode, also again, leaves the polygon being drawn open for good.
  on<PolygonAddModeEvent>([this](std::shared_ptr<const PolygonAddModeEvent>) {
    PolygonToolState next = state();
    next.mode = PolygonMode::add;
    next.startingNewPolygon = true;
    next.open.reset();
    emitState(std::move(next));
  });
  on<PolygonDeleteModeEvent>([this](std::shared_ptr<const PolygonDeleteModeEvent>) {
    PolygonToolState next = state();
    next.mode = PolygonMode::remove;
    next.startingNewPolygon = false;
    next.open.reset();
    emitState(std::move(next));
  });
  on<PolygonMoveModeEvent>([this](std::shared_ptr<const PolygonMoveModeEvent>) {
    PolygonToolState next = state();
    next.mode = PolygonMode::move;
    next.startingNewPolygon = false;
    next.open.reset();
    emitState(std::move(next));
  });
  on<PolygonToolConfigChanged>([this](std::shared_ptr<const PolygonToolConfigChanged> event) {
    PolygonToolState next = state();
    next.selectedClass = event->selectedClass;
    emitState(std::move(next));
  });
  onRiverStream<AnnotationToolEvent, PrimaryPanStart>(
      [this](std::shared_ptr<const PrimaryPanStart> event) { press(*event); });
  // Polygons are labelled with a class of the selected space only; one being drawn in the space
  // left behind is not continued in the new one.
  onRiverStream<AnnoSpacesEvent, AnnoSpaceSelected>(
      [this](std::shared_ptr<const AnnoSpaceSelected>) {
        PolygonToolState next = state();
        if (next.open) {
          next.open.reset();
          next.startingNewPolygon = next.mode == PolygonMode::add;
        }
        const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
        if (space && !space->classes.isEmpty()) next.selectedClass = space->classes.first();
        emitState(std::move(next));
      });
}

void PolygonToolBloc::setMultiSceneCubit(MultiSceneCubit* msCubit) {
  m_msCubit = msCubit;
}

MultiSceneCubit* PolygonToolBloc::multiSceneCubit() const {
  return m_msCubit;
}

void PolygonToolBloc::setAnnoSpacesCubit(AnnoSpacesCubit* spaces) {
  m_spaces = spaces;
}

bool PolygonToolBloc::closes(const SceneDescriptor& view, DCoord first, DCoord position,
                             qsizetype vertices) {
  if (vertices <= 2 || !drawable(view) || !finite(first) || !finite(position)) return false;
  // The viewport only shifts both points alike, so any will do.
  const QPointF a = imageToView(view, {0, 0}, first);
  const QPointF b = imageToView(view, {0, 0}, position);
  return std::hypot(a.x() - b.x(), a.y() - b.y()) < kClosingDistance;
}

std::shared_ptr<PolygonAnnotation> PolygonToolBloc::openPolygon() const {
  const std::optional<OpenPolygon>& open = state().open;
  if (!open) return nullptr;
  // From the newest: the polygon being drawn was added last but for the odd other annotation.
  const QList<AnnotationPtr>& all = m_repository.annotations();
  for (auto it = all.crbegin(); it != all.crend(); ++it) {
    const AnnotationPtr& a = *it;
    if (a->id != open->id) continue;
    auto polygon = std::dynamic_pointer_cast<PolygonAnnotation>(a);
    if (!polygon || polygon->closed || polygon->datasetId != open->datasetId ||
        polygon->imageId != open->imageId)
      return nullptr;
    return polygon;
  }
  return nullptr;
}

std::optional<PolygonToolBloc::Target> PolygonToolBloc::target(int64_t sceneIndex) const {
  if (!m_msCubit || m_msCubit->isClosed()) return std::nullopt;
  if (sceneIndex < 0 || sceneIndex >= m_msCubit->numberOfScenes()) return std::nullopt;
  if (!m_msCubit->dsId()) return std::nullopt;
  SceneBloc& scene = m_msCubit->sceneBloc(int(sceneIndex));
  const auto* shownState = std::get_if<SceneLoaded>(&scene.state());
  const SceneController* controller = scene.controller();
  if (!shownState || !controller) return std::nullopt;
  // The controller's view, once it has caught up with the image the scene shows.
  const SceneDescriptor& view = controller->descriptor();
  if (view.dsId != shownState->descriptor.dsId || view.imgId != shownState->descriptor.imgId ||
      !drawable(view))
    return std::nullopt;
  return Target{view.dsId, view.imgId, view};
}

bool PolygonToolBloc::shown(int64_t datasetId, int64_t imageId) const {
  if (!m_msCubit || m_msCubit->isClosed()) return false;
  for (int i = 0; i < m_msCubit->numberOfScenes(); ++i) {
    const auto* loaded = std::get_if<SceneLoaded>(&m_msCubit->sceneBloc(i).state());
    if (loaded && loaded->descriptor.dsId == datasetId && loaded->descriptor.imgId == imageId)
      return true;
  }
  return false;
}

void PolygonToolBloc::press(const PrimaryPanEvent& event) {
  const PolygonToolState& s = state();
  if (!s.toolSelected || s.mode != PolygonMode::add || !finite(event.position)) return;
  const std::optional<Target> t = target(event.sceneIndex);
  if (!t) return;
  if (!s.startingNewPolygon && s.open) {
    if (std::shared_ptr<PolygonAnnotation> polygon = openPolygon()) {
      if (t->datasetId == s.open->datasetId && t->imageId == s.open->imageId) {
        extendsExistingPolygon(event, *t, std::move(polygon));
        return;
      }
      // A press beside the polygon being drawn, which is still on the screen: not a vertex of it,
      // nor the start of another.
      if (shown(s.open->datasetId, s.open->imageId)) return;
    }
    // The polygon was removed, or its image is gone from every scene: it stays as it is.
  }
  startNewPolygon(event, *t);
}

void PolygonToolBloc::startNewPolygon(const PrimaryPanEvent& event, const Target& target) {
  if (!insideImage(event.position)) return;
  const PolygonToolState& s = state();
  // A class of no space (the spaces are not loaded yet) or of a space no longer selected would
  // make a polygon that no scene draws.
  const std::optional<int64_t> space = m_spaces ? m_spaces->selectedSpaceId() : std::nullopt;
  if (!space || s.selectedClass.spaceId != *space) return;
  auto polygon = m_repository.createPolygon(s.selectedClass, target.datasetId, target.imageId,
                                            {event.position});
  m_repository.addAnnotation(polygon);
  PolygonToolState next = state();
  next.startingNewPolygon = false;
  next.open = OpenPolygon{polygon->id, target.datasetId, target.imageId, event.sceneIndex};
  emitState(std::move(next));
}

void PolygonToolBloc::extendsExistingPolygon(const PrimaryPanEvent& event, const Target& target,
                                             std::shared_ptr<PolygonAnnotation> polygon) {
  if (!polygon->points.isEmpty() &&
      closes(target.view, polygon->points.first(), event.position, polygon->points.size())) {
    // The finished copy: same id, class and image, the first vertex repeated at the end; the
    // press itself is not a vertex.
    auto finished = std::make_shared<PolygonAnnotation>(*polygon);
    finished->points.append(polygon->points.first());
    finished->closed = true;
    m_repository.addAnnotation(std::move(finished));
    leaveOpenPolygon();
    return;
  }
  if (!insideImage(event.position)) return;
  polygon->points.append(event.position);
  m_repository.addAnnotation(polygon);
  emitState(PolygonToolState(state()));
}

void PolygonToolBloc::leaveOpenPolygon() {
  PolygonToolState next = state();
  next.open.reset();
  next.startingNewPolygon = true;
  emitState(std::move(next));
}
