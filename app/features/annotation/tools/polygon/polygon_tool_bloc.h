#pragma once

#include "core/river_bloc/river_bloc.h"
#include "features/annotation/base/annotation_tool_events.h"
#include "features/annotation/space/anno_space.h"
#include "features/annotation/store/annotation_records.h"
#include "features/scene/base/tile_geometry.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class AnnoSpacesCubit;
class AnnotationRepository;
class MultiSceneCubit;

// What a press does: add vertices, or (not yet given a behaviour) delete and move polygons.
// `remove` stands for the delete mode, whose natural name is a keyword.
enum class PolygonMode { add = 0, remove = 1, move = 2 };

// The polygon being drawn: the one that the next press in add mode extends or closes.
struct OpenPolygon {
  int64_t id = 0;
  int64_t datasetId = 0;
  int64_t imageId = 0;
  // The scene it was started in.
  int64_t sceneIndex = 0;
};

// No value equality: every emitted state counts as new (a vertex added to the open polygon emits
// one, so that the pointer's rubber band follows).
struct PolygonToolState {
  // The tool is open; presses make vertices only while it is.
  bool toolSelected = false;
  // The next press starts a new polygon instead of extending the open one.
  bool startingNewPolygon = true;
  PolygonMode mode = PolygonMode::add;
  // The class of new polygons (and through it their space).
  AnnoClass selectedClass = AnnoClass::background();
  // The polygon being drawn, while one is.
  std::optional<OpenPolygon> open;
};

// The polygon panel's choices.
struct PolygonAddModeEvent : AnnotationToolEvent {};
struct PolygonDeleteModeEvent : AnnotationToolEvent {};
struct PolygonMoveModeEvent : AnnotationToolEvent {};
struct PolygonToolConfigChanged : AnnotationToolEvent {
  explicit PolygonToolConfigChanged(AnnoClass selectedClass)
      : selectedClass(std::move(selectedClass)) {}
  AnnoClass selectedClass;
};

// The polygon tool: in add mode each primary press over a scene adds a vertex to the polygon
// being drawn, and a press within kClosingDistance screen pixels of its first vertex (once it has
// more than two) closes it. The distance is measured on the screen of the scene pressed, through
// the same mapping the layers draw with, so it is the same at every zoom and image size. Only the
// polygon being drawn is extended, and only from a scene that shows its image; a press on another
// image is ignored while that image is still shown somewhere, and starts a new polygon once it is
// not (the old one stays open). A new space selection switches to its first class and leaves the
// polygon being drawn. Presses outside the image, in a scene without an image or without a
// positive scale are ignored. UI thread.
class PolygonToolBloc : public ToolRiverBloc<PolygonToolState> {
  Q_OBJECT

 public:
  // Screen pixels between a press and the first vertex within which the press closes a polygon.
  static constexpr double kClosingDistance = 10.0;

  PolygonToolBloc(AnnotationRepository& repository, RiverStreams& river, QObject* parent = nullptr);

  // Set by the session once those holders exist.
  void setMultiSceneCubit(MultiSceneCubit* msCubit);
  MultiSceneCubit* multiSceneCubit() const;
  void setAnnoSpacesCubit(AnnoSpacesCubit* spaces);

  // Whether a press at `position` closes a polygon of `vertices` vertices whose first vertex is
  // `first`, in a scene whose view is `view`: more than two vertices and the two places less than
  // kClosingDistance apart on the screen. False for a view without a positive, finite scale.
  static bool closes(const SceneDescriptor& view, DCoord first, DCoord position,
                     qsizetype vertices);

  // The polygon being drawn as stored, or null when none is (or it was removed from the store).
  std::shared_ptr<PolygonAnnotation> openPolygon() const;

 private:
  struct Target {
    int64_t datasetId = 0;
    int64_t imageId = 0;
    SceneDescriptor view;
  };
  // The image and view of scene `sceneIndex`, if it is in the layout and shows an image of the
  // selected dataset at a positive scale.
  std::optional<Target> target(int64_t sceneIndex) const;
  // Whether some scene of the layout shows the image.
  bool shown(int64_t datasetId, int64_t imageId) const;
  void press(const PrimaryPanEvent& event);
  void startNewPolygon(const PrimaryPanEvent& event, const Target& target);
  void extendsExistingPolygon(const PrimaryPanEvent& event, const Target& target,
                              std::shared_ptr<PolygonAnnotation> polygon);
  // Emits the state with no polygon being drawn.
  void leaveOpenPolygon();

  AnnotationRepository& m_repository;
  QPointer<MultiSceneCubit> m_msCubit;
  QPointer<AnnoSpacesCubit> m_spaces;
};
