#pragma once

#include "features/scene/base/tile_geometry.h"
#include "features/scene/state/scene_state.h"
#include "features/scene/views/scene_view_services.h"

#include <QWidget>

class BrushLayer;
class CursorLayer;
class CustomScrollbar;
class ControlsCubit;
class DraggablePreview;
class InteractionControllerBloc;
class KestrovaLogoWatermark;
class LockSymbol;
class MultiInteractionDetector;
class MultilayeredTiledImage;
class PointsLayer;
class PolygonLayer;
class RestrictedAccessWatermark;
class SceneBloc;
class SceneController;
class SceneControls;
class SingleSceneBenchmarkCubit;
class TilePreviewLoader;
class TiledLayer;
class ViewfinderBloc;

// One scene showing an image: the drawing area (less 10 px on each axis when scrollbars are
// shown) holds, bottom to top, the tiled image with the brush strokes, the polygons and the
// pointer drawing over it, the restricted-access text when the dataset asks
// for it, the lock symbol, the interaction detector over the whole area and the product's mark.
// It owns the scene's controller for this image and tells it the area's size on every layout.
// With the scene's controls holder, the scale and rotation panels float over the area; with its
// viewfinder holder, the overview map floats under them while it is shown. UI thread.
class LoadedSceneView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kScrollbarRoom = 10;

  LoadedSceneView(const SceneViewServices& services, SceneBloc& scene,
                  InteractionControllerBloc& interaction, const SceneLoaded& state,
                  QWidget* parent = nullptr, ControlsCubit* controls = nullptr,
                  ViewfinderBloc* viewfinder = nullptr);
  ~LoadedSceneView() override;

  int64_t dsId() const { return m_dsId; }
  int64_t imgId() const { return m_imgId; }
  SceneController& controller() const { return *m_controller; }
  TiledLayer& layer() const { return *m_layer; }
  // The annotation layers; null without the annotation services.
  BrushLayer* brushLayer() const { return m_brushLayer; }
  PolygonLayer* polygonLayer() const { return m_polygonLayer; }
  CursorLayer* cursorLayer() const { return m_cursorLayer; }
  PointsLayer* pointsLayer() const { return m_pointsLayer; }
  RestrictedAccessWatermark* watermark() const { return m_watermark; }
  LockSymbol& lockSymbol() const { return *m_lock; }
  MultiInteractionDetector& detector() const { return *m_detector; }
  CustomScrollbar& verticalScrollbar() const { return *m_vertical; }
  CustomScrollbar& horizontalScrollbar() const { return *m_horizontal; }
  // Null without a controls holder.
  SceneControls* controls() const { return m_controls; }
  // The drawing area in this widget's coordinates.
  QRect area() const;

  void setScrollbarsShown(bool shown);
  // The map is made the first time it is shown (its picture is fetched then) and kept hidden after.
  void setViewfinderShown(bool shown);
  bool viewfinderShown() const { return m_viewfinderShown; }
  // Null until the viewfinder was first shown, or without a viewfinder holder.
  DraggablePreview* viewfinder() const { return m_viewfinder; }
  void setWatermark(const std::optional<DatasetWatermark>& watermark);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutArea();
  void connectBenchmark(SingleSceneBenchmarkCubit& benchmark);

  SceneViewServices m_services;
  int64_t m_dsId;
  int64_t m_imgId;
  SceneController* m_controller;
  MultilayeredTiledImage* m_image;
  TiledLayer* m_layer;
  TilePreviewLoader* m_preview;
  BrushLayer* m_brushLayer = nullptr;
  PolygonLayer* m_polygonLayer = nullptr;
  CursorLayer* m_cursorLayer = nullptr;
  PointsLayer* m_pointsLayer = nullptr;
  RestrictedAccessWatermark* m_watermark = nullptr;
  LockSymbol* m_lock;
  MultiInteractionDetector* m_detector;
  KestrovaLogoWatermark* m_logo;
  CustomScrollbar* m_vertical;
  CustomScrollbar* m_horizontal;
  SceneControls* m_controls = nullptr;
  ViewfinderBloc* m_viewfinderBloc;
  DraggablePreview* m_viewfinder = nullptr;
  bool m_scrollbarsShown = false;
  bool m_viewfinderShown = false;
};
