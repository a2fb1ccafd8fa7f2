/*
 * Builds the toolset bar with its badge and brush panel, and turns presses into bloc events. A
 * press in the bar adds an event to ToolsetBloc and leaves the bar as it is; the content is
 * replaced in rebuild, once the bloc emits a state. BrushPanel works the same way towards
 * BrushBloc, with refresh copying the state back into its controls. The blocs are held through
 * QPointer, so handlers do nothing after their bloc is gone.
 */
#include "features/annotation/toolset/toolset_views.h"

#include "core/themes/colors.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/toolset_button.h"
#include "features/annotation/space/anno_space_views.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/tools/polygon/polygon_panel.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "features/annotation/tools/registration/reg_points_panel.h"
#include "features/annotation/toolset/toolset_bloc.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace {

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

}  // namespace

SelectedToolBadge::SelectedToolBadge(ToolType type, QWidget* parent)
    : QWidget(parent), m_name(new ElidedLabel(toolName(type), TextRole::labelLarge)) {
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 2, 10, 2);
  auto* icon = new QLabel;
  const QString iconName = toolOf(type).icon;
  // The lambda takes both values by copy because they are locals of this constructor.
  theming::bind(icon, [icon, iconName](const KestrovaTheme& theme) {
    icon->setPixmap(Icons::icon(iconName, 18, theme.scheme.onSecondaryContainer).pixmap(18, 18));
  });
  row->addWidget(icon);
  m_name->setMaxLines(2);
  m_name->setAlignment(Qt::AlignCenter);
  row->addWidget(m_name);
}

QString SelectedToolBadge::name() const {
  return m_name->text();
}

void SelectedToolBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KestrovaTheme::of(this)->scheme.secondaryContainer);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// QSlider holds whole numbers, so the size travels in tenths. Rounding picks the nearest step:
// 2.36 gives 24, where a plain cast would give 23.
int BrushPanel::sliderValue(double rad) {
  return int(std::lround(rad * 10));
}

BrushPanel::BrushPanel(BrushBloc& brush, AnnoSpacesCubit& spaces, const Localization& localization,
                       QWidget* parent)
    : QWidget(parent),
      m_brush(&brush),
      m_pen(new ToolsetButton(QStringLiteral("edit"))),
      m_eraser(new ToolsetButton(QStringLiteral("auto_fix_normal"))),
      m_slider(new QSlider(Qt::Horizontal)),
      m_size(new QLabel),
      m_classes(new AnnoClassCompactSelector(spaces, [this](const AnnoClass& chosen) {
        // Only the class is passed here, and the slider passes only the size.
        if (m_brush) m_brush->add<ToolConfigChanged>(chosen);
      })) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The lambda keeps a reference to localization, which therefore has to outlive this panel.
  onLanguageChanged(m_pen, localization, [this, &localization] {
    m_pen->setToolTipText(localization.tr(QStringLiteral("brush.pen")));
    m_eraser->setToolTipText(localization.tr(QStringLiteral("brush.eraser")));
  });
  m_slider->setRange(sliderValue(BrushBloc::kMinRad), sliderValue(BrushBloc::kMaxRad));
  m_slider->setSingleStep(1);
  m_slider->setFixedWidth(250);
  m_size->setMinimumWidth(24);
  for (QWidget* w : std::initializer_list<QWidget*>{m_pen, m_eraser, m_slider, m_size, m_classes}) {
    w->setContentsMargins(4, 4, 4, 4);
    row->addWidget(w);
  }
  row->addStretch(1);
  connect(m_pen, &ToolsetButton::pressed, this, [this] {
    if (m_brush) m_brush->add<PenSelectedEvent>();
  });
  connect(m_eraser, &ToolsetButton::pressed, this, [this] {
    if (m_brush) m_brush->add<EraserSelectedEvent>();
  });
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    // The label follows the handle at once, without waiting for the bloc. At value 25 the size is
    // e^2.5, about 12.18, shown as 12.
    m_size->setText(QString::number(int(std::exp(value / 10.0))));
    // Sends a change only when the step differs from the bloc's own, so a value that already
    // matches the state causes no event.
    if (m_brush && value != sliderValue(m_brush->state().rad))
      m_brush->add<ToolConfigChanged>(std::nullopt, value / 10.0);
  });
  connect(&brush, &StateHolder::stateChanged, this, &BrushPanel::refresh);
  refresh();
}

QString BrushPanel::sizeText() const {
  return m_size->text();
}

void BrushPanel::refresh() {
  if (!m_brush) return;
  const BrushToolState& s = m_brush->state();
  m_pen->setSelected(!s.eraserPressed);
  m_eraser->setSelected(s.eraserPressed);
  // While the user drags, the handle is left where it is, so a state that arrives meanwhile can't
  // pull it back.
  if (!m_slider->isSliderDown()) {
    // Without the blocker, setValue would emit valueChanged and run the slider's handler for a
    // change that came from the bloc.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(sliderValue(s.rad));
  }
  // Set by hand because the blocked signal can't do it. It reads the slider rather than the state,
  // so label and handle agree during a drag too.
  m_size->setText(QString::number(int(std::exp(m_slider->value() / 10.0))));
  m_classes->setSelectedClass(s.selectedClass);
}

ToolsetPanel::ToolsetPanel(ToolsetBloc& toolset, AnnoSpacesCubit& spaces, MultiSceneCubit& msCubit,
                           const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_toolset(&toolset),
      m_spaces(spaces),
      m_msCubit(&msCubit),
      m_localization(localization),
      m_content(new QHBoxLayout) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->addWidget(new AnnoSpaceCompactView(spaces));
  row->addWidget(divider());
  row->addLayout(m_content, 1);
  connect(&toolset, &StateHolder::stateChanged, this, &ToolsetPanel::rebuild);
  // The registration points work on the selected dataset: without one their button is off.
  if (DataSelectorBloc* selector = msCubit.dataSelector())
    connect(selector, &StateHolder::stateChanged, this, &ToolsetPanel::updatePointsButton);
  // The signal covers later states only; this call builds the content for the present one.
  rebuild();
}

// Finds the button by the "tool" property that rebuild stores on it. While a tool is open the
// button list is empty and this does nothing.
void ToolsetPanel::updatePointsButton() {
  const bool dataset = m_msCubit && m_msCubit->dsId().has_value();
  for (ToolsetButton* b : std::as_const(m_buttons)) {
    if (b->property("tool").toInt() == int(ToolType::points)) b->setEnabled(dataset);
  }
}

// Either updates the highlights in place or replaces everything in m_content. The space label and
// the first divider lie outside m_content and survive. m_shown is empty until the first run, which
// forces a full build.
void ToolsetPanel::rebuild() {
  if (!m_toolset) return;
  const ToolType active = m_toolset->activeToolType();
  const bool hasPanel = toolOf(active).hasPanel;
  // The tool buttons only change their highlight while pan stays active.
  if (m_shown && !hasPanel && !toolOf(*m_shown).hasPanel) {
    for (ToolsetButton* b : m_buttons) b->setSelected(b->property("tool").toInt() == int(active));
    m_shown = active;
    return;
  }
  // Deleting a layout item does not delete its widget, so both are deleted. The stretch item has
  // no widget, and deleting null does nothing.
  while (QLayoutItem* item = m_content->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // These point to the widgets just deleted, so they are reset before anything can use them. The
  // accessors then return null or an empty list for whatever the new content lacks.
  m_buttons.clear();
  m_close = nullptr;
  m_badge = nullptr;
  m_panel = nullptr;
  m_shown = active;
  if (!hasPanel) {
    for (const Tool& tool : toolsetTools()) {
      auto* button = new ToolsetButton(tool.icon);
      button->setProperty("tool", int(tool.type));
      button->setToolTipText(m_localization.tr(tool.labelKey));
      button->setSelected(tool.type == active);
      const ToolType type = tool.type;
      connect(button, &ToolsetButton::pressed, this, [this, type] { pressTool(type); });
      m_content->addWidget(button);
      m_buttons.append(button);
    }
    m_content->addStretch(1);
    // New buttons start enabled, so the dataset rule has to be applied again after each build.
    updatePointsButton();
    return;
  }
  m_badge = new SelectedToolBadge(active);
  m_content->addWidget(m_badge);
  m_content->addWidget(divider());
  if (active == ToolType::brush) {
    m_panel = new BrushPanel(m_toolset->brushBloc(), m_spaces, m_localization);
  } else if (active == ToolType::points) {
    m_panel = new RegPointsPanel(m_toolset->pointToolBloc(), m_localization);
  } else if (active == ToolType::polygon) {
    m_panel = new PolygonPanel(m_toolset->polygonToolBloc(), m_spaces, m_localization);
  } else {
    // Brush, points and polygon are the entries with hasPanel set. The empty widget keeps m_panel
    // non-null should another be added without a branch here.
    m_panel = new QWidget;
  }
  m_content->addWidget(m_panel, 1);
  m_content->addWidget(divider());
  m_close = new ToolsetButton(QStringLiteral("close"));
  m_close->setHoverInsensitive(true);
  connect(m_close, &ToolsetButton::pressed, this, &ToolsetPanel::pressClose);
  m_content->addWidget(m_close);
}

void ToolsetPanel::pressTool(ToolType type) {
  if (!m_toolset || !m_msCubit) return;
  std::optional<int64_t> dataset;
  if (const std::optional<int> id = m_msCubit->dsId()) dataset = *id;
  // The bloc refuses this case as well, but returning here also keeps the scene boundary from
  // being switched off for a tool that won't open.
  if (type == ToolType::points && !dataset) return;
  m_toolset->selectTool(type, dataset, m_msCubit->imgIds());
  if (type == ToolType::points) m_msCubit->activeSceneBoundaryOff();
}

// Switches the boundary back on whichever tool was open, although pressTool switches it off for
// the points tool only.
void ToolsetPanel::pressClose() {
  if (!m_toolset) return;
  m_toolset->add<ToolsetToolClosedEvent>();
  if (m_msCubit) m_msCubit->activeSceneBoundaryOn();
}

void ToolsetPanel::paintEvent(QPaintEvent*) {
  // Raised: the surface with a soft shadow line under it.
  QPainter painter(this);
  const auto theme = KestrovaTheme::of(this);
  painter.fillRect(rect(), theme->scheme.surfaceContainerLow);
  // The line fills the bottom 2 pixels. If the theme has no valid shadow colour, black with alpha
  // 30 of 255 is used, about 12%.
  painter.fillRect(QRect(0, height() - 2, width(), 2), theme->scheme.shadow.isValid()
                                                           ? withOpacity(theme->scheme.shadow, 0.15)
                                                           : QColor(0, 0, 0, 30));
}
