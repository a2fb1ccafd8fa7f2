/*
 * Shows the scene's angle among five rotation buttons and rearranges them to suit the width it is
 * given. The buttons only call the controller; the angle comes back through refresh(), which reads
 * it from the scene's descriptor. A slider and a plain label both exist throughout, and the
 * current arrangement decides which is shown. setAvailableWidth() picks the arrangement, and
 * arrange() moves the same widgets into a new container.
 */
#include "features/scene/controls/rotation_panel.h"

#include "core/widgets/toolset_button.h"
#include "features/scene/controls/kestrova_slider.h"
#include "features/scene/controls/slider_tip.h"
#include "features/scene/state/scene_controller.h"
#include "translations/text_binding.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kAround = 2;  // around every button

// The button has no parent until arrange() places it in a layout. Its callback holds the
// localization by reference, so that must outlive the button.
ToolsetButton* button(const QString& icon, const Localization& localization, const QString& key) {
  auto* b = new ToolsetButton(icon);
  onLanguageChanged(b, localization,
                    [b, &localization, key] { b->setToolTipText(localization.tr(key)); });
  return b;
}

// A margin of 2 and a spacing of 4 give each button 2 pixels on every side, as neighbours share
// the gap. The concrete layout type is returned so that calls can be chained.
template <typename Layout>
Layout* spaced(Layout* layout) {
  layout->setContentsMargins(kAround, kAround, kAround, kAround);
  layout->setSpacing(2 * kAround);
  return layout;
}

}  // namespace

// Each bound belongs to the narrower choice: 550 gives sliderColumn and 551 gives wideRow. The
// slider is 300 pixels wide, so it appears only above 320.
RotationPanel::Arrangement RotationPanel::arrangementFor(int availableWidth) {
  if (availableWidth > 550) return Arrangement::wideRow;
  if (availableWidth > 320) return Arrangement::sliderColumn;
  if (availableWidth > 280) return Arrangement::compactRow;
  if (availableWidth > 180) return Arrangement::twoRows;
  return Arrangement::column;
}

RotationPanel::RotationPanel(SceneController& controller, const Localization& localization,
                             QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      // Positive angles turn the image clockwise on screen; each tooltip is the catalogue text
      // that says so, whatever its key.
      m_minus5(button(QStringLiteral("remove"), localization, QStringLiteral("rotation.+5"))),
      m_plus5(button(QStringLiteral("add"), localization, QStringLiteral("rotation.-5"))),
      m_minus90(
          button(QStringLiteral("rotate_left"), localization, QStringLiteral("rotation.+90"))),
      m_plus90(
          button(QStringLiteral("rotate_right"), localization, QStringLiteral("rotation.-90"))),
      m_reset(button(QStringLiteral("close"), localization, QStringLiteral("rotation.reset"))),
      m_slider(new RotationSlider(controller, this)),
      m_label(new SliderTip(false, this)) {
  connect(m_minus5, &ToolsetButton::pressed, this, [this] { m_controller.rotate(-5); });
  connect(m_plus5, &ToolsetButton::pressed, this, [this] { m_controller.rotate(5); });
  connect(m_minus90, &ToolsetButton::pressed, this, [this] { m_controller.rotate(-90); });
  connect(m_plus90, &ToolsetButton::pressed, this, [this] { m_controller.rotate(90); });
  connect(m_reset, &ToolsetButton::pressed, this, [this] { m_controller.resetRotation(); });
  // The outer layout must exist before arrange(), which adds the container to it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  arrange();
  refresh();
}

bool RotationPanel::showsSlider() const {
  return m_arrangement == Arrangement::wideRow || m_arrangement == Arrangement::sliderColumn;
}

void RotationPanel::setAvailableWidth(int width) {
  const Arrangement next = arrangementFor(width);
  // Going from 400 to 500 stays in sliderColumn and rebuilds nothing.
  if (next == m_arrangement) return;
  m_arrangement = next;
  arrange();
}

void RotationPanel::arrange() {
  // The controls move into a fresh container; the old one goes with its layouts.
  QWidget* old = m_content;
  m_content = new QWidget;
  const bool slider = showsSlider();
  QWidget* angle = slider ? static_cast<QWidget*>(m_slider) : static_cast<QWidget*>(m_label);
  QWidget* unused = slider ? static_cast<QWidget*>(m_label) : static_cast<QWidget*>(m_slider);
  // The control not in use goes back to the panel; left in the old container, it would be deleted
  // with it.
  unused->setParent(this);
  unused->hide();

  // The row has no owner yet: setLayout() or addLayout() below takes it and gives its widgets
  // their new parent.
  auto row = [](std::initializer_list<QWidget*> widgets) {
    auto* layout = spaced(new QHBoxLayout);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignCenter);
    return layout;
  };
  switch (m_arrangement) {
    case Arrangement::wideRow: {
      auto* layout = row({m_minus5, angle, m_plus5, m_minus90, m_reset, m_plus90});
      m_content->setLayout(layout);
      break;
    }
    case Arrangement::sliderColumn: {
      auto* column = spaced(new QVBoxLayout(m_content));
      column->addWidget(angle, 0, Qt::AlignHCenter);
      auto* buttons = spaced(new QHBoxLayout);
      // Evenly spaced under the 300-pixel slider.
      for (QWidget* w : {m_minus90, m_minus5, m_reset, m_plus5, m_plus90}) {
        buttons->addStretch(1);
        buttons->addWidget(w);
      }
      buttons->addStretch(1);
      column->addLayout(buttons);
      // The container is fixed at 304 pixels, the slider plus its margins, so the stretches spread
      // the buttons over the slider's width and no further.
      m_content->setFixedWidth(RotationSlider::kSize.width() + 2 * kAround);
      break;
    }
    case Arrangement::compactRow:
      m_content->setLayout(row({m_minus90, m_minus5, angle, m_plus5, m_plus90, m_reset}));
      break;
    case Arrangement::twoRows: {
      auto* column = spaced(new QVBoxLayout(m_content));
      // Each row already brings its own margin, which would otherwise be doubled at the edges.
      column->setContentsMargins(0, 0, 0, 0);
      column->addLayout(row({m_minus5, angle, m_plus5}));
      column->addLayout(row({m_minus90, m_reset, m_plus90}));
      break;
    }
    case Arrangement::column: {
      auto* column = spaced(new QVBoxLayout(m_content));
      for (QWidget* w : QList<QWidget*>{m_minus5, angle, m_plus5, m_minus90, m_reset, m_plus90})
        column->addWidget(w, 0, Qt::AlignHCenter);
      break;
    }
  }
  // A change of parent hides a widget, and the angle control may have been hidden explicitly by an
  // earlier arrangement, which a layout does not undo.
  for (QWidget* w : QList<QWidget*>{m_minus5, m_plus5, m_minus90, m_plus90, m_reset, angle})
    w->show();
  layout()->addWidget(m_content);
  m_content->show();
  // Only now have all the controls left the old container; deleting it sooner would destroy them.
  delete old;
  adjustSize();
}

// Slider and label are both updated, including the hidden one, so a change of arrangement needs no
// refresh. The label cannot be dragged, so it carries the longer text as an ordinary tooltip.
void RotationPanel::refresh() {
  const double angle = m_controller.descriptor().rotAngle;
  m_slider->refresh();
  const RotationSliderFormatter formatter;
  m_label->setText(formatter.formatTip(angle));
  m_label->setToolTip(formatter.formatTooltip(angle));
}
