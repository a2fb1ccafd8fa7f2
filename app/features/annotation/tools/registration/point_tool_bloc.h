#pragma once

#include "core/river_bloc/river_bloc.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/store/annotation_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class AnnotationRepository;
class DataRepository;
class MultiSceneCubit;
namespace records {
struct ImageGroup;
}

// No value equality: every emitted state counts as new.
struct PointToolState {
  // A primary press happened and no drag followed yet: the next release places a point.
  bool pointerOnLabeling = false;
  // The tool is open.
  bool toolSelected = false;
  // Every image shown in the scene slots belongs to the group of the first shown image.
  bool scenesFromOneGroup = false;
  // Index of the active series in the displayed series list.
  std::optional<int64_t> activeAnnotationIdx;
  // Index of the series under the pointer (in a scene or in the series list); -1 for none.
  int64_t hoveredAnnotationIdx = -1;
  // While the tool is open and the scenes do not show one group: the catalogue key that says why
  // (no image shown, the first image in no group, several groups, the groups could not be read).
  QString groupRuleProblem;
};

// The registration panel's requests.
struct ChangePointToolParams : AnnotationToolEvent {};
struct SeriesNameChangedEvent : ChangePointToolParams {
  SeriesNameChangedEvent(QString name, int64_t seriesNumber)
      : name(std::move(name)), seriesNumber(seriesNumber) {}
  QString name;
  // 1-based, in the displayed list.
  int64_t seriesNumber = 0;
};
struct HoveredSeriesChangedEvent : ChangePointToolParams {
  explicit HoveredSeriesChangedEvent(int64_t index) : index(index) {}
  int64_t index = -1;
};
struct ActiveSeriesChangedEvent : ChangePointToolParams {
  explicit ActiveSeriesChangedEvent(int64_t index) : index(index) {}
  int64_t index = 0;
};

// The registration points tool: series of landmarks, one point per image of an image group. It
// works only while every scene slot that shows an image shows one of the group of the first shown
// image (the one-group rule), checked again whenever the tool opens, an image enters or leaves a
// slot, or the layout changes. A press and release without a drag over a scene puts the active
// series' point on the image that scene shows. UI thread.
class PointToolBloc : public ToolRiverBloc<PointToolState> {
  Q_OBJECT

 public:
  // Catalogue keys of the reasons the one-group rule is not met.
  static inline const QString kNoImages = QStringLiteral("points.rule.no_images");
  static inline const QString kNoGroup = QStringLiteral("points.rule.no_group");
  static inline const QString kSeveralGroups = QStringLiteral("points.rule.several_groups");
  static inline const QString kFailed = QStringLiteral("points.rule.failed");

  PointToolBloc(AnnotationRepository& annotationRepo, DataRepository& dataRepo, RiverStreams& river,
                QObject* parent = nullptr);

  // Set by the session once the multi-scene holder exists.
  void setMultiSceneCubit(MultiSceneCubit* msCubit);
  MultiSceneCubit* multiSceneCubit() const;
  AnnotationRepository& annotationRepository() const { return m_annotationRepo; }

  // The data selector's selected dataset, or none.
  std::optional<int64_t> datasetId() const;
  // The images of the scene slots as last checked against the one-group rule.
  const QList<std::optional<int64_t>>& slotImages() const { return m_slotImages; }
  // The first slot image, or none.
  std::optional<int64_t> firstShownImage() const;
  // The dataset's series that span every shown slot image, by ascending id; empty while no slot
  // shows an image or no dataset is selected.
  QList<std::shared_ptr<RegPointSeries>> displayedSeries() const;

 private:
  // Checks the one-group rule for the slot images; opening the tool also selects it and makes
  // the first displayed series active.
  QCoro::Task<void> updateToolActivity(int64_t datasetId, QList<std::optional<int64_t>> images,
                                       bool opening = true);
  // The first group of the dataset's structure that holds `imageId`, or none. Fails when the
  // dataset is not a favourite or the server cannot be read.
  QCoro::Task<std::optional<records::ImageGroup>> activeImgGroup(int64_t datasetId,
                                                                 int64_t imageId);
  QCoro::Task<void> onAddPointSeries();
  void onDeletePointSeries();
  void onRename(const SeriesNameChangedEvent& event);
  void placePoint(const PrimaryPanEvent& event);
  // The image scene `sceneIndex` shows, when it is in the layout and shows one of `datasetId`.
  std::optional<int64_t> imageOfScene(int64_t sceneIndex, int64_t datasetId) const;

  AnnotationRepository& m_annotationRepo;
  QPointer<DataRepository> m_dataRepo;
  QPointer<MultiSceneCubit> m_msCubit;
  QList<std::optional<int64_t>> m_slotImages;
};
