/*
 * Builds the column of scale controls and keeps it in step with the scene. Button presses go to
 * the controller or to the controls' state; refresh() then reads the descriptor back and updates
 * the slider or label, the rotation button's angle and the tooltips. Either a slider or a label
 * sits between the zoom buttons, and refresh() alone swaps them, judging by the height given to
 * setAvailableHeight(), the slider type and the range.
 */
#include "features/scene/controls/scale_panel.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/decorations.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "features/scene/controls/kestrova_slider.h"
#include "features/scene/controls/slider_tip.h"
#include "features/scene/state/controls_cubit.h"
#include "features/scene/state/scene_controller.h"
#include "translations/text_binding.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// Scale × magnification; nothing before the first fit.
double displayedMagnification(const SceneDescriptor& d) {
  const double m = d.scale * d.mag;
  // A non-finite product would be written as a dash; as 0 the label reads 0x and its tooltip
  // 0.00x.
  return std::isfinite(m) && d.scale > 0 ? m : 0;
}

}  // namespace

RotationPanelButton::RotationPanelButton(QWidget* parent)
    : ToolsetButton(QStringLiteral("sync"), parent) {}

void RotationPanelButton::setAngle(double degrees) {
  // A non-finite angle keeps the last good one, since the painter could not turn by it.
  if (!std::isfinite(degrees) || degrees == m_angle) return;
  m_angle = degrees;
  update();
}

void RotationPanelButton::paintEvent(QPaintEvent*) {
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  const bool active = isActive();
  const bool hovered = active && isHovered();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  Decorations::rBoxM(theme.colors.buttonColor(active, hovered, isSelected()))
      .paint(painter, rect());
  // The box is already painted upright, so only the icon turns. rotate() turns about the origin,
  // which is therefore moved to the centre first and back afterwards to keep the icon in place.
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.rotate(m_angle);
  painter.translate(-centre);
  Icons::paint(painter, QRectF(rect()), iconName(), isSmall() ? 16 : 20,
               theme.colors.buttonIconColor(active, hovered, isSelected()));
}

ScalePanel::ScalePanel(SceneController& controller, ControlsCubit& controls,
                       GlobalSettings& settings, const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_controls(controls),
      m_settings(settings),
      m_localization(localization),
      m_column(new QVBoxLayout(this)),
      m_reset(new ToolsetButton(QStringLiteral("zoom_in_map"))),
      m_zoomIn(new ToolsetButton(QStringLiteral("add"))),
      m_zoomOut(new ToolsetButton(QStringLiteral("remove"))),
      m_rotation(new RotationPanelButton) {
  m_column->setContentsMargins(2, 2, 2, 2);
  m_column->setSpacing(4);
  // These take places 0 to 3; refresh() inserts the slider or label at 2, between zoom in and zoom
  // out. The layout makes the panel the parent of each button.
  m_column->addWidget(m_reset, 0, Qt::AlignHCenter);
  m_column->addWidget(m_zoomIn, 0, Qt::AlignHCenter);
  m_column->addWidget(m_zoomOut, 0, Qt::AlignHCenter);
  m_column->addWidget(m_rotation, 0, Qt::AlignHCenter);

  // Without a view size the controller has nothing to fit to or zoom.
  connect(m_reset, &ToolsetButton::pressed, this, [this] {
    if (m_controller.viewSize()) m_controller.resetScale();
  });
  connect(m_zoomIn, &ToolsetButton::pressed, this, [this] {
    if (m_controller.viewSize()) m_controller.rescale(1);
  });
  connect(m_zoomOut, &ToolsetButton::pressed, this, [this] {
    if (m_controller.viewSize()) m_controller.rescale(-1);
  });
  connect(m_rotation, &ToolsetButton::pressed, &m_controls,
          &ControlsCubit::switchRotationPanelState);
  connect(&m_controls, &StateHolder::stateChanged, this, &ScalePanel::applyTexts);
  onLanguageChanged(this, m_localization, [this] { applyTexts(); });
  // A new slider type shows at once.
  connect(&m_settings, &GlobalSettings::changed, this, &ScalePanel::refresh);
  // The available height is still 0 here, so this first pass makes the label.
  refresh();
}

void ScalePanel::applyTexts() {
  m_reset->setToolTipText(m_localization.tr(QStringLiteral("reset_scale")));
  m_zoomIn->setToolTipText(m_localization.tr(QStringLiteral("increase_scale")));
  m_zoomOut->setToolTipText(m_localization.tr(QStringLiteral("decrease_scale")));
  m_rotation->setToolTipText(m_localization.tr(
      m_controls.state().rotationPanelShown ? QStringLiteral("rotation.close_rotation_panel")
                                            : QStringLiteral("rotation.open_rotation_panel")));
  if (m_label) {
    const SceneDescriptor& d = m_controller.descriptor();
    m_label->setToolTip(ScaleSliderFormatter().formatTooltip(displayedMagnification(d)));
  }
}

void ScalePanel::setAvailableHeight(int height) {
  if (height == m_availableHeight) return;
  m_availableHeight = height;
  refresh();
}

bool ScalePanel::wantsSlider() const {
  // The range is judged for the chosen type: one that starts at 0 can be divided linearly but not
  // by log2.
  return m_availableHeight >= kSliderHeightNeeded &&
         !ScaleSlider::mappingFor(m_controller, m_settings.scaleSlider().value()).degenerate();
}

void ScalePanel::refresh() {
  const SliderScaleType type = m_settings.scaleSlider().value();
  const bool slider = wantsSlider();
  // Rebuilt only when its kind changes, so that a drag keeps its slider.
  if (slider && (!m_slider || m_slider->type() != type)) {
    // Deleting a widget also takes it out of the column, so the new one can go in at index 2. On a
    // change of type it is the old slider that goes, and the label is already null.
    delete m_slider;
    delete m_label;
    m_label = nullptr;
    m_slider = new ScaleSlider(m_controller, type);
    m_column->insertWidget(2, m_slider, 0, Qt::AlignRight);
  } else if (!slider && !m_label) {
    delete m_slider;
    m_slider = nullptr;
    m_label = new SliderTip(true);
    m_column->insertWidget(2, m_label, 0, Qt::AlignHCenter);
  }
  const SceneDescriptor& d = m_controller.descriptor();
  if (m_slider) {
    // A quarter of the window's height.
    const int tall = std::max(window()->height() / 4, 2 * SliderTip::kSize);
    // The floor is 2 × 28 = 56 pixels: a window 800 high gives 200, one 200 high gives 56 rather
    // than 50.
    if (m_slider->height() != tall) m_slider->setFixedHeight(tall);
    m_slider->refresh();
  } else {
    m_label->setText(ScaleSliderFormatter().formatTip(displayedMagnification(d)));
  }
  m_rotation->setAngle(d.rotAngle);
  // Last, because a label made above still needs its tooltip, and the magnification may have
  // changed.
  applyTexts();
}
