/*
 * Turns primary-button pan events into brush or eraser strokes held in the annotation repository.
 * Tool events only change the emitted state, while the pan handlers read that state and act only
 * while the tool is selected. A press resolves its scene to a dataset, image and scale, fixes the
 * stroke's width and adds a one-point stroke. Later pan events append to that same shared object
 * and add it again, which is how observers hear of the growth. Both cubits must be set before a
 * press can start a stroke.
 */
#include "features/annotation/tools/brush/brush_bloc.h"

#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/state/scene_bloc.h"

#include <algorithm>
#include <cmath>

BrushBloc::BrushBloc(AnnotationRepository& repository, RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, BrushToolState{}, parent), m_repository(repository) {
  on<BrushToolSelectedEvent>([this](std::shared_ptr<const BrushToolSelectedEvent>) {
    BrushToolState next = state();
    next.toolSelected = true;
    emitState(std::move(next));
  });
  // Closing in mid-drag only lets go of the stroke: what was drawn stays in the repository, and
  // reopening the tool cannot resume it, since extending needs a held stroke.
  on<ToolClosedEvent>([this](std::shared_ptr<const ToolClosedEvent>) {
    m_stroke.reset();
    BrushToolState next = state();
    next.toolSelected = false;
    emitState(std::move(next));
  });
  on<PenSelectedEvent>([this](std::shared_ptr<const PenSelectedEvent>) {
    BrushToolState next = state();
    next.eraserPressed = false;
    emitState(std::move(next));
  });
  on<EraserSelectedEvent>([this](std::shared_ptr<const EraserSelectedEvent>) {
    BrushToolState next = state();
    next.eraserPressed = true;
    emitState(std::move(next));
  });
  on<ToolConfigChanged>([this](std::shared_ptr<const ToolConfigChanged> event) {
    BrushToolState next = state();
    if (event->selectedClass) next.selectedClass = *event->selectedClass;
    // The finite check comes first because std::clamp would let NaN through. A finite 5.0 is
    // stored as 4.1, and an absent value keeps the current one.
    if (event->rad && std::isfinite(*event->rad))
      next.rad = std::clamp(*event->rad, kMinRad, kMaxRad);
    emitState(std::move(next));
  });
  onRiverStream<AnnotationToolEvent, PrimaryPanStart>(
      [this](std::shared_ptr<const PrimaryPanStart> event) {
        if (state().toolSelected) start(*event);
      });
  onRiverStream<AnnotationToolEvent, PrimaryPanUpdate>(
      [this](std::shared_ptr<const PrimaryPanUpdate> event) {
        if (state().toolSelected) extend(*event, false);
      });
  onRiverStream<AnnotationToolEvent, PrimaryPanEnd>(
      [this](std::shared_ptr<const PrimaryPanEnd> event) {
        if (state().toolSelected) extend(*event, true);
      });
  // Strokes are labelled with a class of the selected space only.
  onRiverStream<AnnoSpacesEvent, AnnoSpaceSelected>(
      [this](std::shared_ptr<const AnnoSpaceSelected>) {
        // Dropped before the checks below, so the stroke ends even when the new selection has no
        // classes and the selected class stays as it was.
        m_stroke.reset();
        const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
        if (!space || space->classes.isEmpty()) return;
        BrushToolState next = state();
        next.selectedClass = space->classes.first();
        emitState(std::move(next));
      });
}

void BrushBloc::setMultiSceneCubit(MultiSceneCubit* msCubit) {
  m_msCubit = msCubit;
}

MultiSceneCubit* BrushBloc::multiSceneCubit() const {
  return m_msCubit;
}

void BrushBloc::setAnnoSpacesCubit(AnnoSpacesCubit* spaces) {
  m_spaces = spaces;
}

std::optional<double> BrushBloc::strokeWidth(double rad, double sceneScale, double maxScale) {
  if (!std::isfinite(sceneScale) || !(sceneScale > 0) || !std::isfinite(rad)) return std::nullopt;
  // With rad 2, scene scale 0.5 and maximum scale 1: floor(7.39) = 7, times 1 / 0.5 = 14, times 2
  // gives a width of 28.
  return std::floor(std::exp(rad)) * (maxScale / sceneScale) * 2;
}

std::optional<BrushBloc::Target> BrushBloc::target(int64_t sceneIndex) const {
  if (!m_msCubit || m_msCubit->isClosed()) return std::nullopt;
  if (sceneIndex < 0 || sceneIndex >= m_msCubit->numberOfScenes()) return std::nullopt;
  if (!m_msCubit->dsId()) return std::nullopt;
  SceneBloc& scene = m_msCubit->sceneBloc(int(sceneIndex));
  const auto* shown = std::get_if<SceneLoaded>(&scene.state());
  const std::optional<double> scale = scene.scale();
  if (!shown || !scale || !std::isfinite(*scale) || !(*scale > 0)) return std::nullopt;
  // The ids come from the descriptor the scene shows, not from the cubit's dataset id, which above
  // only has to be present.
  return Target{shown->descriptor.dsId, shown->descriptor.imgId, *scale,
                scene.maxScale().value_or(1.0)};
}

void BrushBloc::start(const PrimaryPanEvent& event) {
  m_stroke.reset();
  if (!std::isfinite(event.position.x) || !std::isfinite(event.position.y)) return;
  const BrushToolState& s = state();
  // A class of no space (the spaces are not loaded yet) or of a space no longer selected would
  // make a stroke that no scene draws.
  const std::optional<int64_t> space = m_spaces ? m_spaces->selectedSpaceId() : std::nullopt;
  if (!space || s.selectedClass.spaceId != *space) return;
  const std::optional<Target> t = target(event.sceneIndex);
  if (!t) return;
  const std::optional<double> width = strokeWidth(s.rad, t->scale, t->maxScale);
  if (!width) return;
  m_stroke = m_repository.createBrushAnnotation(
      {QPointF(event.position.x, event.position.y)}, s.selectedClass, t->datasetId, t->imageId,
      s.eraserPressed ? StrokeType::eraser : StrokeType::brush, *width);
  m_strokeScene = event.sceneIndex;
  // Added with its first point already, so observers hear of the press at once and the first
  // extend finds the stroke in the list.
  m_repository.addAnnotation(m_stroke);
}

void BrushBloc::extend(const PrimaryPanEvent& event, bool finish) {
  if (!m_stroke || event.sceneIndex != m_strokeScene) return;
  const std::optional<Target> t = target(event.sceneIndex);
  // The scene closed or shows another image now: the stroke ends where it was.
  if (!t || t->datasetId != m_stroke->datasetId || t->imageId != m_stroke->imageId) {
    m_stroke.reset();
    return;
  }
  // A stroke removed meanwhile is not brought back.
  const auto& all = m_repository.annotations();
  // Compares pointers, not ids, so a different object stored under the same id also counts as
  // removed.
  const bool kept =
      std::any_of(all.cbegin(), all.cend(), [&](const AnnotationPtr& a) { return a == m_stroke; });
  if (!kept) {
    m_stroke.reset();
    return;
  }
  // A non-finite position is skipped, but the stroke is still finished or added again below.
  if (std::isfinite(event.position.x) && std::isfinite(event.position.y))
    m_stroke->points.append(QPointF(event.position.x, event.position.y));
  if (finish) {
    m_repository.addAnnotation(m_stroke->finish());
    m_stroke.reset();
  } else {
    // The points grew in place, which notifies nobody; adding the stroke again replaces its own
    // entry and signals the image's observers.
    m_repository.addAnnotation(m_stroke);
  }
}
