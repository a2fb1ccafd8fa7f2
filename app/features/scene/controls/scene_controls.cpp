/*
 * Keeps two floating boxes at the bottom right of the drawing area. place() stores the area and
 * hands each panel its room; it and every descriptor change then run follow(), which refreshes the
 * panels and places their boxes. A change of the controls' state goes straight to placeBoxes(),
 * which shows or hides the rotation box.
 */
#include "features/scene/controls/scene_controls.h"

#include "core/widgets/floating_panel.h"
#include "features/scene/controls/rotation_panel.h"
#include "features/scene/controls/scale_panel.h"
#include "features/scene/state/controls_cubit.h"
#include "features/scene/state/scene_controller.h"

SceneControls::SceneControls(SceneController& controller, ControlsCubit& controls,
                             GlobalSettings& settings, const Localization& localization,
                             QWidget* host)
    : QObject(host),
      m_controller(controller),
      m_controls(controls),
      m_scale(new ScalePanel(controller, controls, settings, localization)),
      m_rotation(new RotationPanel(controller, localization)),
      m_scaleBox(new FloatingPanel(m_scale, host)),
      m_rotationBox(new FloatingPanel(m_rotation, host)) {
  connect(&controller, &SceneController::descriptorChanged, this, &SceneControls::follow);
  connect(&controls, &StateHolder::stateChanged, this, &SceneControls::placeBoxes);
  m_scaleBox->show();
}

void SceneControls::place(const QRect& area) {
  m_area = area;
  m_scale->setAvailableHeight(area.height());
  // Leaves 78 pixels on the right and 8 on the left: an area 500 wide gives the panel 414.
  m_rotation->setAvailableWidth(area.width() - kRotationRight - kInset);
  follow();
}

void SceneControls::follow() {
  // Contents first: a swapped slider or a longer text changes the size that placeBoxes() measures.
  m_scale->refresh();
  m_rotation->refresh();
  placeBoxes();
}

void SceneControls::placeBoxes() {
  const QRect a = m_area;
  m_scaleBox->adjustSize();
  const QSize s = m_scaleBox->size();
  // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 499 a box 40 wide
  // starts at 452 and ends 8 pixels short of the edge.
  m_scaleBox->move(a.right() + 1 - kInset - s.width(), a.bottom() + 1 - kInset - s.height());
  m_scaleBox->raise();

  const bool shown = m_controls.state().rotationPanelShown;
  m_rotationBox->setVisible(shown);
  if (shown) {
    m_rotationBox->adjustSize();
    const QSize r = m_rotationBox->size();
    m_rotationBox->move(a.right() + 1 - kRotationRight - r.width(),
                        a.bottom() + 1 - kInset - r.height());
    m_rotationBox->raise();
  }
}
