#pragma once

#include "features/annotation/base/tool_type.h"
#include "features/annotation/store/annotation_records.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <type_traits>

class DataRepository;

// The value of one observed list of annotations: a fresh list is set on every add or delete that
// concerns it, so an observer hears each change even when the contents look the same. UI thread.
class ObservableAnnotations : public QObject {
  Q_OBJECT

 public:
  explicit ObservableAnnotations(QList<AnnotationPtr> value, QObject* parent = nullptr)
      : QObject(parent), m_value(std::move(value)) {}

  const QList<AnnotationPtr>& value() const { return m_value; }
  // The value's elements as T (all of them are T by construction).
  template <typename T>
  QList<std::shared_ptr<T>> as() const {
    QList<std::shared_ptr<T>> out;
    out.reserve(m_value.size());
    for (const AnnotationPtr& a : m_value) {
      if (auto t = std::dynamic_pointer_cast<T>(a)) out.append(std::move(t));
    }
    return out;
  }
  void setValue(QList<AnnotationPtr> value) {
    m_value = std::move(value);
    Q_EMIT valueChanged();
  }

 Q_SIGNALS:
  void valueChanged();

 private:
  QList<AnnotationPtr> m_value;
};

// Every annotation of the session, in memory, in order of its last addition; hands out ids and
// tells the observers of an image (or, for point series, of an image of a dataset) synchronously
// when something of theirs is added or deleted. Observers are made on first request and kept for
// the session. UI thread.
class AnnotationRepository : public QObject {
  Q_OBJECT

 public:
  explicit AnnotationRepository(DataRepository& dataRepo, QObject* parent = nullptr);
  ~AnnotationRepository() override;

  // The store outlives a session of the same user: the next session's data repository serves the
  // statistics from then on.
  void setDataRepository(DataRepository& dataRepo);

  // New records with fresh ids; not added.
  std::shared_ptr<BrushAnnotation> createBrushAnnotation(QList<QPointF> points,
                                                         const AnnoClass& annoClass,
                                                         int64_t datasetId, int64_t imageId,
                                                         StrokeType strokeType, double width);
  std::shared_ptr<PolygonAnnotation> createPolygon(const AnnoClass& annoClass, int64_t datasetId,
                                                   int64_t imageId, QList<DCoord> points);
  std::shared_ptr<RegPointSeries> createEmptyPointSeries(int64_t datasetId,
                                                         const QList<int64_t>& imageIds);

  // Replaces any annotation with the same id, appends this one and notifies the observers of
  // both (once where they are the same lists).
  void addAnnotation(AnnotationPtr annotation);
  // Removes every annotation with `id` and notifies the observers of the removed one.
  void deleteAnnotation(int64_t id);

  const QList<AnnotationPtr>& annotations() const { return m_annotations; }

  // The annotations of kind T (ImageAnnotation or a subclass) on one image, in list order.
  template <typename T>
  requires std::is_base_of_v<ImageAnnotation, T> QList<std::shared_ptr<T>> getImageAnnotations(
      int64_t datasetId, int64_t imageId)
  const {
    QList<std::shared_ptr<T>> out;
    for (const AnnotationPtr& a : m_annotations) {
      auto t = std::dynamic_pointer_cast<T>(a);
      if (t && t->datasetId == datasetId && t->imageId == imageId) out.append(std::move(t));
    }
    return out;
  }
  // The point series of the dataset that span every image of `imageIds`, by ascending id.
  QList<std::shared_ptr<RegPointSeries>> getImagesPointsAnnotations(
      int64_t datasetId, const QList<int64_t>& imageIds) const;

  // The observed list of one image for T = BrushAnnotation, PolygonAnnotation or RegPointSeries;
  // null for any other T. The same object on every request; owned by the repository.
  template <typename T>
  ObservableAnnotations* getListenableAnnotations(int64_t datasetId, int64_t imageId) {
    if constexpr (std::is_same_v<T, BrushAnnotation>)
      return listenable(ToolType::brush, datasetId, imageId);
    else if constexpr (std::is_same_v<T, PolygonAnnotation>)
      return listenable(ToolType::polygon, datasetId, imageId);
    else if constexpr (std::is_same_v<T, RegPointSeries>)
      return listenable(ToolType::points, datasetId, imageId);
    else
      return nullptr;
  }

  int64_t getNumOfPointSeries(int64_t datasetId, bool onlyFullyAnnotated) const;
  int64_t getNumOfPointSeriesOnGroup(int64_t datasetId, const QList<int64_t>& imageIds) const;
  // From the favourite datasets' structure; a dataset that is not a favourite fails with
  // StateError, and the data repository's failures pass through.
  QCoro::Task<PointsAnnotationStatistics> getPointsAnnotationStatistics(int64_t datasetId);

 private:
  using Key = QPair<int64_t, int64_t>;  // (dataset id, image id)

  int64_t newId() const;
  QList<AnnotationPtr> currentValue(ToolType kind, int64_t datasetId, int64_t imageId) const;
  ObservableAnnotations* listenable(ToolType kind, int64_t datasetId, int64_t imageId);
  void updateListenableAnnotations(const Annotation& annotation);
  // Whether two annotations are observed by the same lists.
  static bool sameObservers(const Annotation& a, const Annotation& b);

  QPointer<DataRepository> m_dataRepo;
  QList<AnnotationPtr> m_annotations;
  QHash<ToolType, QHash<Key, ObservableAnnotations*>> m_observers;
};
