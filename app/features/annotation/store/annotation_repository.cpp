/*
 * Keeps a session's annotations in one list and gives each tool type, dataset and image its own
 * observable list. The create methods only build a record with an id; it is stored, and observers
 * are told, when addAnnotation() receives it. Adding and deleting change the main list first and
 * then recompute the affected observable lists from it through currentValue(). Registration series
 * differ from the other records in spanning several images, so one change can reach several
 * observers. The statistics are counted from the same list after the dataset's structure has been
 * fetched.
 */
#include "features/annotation/store/annotation_repository.h"

#include "core/async/errors.h"
#include "core/data_repo/data_repository.h"

#include <QPointer>

#include <algorithm>

AnnotationRepository::AnnotationRepository(DataRepository& dataRepo, QObject* parent)
    : QObject(parent), m_dataRepo(&dataRepo) {
  // Gives a table to each kind that observedKind() can return, so a change looks into an existing,
  // possibly empty, table.
  for (ToolType kind : {ToolType::brush, ToolType::polygon, ToolType::points})
    m_observers.insert(kind, {});
}

AnnotationRepository::~AnnotationRepository() = default;

void AnnotationRepository::setDataRepository(DataRepository& dataRepo) {
  m_dataRepo = &dataRepo;
}

// Stored ids 2 and 5 give 6, an empty store gives 1. The number is not reserved: a second record
// created before the first is added gets the same id, and adding both would leave only the later
// one.
int64_t AnnotationRepository::newId() const {
  int64_t largest = 0;
  for (const AnnotationPtr& a : m_annotations) largest = std::max(largest, a->id);
  return largest + 1;
}

std::shared_ptr<BrushAnnotation> AnnotationRepository::createBrushAnnotation(
    QList<QPointF> points, const AnnoClass& annoClass, int64_t datasetId, int64_t imageId,
    StrokeType strokeType, double width) {
  auto a = std::make_shared<BrushAnnotation>();
  a->id = newId();
  a->datasetId = datasetId;
  a->imageId = imageId;
  a->points = std::move(points);
  a->annoClass = annoClass;
  a->strokeType = strokeType;
  a->width = width;
  return a;
}

std::shared_ptr<PolygonAnnotation> AnnotationRepository::createPolygon(const AnnoClass& annoClass,
                                                                       int64_t datasetId,
                                                                       int64_t imageId,
                                                                       QList<DCoord> points) {
  auto a = std::make_shared<PolygonAnnotation>();
  a->id = newId();
  a->datasetId = datasetId;
  a->imageId = imageId;
  a->points = std::move(points);
  a->annoClass = annoClass;
  a->closed = false;
  return a;
}

std::shared_ptr<RegPointSeries> AnnotationRepository::createEmptyPointSeries(
    int64_t datasetId, const QList<int64_t>& imageIds) {
  auto a = std::make_shared<RegPointSeries>();
  a->id = newId();
  a->datasetId = datasetId;
  for (int64_t imageId : imageIds) {
    // Each image gets one entry even if the caller repeats it: 4, 4, 7 gives entries for 4 and 7.
    // sameObservers() relies on this when it compares sizes.
    if (!a->spans(imageId)) a->points.append({imageId, std::nullopt});
  }
  return a;
}

// Adds a new record or replaces the one with the same id. The replacement goes to the end of the
// list, so list order is the order of the last add, not of creation. A null pointer is ignored.
void AnnotationRepository::addAnnotation(AnnotationPtr annotation) {
  if (!annotation) return;
  AnnotationPtr removed;
  for (auto it = m_annotations.begin(); it != m_annotations.end();) {
    if ((*it)->id == annotation->id) {
      // Keeps the former record alive after the erase, as its dataset and images are still needed
      // to find its observers.
      removed = *it;
      it = m_annotations.erase(it);
    } else {
      ++it;
    }
  }
  // Stored before anyone is told, because the observers' new lists are computed from
  // m_annotations. When a tool adds the same object again after growing it, `removed` and
  // `annotation` are one record and a single update follows.
  m_annotations.append(annotation);
  // The observers of the former value hear of its removal; when they are the same as the new
  // value's, one fresh list tells them both (a growing stroke is never seen missing).
  if (removed && !sameObservers(*removed, *annotation)) updateListenableAnnotations(*removed);
  updateListenableAnnotations(*annotation);
}

// True when both records are shown by the same set of observable lists, that is, have the same
// kind, dataset and images.
bool AnnotationRepository::sameObservers(const Annotation& a, const Annotation& b) {
  if (observedKind(a) != observedKind(b)) return false;
  const auto* imageA = dynamic_cast<const ImageAnnotation*>(&a);
  const auto* imageB = dynamic_cast<const ImageAnnotation*>(&b);
  if (imageA && imageB)
    return imageA->datasetId == imageB->datasetId && imageA->imageId == imageB->imageId;
  const auto* seriesA = dynamic_cast<const RegPointSeries*>(&a);
  const auto* seriesB = dynamic_cast<const RegPointSeries*>(&b);
  if (!seriesA || !seriesB || seriesA->datasetId != seriesB->datasetId) return false;
  // Every image of the first series must be in the second, and the sizes must match. Images 1, 2
  // and 2, 1 are the same set; 1, 2 against 1, 2, 3 passes this loop but fails on size.
  for (const auto& entry : seriesA->points) {
    if (!seriesB->spans(entry.first)) return false;
  }
  return seriesA->points.size() == seriesB->points.size();
}

void AnnotationRepository::deleteAnnotation(int64_t id) {
  AnnotationPtr removed;
  for (auto it = m_annotations.begin(); it != m_annotations.end();) {
    if ((*it)->id == id) {
      removed = *it;
      it = m_annotations.erase(it);
    } else {
      ++it;
    }
  }
  // Told after the erase, so the recomputed lists no longer hold the record. An unknown id changes
  // nothing and tells nobody.
  if (removed) updateListenableAnnotations(*removed);
}

QList<std::shared_ptr<RegPointSeries>> AnnotationRepository::getImagesPointsAnnotations(
    int64_t datasetId, const QList<int64_t>& imageIds) const {
  QList<std::shared_ptr<RegPointSeries>> out;
  for (const AnnotationPtr& a : m_annotations) {
    auto series = std::dynamic_pointer_cast<RegPointSeries>(a);
    if (!series || series->datasetId != datasetId) continue;
    // With an empty `imageIds` this is true for every series of the dataset; the statistics handle
    // groups without images separately for that reason.
    const bool spansAll = std::all_of(imageIds.cbegin(), imageIds.cend(),
                                      [&](int64_t id) { return series->spans(id); });
    if (spansAll) out.append(std::move(series));
  }
  // Adding a series again moves it to the end of m_annotations; sorting by id keeps its place in
  // the result while points are being set.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a->id < b->id; });
  return out;
}

// Computes the list from scratch, so an observer's value does not depend on earlier updates.
// Panning has no annotations and gives an empty list.
QList<AnnotationPtr> AnnotationRepository::currentValue(ToolType kind, int64_t datasetId,
                                                        int64_t imageId) const {
  QList<AnnotationPtr> out;
  switch (kind) {
    case ToolType::brush:
      for (auto& a : getImageAnnotations<BrushAnnotation>(datasetId, imageId)) out.append(a);
      break;
    case ToolType::polygon:
      for (auto& a : getImageAnnotations<PolygonAnnotation>(datasetId, imageId)) out.append(a);
      break;
    case ToolType::points:
      for (auto& a : getImagesPointsAnnotations(datasetId, {imageId})) out.append(a);
      break;
    case ToolType::panScene:
      break;
  }
  return out;
}

// Makes the observable on first request and returns the same one for the same key afterwards. It
// starts with the present annotations and is a child of the repository, which therefore owns it.
ObservableAnnotations* AnnotationRepository::listenable(ToolType kind, int64_t datasetId,
                                                        int64_t imageId) {
  auto& map = m_observers[kind];
  const Key key{datasetId, imageId};
  if (ObservableAnnotations* existing = map.value(key)) return existing;
  auto* made = new ObservableAnnotations(currentValue(kind, datasetId, imageId), this);
  map.insert(key, made);
  return made;
}

// Only lists that someone has requested are recomputed. For a record that was just removed, its
// fields still say which lists those are.
void AnnotationRepository::updateListenableAnnotations(const Annotation& annotation) {
  const std::optional<ToolType> kind = observedKind(annotation);
  if (!kind) return;
  const auto& map = m_observers[*kind];
  if (const auto* image = dynamic_cast<const ImageAnnotation*>(&annotation)) {
    if (ObservableAnnotations* o = map.value({image->datasetId, image->imageId}))
      o->setValue(currentValue(*kind, image->datasetId, image->imageId));
    return;
  }
  if (const auto* series = dynamic_cast<const RegPointSeries*>(&annotation)) {
    // A series appears in the list of each image it spans, so each of those lists is renewed,
    // including those of images that have no point yet.
    for (const auto& entry : series->points) {
      if (ObservableAnnotations* o = map.value({series->datasetId, entry.first}))
        o->setValue(currentValue(*kind, series->datasetId, entry.first));
    }
  }
}

int64_t AnnotationRepository::getNumOfPointSeries(int64_t datasetId,
                                                  bool onlyFullyAnnotated) const {
  int64_t n = 0;
  for (const AnnotationPtr& a : m_annotations) {
    const auto* series = dynamic_cast<const RegPointSeries*>(a.get());
    if (series && series->datasetId == datasetId &&
        (!onlyFullyAnnotated || series->isFullyAnnotated()))
      ++n;
  }
  return n;
}

int64_t AnnotationRepository::getNumOfPointSeriesOnGroup(int64_t datasetId,
                                                         const QList<int64_t>& imageIds) const {
  return getImagesPointsAnnotations(datasetId, imageIds).size();
}

QCoro::Task<PointsAnnotationStatistics> AnnotationRepository::getPointsAnnotationStatistics(
    int64_t datasetId) {
  // The coroutine can resume after the repository is destroyed, so this pointer is tested after
  // each wait, before members are used.
  QPointer<AnnotationRepository> self(this);
  if (!m_dataRepo) throw StateError(QStringLiteral("the session's data repository is gone"));
  const std::shared_ptr<DatasetMap> favourites = co_await m_dataRepo->favDatasets();
  if (!self) throw CancelledError(QStringLiteral("the annotation store is gone"));
  const records::DatasetPtr* dataset = favourites ? favourites->find(int(datasetId)) : nullptr;
  if (!dataset || !*dataset)
    throw StateError(QStringLiteral("the dataset is not among the favourite datasets"));
  // A shared pointer of its own keeps the dataset alive during the next wait, even if it leaves
  // the favourites meanwhile.
  const records::DatasetPtr kept = *dataset;
  const records::DatasetStructure structure = co_await kept->structure();
  if (!self) throw CancelledError(QStringLiteral("the annotation store is gone"));

  PointsAnnotationStatistics stats;
  // All counting happens after the last wait and without a further one, so the totals and the
  // group figures describe the same set of annotations.
  stats.total = getNumOfPointSeries(datasetId, false);
  stats.fullyAnnotated = getNumOfPointSeries(datasetId, true);
  for (const records::ImageGroup& group : structure.groups) {
    GroupStatistics g;
    g.groupName = group.name;
    // A series spans the images of a group; a group without images holds none of them.
    if (group.imageIds.isEmpty()) {
      // The group still gets its row, with both counts at 0.
      stats.groups.append(std::move(g));
      continue;
    }
    QList<int64_t> ids;
    for (int id : group.imageIds) ids.append(id);
    // A series on images 1, 2 and 3 counts for a group of 1 and 2 but not for one of 3 and 4. It
    // may count in several groups or in none, so the group figures need not add up to the total.
    const auto series = getImagesPointsAnnotations(datasetId, ids);
    g.series = series.size();
    g.fullyAnnotated = std::count_if(series.cbegin(), series.cend(),
                                     [](const auto& s) { return s->isFullyAnnotated(); });
    stats.groups.append(std::move(g));
  }
  co_return stats;
}
