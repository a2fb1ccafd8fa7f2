/*
 * Lays out three mode buttons and a class selector in one row and ties them to the polygon tool
 * both ways. A press or a class choice only sends an event to the bloc; no button marks itself
 * selected here. The bloc answers with a new state, and refresh copies the mode and class from it
 * into the widgets. The highlight therefore follows the bloc even when something else changes its
 * state.
 */
#include "features/annotation/tools/polygon/polygon_panel.h"

#include "core/themes/colors.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/toolset_button.h"
#include "features/annotation/space/anno_space_views.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// The small mark in a mode button's lower right, in the colour of the button's icon.
class ModeMark : public QWidget {
 public:
  ModeMark(ToolsetButton& button, QString icon)
      : QWidget(&button), m_button(button), m_icon(std::move(icon)) {
    // The mark lies on top of the button, so it has to let the mouse through; otherwise presses on
    // that corner would not reach the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Computed once, from the button's size at this moment: on a 40 by 40 button the mark starts
    // at 40 - 10 - 5 = 25 in both directions.
    setGeometry(button.width() - kSize - 5, button.height() - kSize - 5, kSize, kSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const KestrovaTheme& theme = *KestrovaTheme::of(this);
    const bool active = m_button.isActive();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icons::paint(painter, QRectF(rect()), m_icon, kSize,
                 theme.colors.buttonIconColor(active, m_button.isHovered() && active,
                                              m_button.isSelected()));
  }

 private:
  static constexpr int kSize = 10;
  ToolsetButton& m_button;
  QString m_icon;
};

ToolsetButton* modeButton(const QString& mark) {
  auto* button = new ToolsetButton(QStringLiteral("polyline"));
  // Must come before the mark is created, because the mark takes its place from the button's width
  // and height and does not follow a later resize.
  button->setFixedSize(button->sizeHint());
  // Not leaked: the button is the mark's parent and deletes it.
  new ModeMark(*button, mark);
  return button;
}

}  // namespace

PolygonPanel::PolygonPanel(PolygonToolBloc& polygon, AnnoSpacesCubit& spaces,
                           const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_polygon(&polygon),
      m_add(modeButton(QStringLiteral("add"))),
      m_delete(modeButton(QStringLiteral("delete"))),
      m_move(modeButton(QStringLiteral("open_with"))),
      m_classes(new AnnoClassCompactSelector(spaces, [this](const AnnoClass& chosen) {
        if (m_polygon) m_polygon->add<PolygonToolConfigChanged>(chosen);
      })) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  onLanguageChanged(this, localization, [this, &localization] {
    m_add->setToolTipText(localization.tr(QStringLiteral("polygons.add")));
    m_delete->setToolTipText(localization.tr(QStringLiteral("polygons.delete")));
    m_move->setToolTipText(localization.tr(QStringLiteral("polygons.move")));
  });
  // The element type is spelled out because the selector and the buttons are different pointer
  // types, from which no common list type could be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{m_add, m_delete, m_move, m_classes}) {
    w->setContentsMargins(4, 4, 4, 4);
    row->addWidget(w);
  }
  row->addStretch(1);
  connect(m_add, &ToolsetButton::pressed, this, [this] {
    if (m_polygon) m_polygon->add<PolygonAddModeEvent>();
  });
  connect(m_delete, &ToolsetButton::pressed, this, [this] {
    if (m_polygon) m_polygon->add<PolygonDeleteModeEvent>();
  });
  connect(m_move, &ToolsetButton::pressed, this, [this] {
    if (m_polygon) m_polygon->add<PolygonMoveModeEvent>();
  });
  connect(&polygon, &StateHolder::stateChanged, this, &PolygonPanel::refresh);
  // The signal reports only later changes, so the state the bloc already has is shown by hand.
  refresh();
}

void PolygonPanel::refresh() {
  // The bloc can be destroyed before the panel; the QPointer is then null and the widgets keep
  // their last look.
  if (!m_polygon) return;
  const PolygonToolState& s = m_polygon->state();
  m_add->setSelected(s.mode == PolygonMode::add);
  m_delete->setSelected(s.mode == PolygonMode::remove);
  m_move->setSelected(s.mode == PolygonMode::move);
  m_classes->setSelectedClass(s.selectedClass);
}
