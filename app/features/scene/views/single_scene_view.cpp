/*
 * Keeps one content widget in step with the scene's state and lays it out inside an optional
 * frame. Scene state changes arrive in onSceneState, which either updates the loaded view in place
 * or calls rebuild to swap the content for a new image view or an empty view. Layout, settings and
 * benchmark changes go to onLayoutState, which adjusts the image view's extras, the content's
 * geometry and the frame. These paths and resizing take their geometry from contentRect, so
 * content and title share one rectangle. The title has to exist before the first rebuild, which
 * places it.
 */
#include "features/scene/views/single_scene_view.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/theme.h"
#include "features/annotation/base/cursor_bloc.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/titles/title_panel.h"
#include "features/scene/views/activated_scene.h"
#include "features/scene/views/loaded_scene_view.h"
#include "features/scene/watermarks/kestrova_logo_watermark.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

SingleSceneView::SingleSceneView(int sceneIndex, const SceneViewServices& services, QWidget* parent)
    : QWidget(parent),
      m_index(sceneIndex),
      m_services(services),
      m_scene(services.msCubit->sceneBloc(sceneIndex)),
      m_shown(SceneEmpty{}) {
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_active = theme.scheme.primary;
    m_inactive = theme.scheme.surfaceContainerHighest;
    m_inactive.setAlphaF(0.3f);
    m_surface = theme.scheme.surface;
    update();
  });
  connect(&m_scene, &StateHolder::stateChanged, this, &SingleSceneView::onSceneState);
  connect(services.msCubit, &StateHolder::stateChanged, this, &SingleSceneView::onLayoutState);
  connect(services.settings, &GlobalSettings::changed, this, &SingleSceneView::onLayoutState);
  if (services.benchmark) {
    connect(services.benchmark, &StateHolder::stateChanged, this, &SingleSceneView::onLayoutState);
  }
  m_shown = m_scene.state();
  SceneTitleServices titles;
  titles.msCubit = services.msCubit;
  titles.river = services.river;
  titles.localization = services.localization;
  titles.settings = services.settings;
  titles.benchmark = services.benchmark;
  m_title = new TitlePanel(sceneIndex, titles, m_scene, this);
  rebuild();
}

SingleSceneView::~SingleSceneView() = default;

void SingleSceneView::setShowWatermark(bool show) {
  if (m_showWatermark == show) return;
  m_showWatermark = show;
  // The mark is a wrapper chosen in buildEmpty, so an empty view has to be rebuilt to gain or lose
  // it. With an image loaded, the flag just waits for the next empty view.
  if (!m_loaded) rebuild();
}

bool SingleSceneView::framed() const {
  return m_services.msCubit->numberOfScenes() > 1;
}

bool SingleSceneView::highlighted() const {
  const MultiSceneLoaded* layout = m_services.msCubit->loaded();
  if (!layout || !framed()) return false;
  const bool benchmarkRunning = m_services.benchmark && m_services.benchmark->isRunning();
  return layout->activeSceneId == m_index && layout->showSceneBoundaries && !benchmarkRunning;
}

QRect SingleSceneView::contentRect() const {
  // With two scenes, a 300 × 200 widget gives its content 296 × 196 at (2, 2); with one scene the
  // content fills the widget.
  return framed() ? rect().adjusted(kBorder, kBorder, -kBorder, -kBorder) : rect();
}

void SingleSceneView::onSceneState() {
  const SceneState& next = m_scene.state();
  const auto* before = std::get_if<SceneLoaded>(&m_shown);
  const auto* after = std::get_if<SceneLoaded>(&next);
  // This overwrites what `before` points into, so from here on `before` only tells that an image
  // was loaded; `after` points into `next` and stays readable.
  m_shown = next;
  if (before && after) {
    // The same image keeps its view, its controller and its tiles; only the marks may change.
    if (m_loaded && m_loaded->imgId() == after->descriptor.imgId &&
        m_loaded->dsId() == after->descriptor.dsId) {
      m_loaded->setWatermark(after->watermark);
      return;
    }
  }
  rebuild();
}

void SingleSceneView::onLayoutState() {
  if (m_loaded) {
    const MultiSceneLoaded* layout = m_services.msCubit->loaded();
    m_loaded->setScrollbarsShown(layout && layout->isSingleScene());
    m_loaded->setViewfinderShown(layout && layout->viewfinderAvailable() &&
                                 m_services.settings->showViewfinder().value());
  }
  const QRect r = contentRect();
  const bool moved = m_content && m_content->geometry() != r;
  if (moved) m_content->setGeometry(r);
  m_title->place(r);
  // A change of active scene repaints the frame alone, never the image under it.
  const bool highlight = highlighted();
  // Taking the content's rectangle out leaves just the border ring. Without a frame the two
  // rectangles are equal, so the region is empty and nothing is repainted.
  if (moved || highlight != m_highlighted) update(QRegion(rect()) - QRegion(r));
  m_highlighted = highlight;
}

void SingleSceneView::rebuild() {
  // Later, not now: the old content may be in the middle of handing over an event.
  if (m_content) {
    m_content->hide();
    m_content->deleteLater();
  }
  m_content = nullptr;
  if (const auto* loaded = std::get_if<SceneLoaded>(&m_shown)) {
    InteractionControllerBloc& input = m_services.msCubit->interactionController(m_index);
    input.setCursorBloc(&m_services.msCubit->cursor(m_index));
    auto* view = new LoadedSceneView(m_services, m_scene, input, *loaded, this,
                                     &m_services.msCubit->controls(m_index),
                                     &m_services.msCubit->viewfinder(m_index));
    // Set before onLayoutState runs, because that method skips the scrollbars and the overview map
    // while m_loaded is null.
    m_loaded = view;
    m_content = view;
    // The marks first, so that the first size the controller fits to is the final one.
    onLayoutState();
    m_content->setGeometry(contentRect());
    m_content->show();
    m_title->place(contentRect());
    return;
  }
  m_loaded = nullptr;
  // The old image view owns its controller and is only queued for deletion, so the bloc has to let
  // go of the controller now rather than keep a pointer that the deferred delete leaves dangling.
  m_scene.setController(nullptr);
  // A state that is neither loaded nor empty gets the error text instead of the "no image" one.
  buildEmpty(!std::holds_alternative<SceneEmpty>(m_shown));
}

void SingleSceneView::buildEmpty(bool unknownError) {
  auto* text = new QLabel;
  text->setAlignment(Qt::AlignCenter);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  if (m_services.localization) {
    bindText(text, *m_services.localization,
             unknownError ? QStringLiteral("errors.unknown_error")
                          : QStringLiteral("no_image_selected"));
  }
  // The label fills its own background because paintEvent paints the frame colour over the whole
  // widget, which would otherwise show through behind the text.
  text->setAutoFillBackground(true);
  theming::bind(text, [text](const KestrovaTheme& theme) {
    QPalette palette = text->palette();
    palette.setColor(QPalette::Window, theme.scheme.surface);
    palette.setColor(QPalette::WindowText, theme.scheme.onSurface);
    text->setPalette(palette);
  });
  QWidget* shown = text;
  if (m_showWatermark) shown = new KestrovaLogoWatermark(text);
  m_content = new ActivatedScene(m_scene, shown, this);
  m_content->setGeometry(contentRect());
  m_content->show();
  m_title->place(contentRect());
}

void SingleSceneView::resizeEvent(QResizeEvent*) {
  if (m_content) m_content->setGeometry(contentRect());
  m_title->place(contentRect());
}

void SingleSceneView::paintEvent(QPaintEvent*) {
  if (!framed()) return;
  QPainter painter(this);
  const QColor frame = highlighted() ? m_active : m_surface;
  painter.fillRect(rect(), frame);
  // m_inactive has an alpha of 0.3, so it is laid over the surface colour as a tint: the inactive
  // frame ends up 30 % tint and 70 % surface.
  if (!highlighted()) painter.fillRect(rect(), m_inactive);
}
