#pragma once

#include "core/river_bloc/river_bloc.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/space/anno_space.h"
#include "features/annotation/store/annotation_records.h"

#include <QPointer>

#include <memory>
#include <optional>

class AnnoSpacesCubit;
class AnnotationRepository;
class MultiSceneCubit;

// No value equality: every emitted state counts as new.
struct BrushToolState {
  // The brush tool is open; strokes are made only while it is.
  bool toolSelected = false;
  // New strokes erase instead of paint.
  bool eraserPressed = false;
  // The class of new strokes (and through it their space).
  AnnoClass selectedClass = AnnoClass::background();
  // The size exponent: the brush radius on screen is e^rad.
  double rad = 2.0;
};

// The brush panel's choices.
struct PenSelectedEvent : AnnotationToolEvent {};
struct EraserSelectedEvent : AnnotationToolEvent {};
struct ToolConfigChanged : AnnotationToolEvent {
  explicit ToolConfigChanged(std::optional<AnnoClass> selectedClass = {},
                             std::optional<double> rad = {})
      : selectedClass(std::move(selectedClass)), rad(rad) {}
  std::optional<AnnoClass> selectedClass;
  std::optional<double> rad;
};

// The brush: turns a primary-button drag over a scene into a stroke of the selected class on the
// scene's image. A stroke's width is fixed in full-resolution image pixels when it starts, from
// the scale of the scene the press names. A stroke grows only from the scene it started in and
// only while that scene still shows its image; a new space selection switches to its background
// class and ends the stroke. UI thread.
class BrushBloc : public ToolRiverBloc<BrushToolState> {
  Q_OBJECT

 public:
  static constexpr double kMinRad = 1.0;
  static constexpr double kMaxRad = 4.1;

  BrushBloc(AnnotationRepository& repository, RiverStreams& river, QObject* parent = nullptr);

  // Set by the session once those holders exist.
  void setMultiSceneCubit(MultiSceneCubit* msCubit);
  MultiSceneCubit* multiSceneCubit() const;
  void setAnnoSpacesCubit(AnnoSpacesCubit* spaces);

  // floor(e^rad) × (maximum scale / scene scale) × 2: at the moment of drawing the stroke is as
  // wide on screen as the brush pointer. None for a scale that is not positive and finite.
  static std::optional<double> strokeWidth(double rad, double sceneScale, double maxScale = 1.0);

  // The stroke being drawn, or null.
  std::shared_ptr<BrushAnnotation> currentStroke() const { return m_stroke; }

 private:
  struct Target {
    int64_t datasetId = 0;
    int64_t imageId = 0;
    double scale = 0;
    double maxScale = 1;
  };
  // The dataset, image and scale of scene `sceneIndex`, if it is in the layout and shows an image
  // of the selected dataset at a positive scale.
  std::optional<Target> target(int64_t sceneIndex) const;
  void start(const PrimaryPanEvent& event);
  void extend(const PrimaryPanEvent& event, bool finish);

  AnnotationRepository& m_repository;
  QPointer<MultiSceneCubit> m_msCubit;
  QPointer<AnnoSpacesCubit> m_spaces;
  std::shared_ptr<BrushAnnotation> m_stroke;
  int64_t m_strokeScene = -1;
};
