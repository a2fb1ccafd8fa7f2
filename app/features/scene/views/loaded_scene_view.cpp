/*
 * Builds the view of one loaded image: a scene controller, the layers that draw from its
 * descriptor, and around them the lock, input detector, logo, scrollbars, watermark, controls and
 * overview map. The controller is the shared centre: the constructor gives each layer its current
 * descriptor, connects the layer to later changes, and hands the controller to the scene and the
 * interaction bloc. layoutArea() gives the children their geometry and the controller its view
 * size; it runs at the end of construction and after a resize or a change of scrollbars or
 * watermark. Parts whose optional services are null are left out.
 */
#include "features/scene/views/loaded_scene_view.h"

#include "features/annotation/custom_cursor/cursor_layer.h"
#include "features/annotation/tools/brush/brush_layer.h"
#include "features/annotation/tools/polygon/polygon_layer.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "features/annotation/tools/registration/points_layer.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/multi_interaction_detector.h"
#include "features/scene/controls/scene_controls.h"
#include "features/scene/state/presentation_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/tiles_view/multilayered_tiled_image.h"
#include "features/scene/tiles_view/tile_preview_loader.h"
#include "features/scene/tiles_view/tiled_layer.h"
#include "features/scene/titles/custom_scrollbar.h"
#include "features/scene/viewfinder/draggable_preview.h"
#include "features/scene/views/lock_symbol.h"
#include "features/scene/watermarks/kestrova_logo_watermark.h"
#include "features/scene/watermarks/restricted_access_watermark.h"

// Starts from the descriptor the scene already holds for this image, if there is one, else from
// the one in `state`. The river, processor, pictures and keyboard services are dereferenced
// without a check, so they must not be null. Members are initialised in the order of their
// declaration, not of this list: m_controller has to be declared before the two scrollbars, which
// dereference it.
LoadedSceneView::LoadedSceneView(const SceneViewServices& services, SceneBloc& scene,
                                 InteractionControllerBloc& interaction, const SceneLoaded& state,
                                 QWidget* parent, ControlsCubit* controls,
                                 ViewfinderBloc* viewfinder)
    : QWidget(parent),
      m_services(services),
      m_dsId(state.descriptor.dsId),
      m_imgId(state.descriptor.imgId),
      m_controller(new SceneController(
          scene.getLoadedScene(state.descriptor.imgId).value_or(state.descriptor), &scene,
          *services.river, this)),
      m_image(new MultilayeredTiledImage(this)),
      m_layer(new TiledLayer(*services.processor, *services.pictures)),
      m_preview(new TilePreviewLoader(this)),
      m_lock(new LockSymbol(this)),
      m_detector(new MultiInteractionDetector(interaction, *services.keyboard, this)),
      m_logo(new KestrovaLogoWatermark(nullptr, this)),
      m_vertical(new CustomScrollbar(Qt::Vertical, *m_controller, this)),
      m_horizontal(new CustomScrollbar(Qt::Horizontal, *m_controller, this)),
      m_viewfinderBloc(viewfinder) {
  m_image->addLayer(m_layer);
  m_layer->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A connection delivers later changes only, so the current descriptor is set by hand first. Each
  // annotation layer below is wired in the same two steps, and a new layer needs both.
  m_layer->setDescriptor(m_controller->descriptor());
  connect(m_controller, &SceneController::descriptorChanged, m_layer, &TiledLayer::setDescriptor);
  connect(m_preview, &TilePreviewLoader::loaded, this,
          [this](int64_t imgId, const QImage& preview) {
            if (imgId == m_imgId) m_layer->setPreview(preview);
          });
  // Started after the connection, so that even a preview delivered at once would be caught.
  if (services.dataRepo) m_preview->load(*services.dataRepo, m_dsId, m_imgId);

  // The lock symbol follows the scene's presentation.
  PresentationBloc& presentation = scene.presentation();
  // The lock is the context object, so the connection ends when either the lock or the
  // presentation is destroyed.
  connect(&presentation, &StateHolder::stateChanged, m_lock,
          [this, &presentation] { m_lock->setShown(presentation.state().showLockAnimation); });

  // The annotations over the tiles, and the pointer over them; both follow the one view.
  if (services.annotationRepo && services.annoSpaces && services.toolset && services.settings &&
      services.msCubit) {
    // These layers come as a group: with one of the five services missing, everything from the
    // brush to the cursor is left out and the tiles show alone.
    m_brushLayer = new BrushLayer(*services.annotationRepo, *services.annoSpaces, presentation);
    m_image->addLayer(m_brushLayer);
    m_brushLayer->setDescriptor(m_controller->descriptor());
    connect(m_controller, &SceneController::descriptorChanged, m_brushLayer,
            &BrushLayer::setDescriptor);
    m_polygonLayer = new PolygonLayer(*services.annotationRepo, *services.annoSpaces, presentation);
    m_image->addLayer(m_polygonLayer);
    m_polygonLayer->setDescriptor(m_controller->descriptor());
    connect(m_controller, &SceneController::descriptorChanged, m_polygonLayer,
            &PolygonLayer::setDescriptor);
    // The registration points over the polygons.
    PointToolBloc& points = services.toolset->pointToolBloc();
    m_pointsLayer = new PointsLayer(points, *services.annotationRepo);
    m_image->addLayer(m_pointsLayer);
    m_pointsLayer->setDescriptor(m_controller->descriptor());
    connect(m_controller, &SceneController::descriptorChanged, m_pointsLayer,
            &PointsLayer::setDescriptor);
    new PointHoveringRegions(*m_detector, *m_pointsLayer, points);
    CursorBloc& cursor = services.msCubit->cursor(scene.sceneIndex());
    m_cursorLayer = new CursorLayer(cursor, *services.toolset, services.toolset->brushBloc(),
                                    presentation, *services.settings);
    m_image->addLayer(m_cursorLayer);
    m_cursorLayer->setDescriptor(m_controller->descriptor());
    connect(m_controller, &SceneController::descriptorChanged, m_cursorLayer,
            &CursorLayer::setDescriptor);
    new CustomCursorRegion(*m_detector, cursor, *services.toolset, presentation,
                           *services.settings);
  }

  scene.setController(m_controller);
  interaction.setSceneController(m_controller);
  interaction.setPresentationBloc(&presentation);
  if (controls && services.settings && services.localization) {
    m_controls = new SceneControls(*m_controller, *controls, *services.settings,
                                   *services.localization, this);
  }
  if (services.benchmark) connectBenchmark(services.benchmark->singleScene(scene.sceneIndex()));
  // Called even when there is no watermark, because it also sets the stacking order of the
  // children.
  setWatermark(state.watermark);
  layoutArea();
}

void LoadedSceneView::connectBenchmark(SingleSceneBenchmarkCubit& benchmark) {
  // While the scene's benchmark runs, the layer reports to it under the step it shows, and each
  // finished paint counts as a redraw.
  const auto follow = [this, &benchmark] {
    m_layer->setBenchmarkHooks(benchmark.isActive() ? &benchmark : nullptr);
    m_layer->setBenchmarkTick(benchmark.tick());
  };
  connect(&benchmark, &StateHolder::stateChanged, m_layer, follow);
  // A holder that ends before this view (a logout) takes its hooks with it.
  const auto drop = [layer = m_layer] { layer->setBenchmarkHooks(nullptr); };
  // The layer is the context object and the lambda captures nothing else, so it cannot run on a
  // layer that is gone. `destroyed` covers a holder deleted without `closed`; if both arrive, the
  // second merely sets null again.
  connect(&benchmark, &StateHolder::closed, m_layer, drop);
  connect(&benchmark, &QObject::destroyed, m_layer, drop);
  // Here the benchmark is the context object, so no paint is reported to it once it is destroyed.
  connect(m_layer, &TiledLayer::framePainted, &benchmark,
          [this, &benchmark](const TiledLayer::FrameStats& stats) {
            if (benchmark.isActive()) benchmark.redrawFinished(benchmark.tick(), stats.visible);
          });
  // Run once by hand, as the benchmark may already be active and the signal tells only of later
  // changes.
  follow();
}

LoadedSceneView::~LoadedSceneView() = default;

QRect LoadedSceneView::area() const {
  const int room = m_scrollbarsShown ? kScrollbarRoom : 0;
  // Held at zero: a view smaller than the scrollbar room gives an empty area, and layoutArea()
  // then leaves the controller's view size as it was.
  return QRect(0, 0, std::max(0, width() - room), std::max(0, height() - room));
}

void LoadedSceneView::setScrollbarsShown(bool shown) {
  if (m_scrollbarsShown == shown) return;
  m_scrollbarsShown = shown;
  layoutArea();
}

void LoadedSceneView::setViewfinderShown(bool shown) {
  if (m_viewfinderShown == shown) return;
  m_viewfinderShown = shown;
  // The map is built when it is first shown, and only if there is a holder for it; hiding it later
  // keeps the widget. layoutArea() gives the new map its area before setWanted() below tells it to
  // appear.
  if (shown && !m_viewfinder && m_viewfinderBloc) {
    ViewfinderServices services;
    services.dataRepo = m_services.dataRepo;
    services.selector = m_services.msCubit ? m_services.msCubit->dataSelector() : nullptr;
    services.cursor = m_services.mouseCursor;
    m_viewfinder = new DraggablePreview(*m_viewfinderBloc, *m_controller, services, this);
    layoutArea();
  }
  if (m_viewfinder) m_viewfinder->setWanted(shown);
}

void LoadedSceneView::setWatermark(const std::optional<DatasetWatermark>& watermark) {
  // An equal watermark is kept as it is. When both are absent the code goes on, which the
  // constructor relies on for the first stacking.
  if (m_watermark && watermark && m_watermark->watermark() == *watermark) return;
  delete m_watermark;
  m_watermark = nullptr;
  if (watermark && m_services.localization) {
    m_watermark = new RestrictedAccessWatermark(*watermark, *m_services.localization, this);
    m_watermark->show();
  }
  // Bottom to top: the image, the text, the lock, the input, the product's mark.
  m_image->lower();
  // A new child starts on top of its siblings, so the watermark has to be moved down below the
  // lock. The image was sent to the bottom just before and stays beneath it.
  if (m_watermark) m_watermark->stackUnder(m_lock);
  m_lock->raise();
  m_detector->raise();
  m_logo->raise();
  // Comes after the raises, since it lifts the overview map back above the detector and the logo,
  // and it gives a new watermark its geometry.
  layoutArea();
}

void LoadedSceneView::resizeEvent(QResizeEvent*) {
  layoutArea();
}

void LoadedSceneView::layoutArea() {
  const QRect a = area();
  // The whole stack shares one rectangle, so a position in the detector is the same position in
  // the image without an offset.
  for (QWidget* w : {static_cast<QWidget*>(m_image), static_cast<QWidget*>(m_lock),
                     static_cast<QWidget*>(m_detector), static_cast<QWidget*>(m_logo)})
    w->setGeometry(a);
  if (m_watermark) m_watermark->setGeometry(a);
  // The bars sit in the room left beside and below the area.
  m_vertical->setVisible(m_scrollbarsShown);
  m_horizontal->setVisible(m_scrollbarsShown);
  if (m_scrollbarsShown) {
    // QRect::right() is the last column inside the rectangle, so + 1 starts the bar just outside
    // it: an area 400 wide has right() = 399 and the bar begins at 400. The same holds for
    // bottom() below.
    m_vertical->setGeometry(a.right() + 1, 0, kScrollbarRoom, a.height());
    m_horizontal->setGeometry(0, a.bottom() + 1, a.width(), kScrollbarRoom);
  }
  // Children are clipped to this widget; the area is what the controller fits the image to.
  if (a.width() > 0 && a.height() > 0)
    m_controller->updateViewSize({double(a.height()), double(a.width())});
  // Over the product's mark, under the panels.
  if (m_viewfinder) {
    // A map that is not wanted gets the area too, so it already has the current one when it is
    // shown again.
    m_viewfinder->setArea(a);
    m_viewfinder->raise();
  }
  // Over everything, fitted to the new size.
  if (m_controls) m_controls->place(a);
}
