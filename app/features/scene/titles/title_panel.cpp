/*
 * Builds the title over a scene and replaces it whenever something it shows has changed.
 * TitlePanel listens to the scene, layout, benchmark, settings and data selector; rebuild()
 * discards the old content, creates either the empty title or the panel with its parts, and places
 * it again in the last area. The parts take the highlight and the image as fixed constructor
 * arguments, so they follow such changes by being recreated, while language and theme changes
 * reach them through their own bindings.
 */
#include "features/scene/titles/title_panel.h"

#include "core/global_settings/global_settings.h"
#include "core/river_bloc/river_streams.h"
#include "core/themes/theme.h"
#include "core/widgets/floating_panel.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/benchmark/multi_scene_benchmark_cubit.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_state.h"
#include "features/image_info/image_info_view.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/state/scene_bloc.h"
#include "features/scene/titles/scene_badge.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QMouseEvent>

namespace {

// The text colour of a title on a highlighted or a normal floating panel.
QColor titleColor(const KestrovaTheme& theme, bool highlighted) {
  return highlighted ? theme.scheme.onPrimary : theme.scheme.onSurface;
}

// The image `imgId` of dataset `dsId` while the data selector lists that dataset's images.
records::ImagePtr listedImage(const MultiSceneCubit* msCubit, int64_t dsId, int64_t imgId) {
  DataSelectorBloc* selector = msCubit ? msCubit->dataSelector() : nullptr;
  if (!selector) return {};
  const auto* listed = std::get_if<ImgSelectorLoaded>(&selector->state());
  // The selection must match the scene's dataset: the selector may be listing another one, whose
  // images must not be searched for this id.
  if (!listed || !listed->dsContent || listed->selectedId != dsId) return {};
  const records::ImagePtr* image = listed->dsContent->images().find(static_cast<int>(imgId));
  return image ? *image : nullptr;
}

}  // namespace

EmptySceneTitle::EmptySceneTitle(int index, const Localization* localization, QWidget* parent)
    : ElidedLabel(QString(), TextRole::titleSmall, parent) {
  setMaxLines(1);
  setAlignment(Qt::AlignCenter);
  if (localization) {
    onLanguageChanged(this, *localization, [this, index, localization] {
      setText(sceneIdToStr(index, true, localization));
    });
  } else {
    setText(sceneIdToStr(index, true, nullptr));
  }
}

NonEmptySceneTitle::NonEmptySceneTitle(const SceneTitleServices& services, int64_t dsId,
                                       int64_t imgId, bool highlighted, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_label(new ElidedLabel(QString(), TextRole::titleSmall, this)),
      m_image(listedImage(services.msCubit, dsId, imgId)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_label);
  m_label->setMaxLines(1);
  // Lets the mouse through to this widget, which holds the cursor shape and handles the click.
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  theming::bind(m_label, [this, highlighted](const KestrovaTheme& theme) {
    m_label->setColor(titleColor(theme, highlighted));
  });
  if (!m_image) {
    // An explicit hide() outlasts the show() of the surrounding content, so an unknown image
    // leaves no blank clickable strip.
    hide();
    return;
  }
  const records::DatasetPtr dataset = m_image->dataset();
  // An image without a dataset still gets its name, after an empty first part and the separator.
  m_label->setText((dataset ? dataset->name() : QString()) + QStringLiteral(" | ") +
                   m_image->name());
  setCursor(Qt::PointingHandCursor);
  if (services.localization) {
    onLanguageChanged(this, *services.localization, [this] {
      setToolTip(m_services.localization->tr(QStringLiteral("image_info")));
    });
  }
}

QString NonEmptySceneTitle::text() const {
  return m_label->text();
}

QSize NonEmptySceneTitle::sizeHint() const {
  return m_label->sizeHint();
}

QSize NonEmptySceneTitle::minimumSizeHint() const {
  // A minimum width of zero lets the row squeeze the name when room is short, so that the label is
  // shortened rather than its neighbours.
  return {0, m_label->minimumSizeHint().height()};
}

KestrovaDialog* NonEmptySceneTitle::openInfo() {
  if (!m_image || !m_services.localization) return nullptr;
  // The dialog is given the top-level window rather than this title, which any rebuild deletes.
  m_dialog = ImageInfoView::openDialog(m_image, *m_services.localization, window());
  return dialog();
}

KestrovaDialog* NonEmptySceneTitle::dialog() const {
  // m_dialog is a guarded pointer, so this yields null once the dialog has been destroyed.
  return qobject_cast<KestrovaDialog*>(m_dialog.data());
}

void NonEmptySceneTitle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) openInfo();
}

TitleCloseButton::TitleCloseButton(int index, RiverStreams& river, bool highlighted,
                                   QWidget* parent)
    : IconButton(QStringLiteral("close"), kIconSize, parent) {
  setFixedSize(kSize, kSize);
  setColor([highlighted](const KestrovaTheme& theme) { return titleColor(theme, highlighted); });
  // The river is captured by reference and must outlive the button.
  connect(this, &IconButton::clicked, this,
          [index, &river] { river.sink<MultiSceneEvent>().add<SceneClosedEvent>(index, true); });
}

TitlePanel::TitlePanel(int index, const SceneTitleServices& services, SceneBloc& scene,
                       QWidget* parent)
    : QWidget(parent), m_index(index), m_services(services), m_scene(scene) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&scene, &StateHolder::stateChanged, this, &TitlePanel::rebuild);
  if (services.msCubit) {
    connect(services.msCubit, &StateHolder::stateChanged, this, [this] {
      // Runs on every layout change, before the highlight check, because the cubit may have a data
      // selector now that it lacked earlier.
      watchSelector();
      // Of the layout's state only the highlight shows here: panning scenes in turn changes
      // the active one at every step, which must not rebuild every title.
      if (titleHighlighted(m_services, m_index) != m_highlighted) rebuild();
    });
  }
  // A benchmark's start and end switch the highlight off and on.
  if (services.benchmark) {
    connect(services.benchmark, &StateHolder::stateChanged, this, [this] {
      if (titleHighlighted(m_services, m_index) != m_highlighted) rebuild();
    });
  }
  // The app mode decides what the badge shows.
  if (services.settings)
    connect(services.settings, &GlobalSettings::changed, this, &TitlePanel::rebuild);
  watchSelector();
  rebuild();
}

void TitlePanel::watchSelector() {
  DataSelectorBloc* selector = m_services.msCubit ? m_services.msCubit->dataSelector() : nullptr;
  // Without the comparison each layout change would connect the same selector once more, and one
  // selector change would then rebuild many times. The guarded pointer turns null when the
  // selector is destroyed, so a successor at the same address is still connected.
  if (!selector || m_watchedSelector == selector) return;
  m_watchedSelector = selector;
  connect(selector, &StateHolder::stateChanged, this, &TitlePanel::rebuild);
}

void TitlePanel::rebuild() {
  // Later, not now: the old parts may be handing over the click that led here.
  if (m_content) {
    // Hidden at once, since deletion waits for the event loop: until then the old content would
    // show beside the new one and take up room in the layout.
    m_content->hide();
    m_content->deleteLater();
  }
  // These plain pointers lead into the content about to be deleted, so they are cleared before any
  // accessor can hand them out.
  m_empty = nullptr;
  m_panel = nullptr;
  m_badge = nullptr;
  m_name = nullptr;
  m_close = nullptr;
  // Set before the parts are created, as they receive it; it is also the value the layout and
  // benchmark handlers compare with to decide on a rebuild.
  m_highlighted = titleHighlighted(m_services, m_index);

  const auto* loaded = std::get_if<SceneLoaded>(&m_scene.state());
  if (!loaded) {
    m_empty = new EmptySceneTitle(m_index, m_services.localization, this);
    // The name only labels the scene: taps go to the scene under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_content = m_empty;
  } else {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(kGap);
    m_badge = new SceneBadge(m_index, m_services, m_scene.presentation(), m_highlighted, row);
    m_badge->setVisible(m_badge->hasContent());
    m_name = new NonEmptySceneTitle(m_services, loaded->descriptor.dsId, loaded->descriptor.imgId,
                                    m_highlighted, row);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the name the spare width and keeps the badge and the button at their
    // own size.
    layout->addWidget(m_name, 1, Qt::AlignVCenter);
    if (m_services.river) {
      m_close = new TitleCloseButton(m_index, *m_services.river, m_highlighted, row);
      layout->addWidget(m_close, 0, Qt::AlignVCenter);
    }
    m_panel = new FloatingPanel(row, this);
    m_panel->setHighlighted(m_highlighted);
    m_content = m_panel;
  }
  layout()->addWidget(m_content);
  m_content->show();
  // New content has a new size hint, so the title is centred afresh; before the first place() the
  // area is empty and this does nothing.
  place(m_area);
}

void TitlePanel::place(const QRect& area) {
  m_area = area;
  if (area.isEmpty()) return;
  // Keeps kTop pixels free on both sides. In an area 300 wide, room is 284: a hint of 200 is
  // centred at offset 50, a hint of 400 is cut to 284 at offset 8.
  const int room = std::max(0, area.width() - 2 * kTop);
  const QSize hint = sizeHint();
  const int width = std::min(hint.width(), room);
  // A title narrowed to the room may need more height than its hint says.
  const int height =
      hasHeightForWidth() ? std::max(hint.height(), heightForWidth(width)) : hint.height();
  setGeometry(area.x() + (area.width() - width) / 2, area.y() + kTop, width, height);
  raise();
}
