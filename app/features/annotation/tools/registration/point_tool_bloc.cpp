/*
 * Runs the tool that places points, one series at a time, on images that must all belong to one
 * image group. Scene and layout events lead to updateToolActivity, which records the shown images,
 * looks up their group and emits whether the rule holds. A press, drag and release pass through
 * the pointerOnLabeling flag, and placePoint stores a point only for a release without a drag. The
 * active series is kept as a position in the list displayedSeries builds from the repository, so
 * code that adds or deletes a series has to set that position again. Handlers that wait check
 * afterwards that the bloc still exists and is open, and only then read the state.
 */
#include "features/annotation/tools/registration/point_tool_bloc.h"

#include "core/async/errors.h"
#include "core/data_repo/data_repository.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/multi_scene/split_type.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/state/scene_bloc.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Drops empty slots but keeps the slot order, so {none, 7, none, 9} becomes {7, 9} and the first
// entry is the image whose group is looked up.
QList<int64_t> shownImages(const QList<std::optional<int64_t>>& images) {
  QList<int64_t> out;
  for (const auto& id : images) {
    if (id) out.append(*id);
  }
  return out;
}

// Whether the shown images keep the one-group rule with `group` (the group of the first of them);
// the catalogue key of the reason when they do not.
QString ruleProblem(const std::optional<records::ImageGroup>& group, const QList<int64_t>& shown) {
  // Tested before the group, since without images no group is looked up and the missing group
  // would be reported as the reason instead.
  if (shown.isEmpty()) return PointToolBloc::kNoImages;
  if (!group) return PointToolBloc::kNoGroup;
  // With a group of images 3 and 4, showing 3 and 9 fails at 9, while showing 3 alone passes: the
  // group need not be shown in full.
  for (int64_t id : shown) {
    if (!group->imageIds.contains(int(id))) return PointToolBloc::kSeveralGroups;
  }
  return {};
}

// An entry may be present for an image and still hold no point, so counting the entries would not
// tell an empty series from a started one.
bool hasAnyPoint(const RegPointSeries& series) {
  return std::any_of(series.points.cbegin(), series.points.cend(),
                     [](const auto& entry) { return entry.second.has_value(); });
}

}  // namespace

PointToolBloc::PointToolBloc(AnnotationRepository& annotationRepo, DataRepository& dataRepo,
                             RiverStreams& river, QObject* parent)
    : ToolRiverBloc(river, PointToolState{}, parent),
      m_annotationRepo(annotationRepo),
      m_dataRepo(&dataRepo) {
  on<PointsToolSelectedEvent>(
      [this](std::shared_ptr<const PointsToolSelectedEvent> event) -> QCoro::Task<void> {
        return updateToolActivity(event->datasetId, event->imageIds);
      });
  on<ToolClosedEvent>([this](std::shared_ptr<const ToolClosedEvent>) {
    PointToolState next = state();
    next.toolSelected = false;
    emitState(std::move(next));
  });
  on<ActiveSeriesChangedEvent>([this](std::shared_ptr<const ActiveSeriesChangedEvent> event) {
    PointToolState next = state();
    // Stored without a range check; the handlers that use the index compare it with the current
    // list first.
    next.activeAnnotationIdx = event->index;
    emitState(std::move(next));
  });
  on<HoveredSeriesChangedEvent>([this](std::shared_ptr<const HoveredSeriesChangedEvent> event) {
    PointToolState next = state();
    next.hoveredAnnotationIdx = event->index;
    emitState(std::move(next));
  });
  on<AddRegPointSeriesEvent>(
      [this](std::shared_ptr<const AddRegPointSeriesEvent>) { return onAddPointSeries(); });
  on<DeleteRegPointSeriesEvent>(
      [this](std::shared_ptr<const DeleteRegPointSeriesEvent>) { onDeletePointSeries(); });
  on<SeriesNameChangedEvent>(
      [this](std::shared_ptr<const SeriesNameChangedEvent> event) { onRename(*event); });

  // Press, move and release work as a small state machine. The press sets the flag, a move clears
  // it, and the release places a point only if it is still set: press then release gives a point,
  // press, move, release gives none.
  onRiverStream<AnnotationToolEvent, PrimaryPanStart>(
      [this](std::shared_ptr<const PrimaryPanStart>) {
        if (!state().toolSelected) return;
        PointToolState next = state();
        next.pointerOnLabeling = true;
        emitState(std::move(next));
      });
  onRiverStream<AnnotationToolEvent, PrimaryPanUpdate>(
      [this](std::shared_ptr<const PrimaryPanUpdate>) {
        if (!state().toolSelected) return;
        PointToolState next = state();
        next.pointerOnLabeling = false;
        emitState(std::move(next));
      });
  onRiverStream<AnnotationToolEvent, PrimaryPanEnd>(
      [this](std::shared_ptr<const PrimaryPanEnd> event) {
        if (state().toolSelected) placePoint(*event);
      });
  onRiverStream<SceneEvent, SceneEnteredEvent>(
      [this](std::shared_ptr<const SceneEnteredEvent> event) -> QCoro::Task<void> {
        if (!state().toolSelected || !datasetId() || !event->image) co_return;
        // The scene holders hear the same event; a turn later their slots are read.
        QPointer<PointToolBloc> self(this);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The bloc may have been destroyed or closed during the wait, so self is tested before a
        // member is touched.
        if (!self || isClosed() || !m_msCubit) co_return;
        const std::optional<int64_t> dataset = datasetId();
        if (!dataset) co_return;
        QList<std::optional<int64_t>> images = m_msCubit->imgIds();
        // The event's image takes precedence over what the slot reports: slots {7, 8} and image 12
        // entering scene 1 are checked as {7, 12}.
        if (event->sceneIndex >= 0 && event->sceneIndex < images.size())
          images[event->sceneIndex] = event->image->id();
        co_await updateToolActivity(*dataset, std::move(images));
      });
  onRiverStream<MultiSceneEvent, SceneClosedEvent>(
      [this](std::shared_ptr<const SceneClosedEvent> event) -> QCoro::Task<void> {
        const std::optional<int64_t> dataset = datasetId();
        if (!state().toolSelected || !dataset || !m_msCubit) co_return;
        QList<std::optional<int64_t>> images = m_msCubit->imgIds();
        if (event->sceneIndex < 0 || event->sceneIndex >= images.size()) co_return;
        // The slot is emptied here whatever the cubit still reports, so the closed scene's image
        // no longer counts towards the group rule. The list keeps its length, and the other scenes
        // keep their positions.
        images[event->sceneIndex] = std::nullopt;
        co_await updateToolActivity(*dataset, std::move(images));
      });
  onRiverStream<MultiSceneEvent, SplitTypeChangedEvent>(
      [this](std::shared_ptr<const SplitTypeChangedEvent>) -> QCoro::Task<void> {
        const std::optional<int64_t> dataset = datasetId();
        if (!state().toolSelected || !dataset || !m_msCubit) co_return;
        // Passing false re-checks the rule for the new layout without resetting which series is
        // active.
        co_await updateToolActivity(*dataset, m_msCubit->imgIds(), false);
      });
}

void PointToolBloc::setMultiSceneCubit(MultiSceneCubit* msCubit) {
  m_msCubit = msCubit;
}

MultiSceneCubit* PointToolBloc::multiSceneCubit() const {
  return m_msCubit;
}

std::optional<int64_t> PointToolBloc::datasetId() const {
  if (!m_msCubit) return std::nullopt;
  const std::optional<int> id = m_msCubit->dsId();
  return id ? std::optional<int64_t>(*id) : std::nullopt;
}

// Reads the slots recorded by the last updateToolActivity, not the cubit's present ones.
std::optional<int64_t> PointToolBloc::firstShownImage() const {
  for (const auto& id : m_slotImages) {
    if (id) return id;
  }
  return std::nullopt;
}

// The order of this list is what activeAnnotationIdx and the series numbers refer to. It is built
// anew on each call, so a list fetched before a repository change must not be used to find
// positions after it.
QList<std::shared_ptr<RegPointSeries>> PointToolBloc::displayedSeries() const {
  const std::optional<int64_t> dataset = datasetId();
  const QList<int64_t> shown = shownImages(m_slotImages);
  if (!dataset || shown.isEmpty()) return {};
  return m_annotationRepo.getImagesPointsAnnotations(*dataset, shown);
}

// Callers depend on three different outcomes: an empty result means that no group holds the image,
// CancelledError that the bloc went away during a wait, and StateError that the repository or the
// dataset could not be found.
QCoro::Task<std::optional<records::ImageGroup>> PointToolBloc::activeImgGroup(int64_t datasetId,
                                                                              int64_t imageId) {
  QPointer<PointToolBloc> self(this);
  if (!m_dataRepo) throw StateError(QStringLiteral("the session's data repository is gone"));
  const std::shared_ptr<DatasetMap> favourites = co_await m_dataRepo->favDatasets();
  if (!self) throw CancelledError(QStringLiteral("the points tool is gone"));
  const records::DatasetPtr* found = favourites ? favourites->find(int(datasetId)) : nullptr;
  if (!found || !*found)
    throw StateError(QStringLiteral("the dataset is not among the favourite datasets"));
  // The pointer is copied out of the map, so the next wait does not depend on an address inside
  // it.
  const records::DatasetPtr dataset = *found;
  const records::DatasetStructure structure = co_await dataset->structure();
  if (!self) throw CancelledError(QStringLiteral("the points tool is gone"));
  // The first group that contains the image wins.
  for (const records::ImageGroup& group : structure.groups) {
    if (group.imageIds.contains(int(imageId))) co_return group;
  }
  co_return std::nullopt;
}

// Re-evaluates the group rule for the given slots and, when opening, also turns the tool on and
// picks the active series.
QCoro::Task<void> PointToolBloc::updateToolActivity(int64_t datasetId,
                                                    QList<std::optional<int64_t>> images,
                                                    bool opening) {
  QPointer<PointToolBloc> self(this);
  const StateHolder::OpenGuard open = openGuard();
  // Set before the wait, so displayedSeries and firstShownImage work with the new images at once.
  m_slotImages = images;
  const QList<int64_t> shown = shownImages(images);
  std::optional<records::ImageGroup> group;
  bool failed = false;
  if (!shown.isEmpty()) {
    try {
      group = co_await activeImgGroup(datasetId, shown.first());
    } catch (const CancelledError&) {
      // Cancellation is passed on rather than turned into a failed lookup, because the bloc whose
      // state would report it is gone.
      throw;
    } catch (const std::exception&) {
      // Other errors do not leave this method; they end up in the state as the kFailed reason.
      failed = true;
    }
    if (!self || !open) co_return;
  }
  // Copied only after the wait, so that changes made to the state in the meantime are not
  // overwritten by an old copy.
  PointToolState next = state();
  next.groupRuleProblem = failed ? kFailed : ruleProblem(group, shown);
  next.scenesFromOneGroup = next.groupRuleProblem.isEmpty();
  // Opening starts on the first series if the rule holds and one exists, otherwise with none
  // active. Without opening, the active position and toolSelected stay as they are.
  if (opening) {
    next.toolSelected = true;
    next.activeAnnotationIdx = std::nullopt;
    if (next.scenesFromOneGroup &&
        !m_annotationRepo.getImagesPointsAnnotations(datasetId, shown).isEmpty())
      next.activeAnnotationIdx = 0;
  }
  emitState(std::move(next));
}

// Adds an empty series that spans every image of the group, including those not shown at the
// moment, and makes it active.
QCoro::Task<void> PointToolBloc::onAddPointSeries() {
  QPointer<PointToolBloc> self(this);
  const StateHolder::OpenGuard open = openGuard();
  const std::optional<int64_t> dataset = datasetId();
  const std::optional<int64_t> first = firstShownImage();
  if (!dataset || !first) co_return;
  const auto displayed = displayedSeries();
  const std::optional<int64_t> active = state().activeAnnotationIdx;
  // An empty series is not followed by another.
  if (active && !displayed.isEmpty() && *active >= 0 && *active < displayed.size() &&
      !hasAnyPoint(*displayed[*active]))
    co_return;
  std::optional<records::ImageGroup> group;
  try {
    group = co_await activeImgGroup(*dataset, *first);
  } catch (const CancelledError&) {
    throw;
  } catch (const std::exception&) {
    co_return;  // the state stays as it was
  }
  // Without a group there are no images for a series to span, so nothing is added.
  if (!self || !open || !group) co_return;
  QList<int64_t> ids;
  for (int id : group->imageIds) ids.append(id);
  const auto series = m_annotationRepo.createEmptyPointSeries(*dataset, ids);
  m_annotationRepo.addAnnotation(series);
  // Fetched again because the place of the new series is known only from the list itself. The loop
  // finds it by id: if it comes third, the active index becomes 2. If it is not in the list, the
  // old index stays.
  const auto now = displayedSeries();
  PointToolState next = state();
  for (qsizetype i = 0; i < now.size(); ++i) {
    if (now[i]->id == series->id) next.activeAnnotationIdx = i;
  }
  emitState(std::move(next));
}

// Deletes the active series and falls back to the first one left. With three series and index 2
// active, two remain and the index becomes 0; after the last one is deleted it is empty. An index
// outside the list deletes nothing but is reset in the same way.
void PointToolBloc::onDeletePointSeries() {
  if (!datasetId()) return;
  const std::optional<int64_t> active = state().activeAnnotationIdx;
  auto displayed = displayedSeries();
  if (active && *active >= 0 && *active < displayed.size())
    m_annotationRepo.deleteAnnotation(displayed[*active]->id);
  displayed = displayedSeries();
  PointToolState next = state();
  next.activeAnnotationIdx = displayed.isEmpty() ? std::nullopt : std::optional<int64_t>(0);
  emitState(std::move(next));
}

void PointToolBloc::onRename(const SeriesNameChangedEvent& event) {
  if (!datasetId()) return;
  const auto displayed = displayedSeries();
  // Series numbers count from 1: number 3 is index 2, and number 0 gives -1, which the next check
  // rejects.
  const int64_t index = event.seriesNumber - 1;
  if (index < 0 || index >= displayed.size()) return;
  // The name is set on a copy with the same id, so the object other holders may share does not
  // change under them.
  auto renamed = std::make_shared<RegPointSeries>(*displayed[index]);
  renamed->name = event.name;
  m_annotationRepo.addAnnotation(std::move(renamed));
}

std::optional<int64_t> PointToolBloc::imageOfScene(int64_t sceneIndex, int64_t datasetId) const {
  if (!m_msCubit || m_msCubit->isClosed()) return std::nullopt;
  // Checked while the index is still 64 bits wide, before it is narrowed to int for the scene
  // lookup.
  if (sceneIndex < 0 || sceneIndex >= m_msCubit->numberOfScenes()) return std::nullopt;
  const auto* shown = std::get_if<SceneLoaded>(&m_msCubit->sceneBloc(int(sceneIndex)).state());
  // A scene that still shows an image of another dataset counts as having none.
  if (!shown || shown->descriptor.dsId != datasetId) return std::nullopt;
  return shown->descriptor.imgId;
}

// Handles the release. A point is stored only if no drag came before, the rule holds, a series is
// active, and the pressed image is both shown and spanned by that series.
void PointToolBloc::placePoint(const PrimaryPanEvent& event) {
  if (!state().pointerOnLabeling) {
    // A drag happened: the release places nothing.
    PointToolState next = state();
    next.pointerOnLabeling = false;
    emitState(std::move(next));
    return;
  }
  const std::optional<int64_t> dataset = datasetId();
  const std::optional<int64_t> active = state().activeAnnotationIdx;
  if (!state().scenesFromOneGroup || !dataset || !active) return;
  // The image the pressed scene shows now, which the shown images must still hold.
  const std::optional<int64_t> image = imageOfScene(event.sceneIndex, *dataset);
  // Series are looked up for the recorded images, so an image that only the scene knows about is
  // refused until updateToolActivity has recorded it.
  if (!image || !shownImages(m_slotImages).contains(*image)) return;
  const auto displayed = displayedSeries();
  if (displayed.isEmpty() || *active < 0 || *active >= displayed.size()) return;
  const double x = event.position.x;
  const double y = event.position.y;
  // Written as a negated "inside" test so that NaN, for which every comparison is false, is
  // refused too. The edges 0 and 1 count as inside.
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return;
  const std::shared_ptr<RegPointSeries>& series = displayed[*active];
  if (!series->spans(*image)) return;
  // Unlike a rename, this changes the listed series object itself and then hands the same object
  // to addAnnotation.
  series->setPoint(*image, RegPoint{x, y});
  m_annotationRepo.addAnnotation(series);
  PointToolState next = state();
  next.pointerOnLabeling = false;
  emitState(std::move(next));
}
