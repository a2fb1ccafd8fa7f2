#include "features/scene/controllers/multi_interaction_detector.h"

#include "features/scene/controllers/interaction_controller_bloc.h"
#include "features/scene/controllers/keyboard_controller_bloc.h"

// Skeleton: the event translation follows.
MultiInteractionDetector::MultiInteractionDetector(InteractionControllerBloc& controller,
                                                   KeyboardControllerBloc& keyboard,
                                                   QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_keyboard(&keyboard) {
  setContextMenuPolicy(Qt::NoContextMenu);
}

MultiInteractionDetector::~MultiInteractionDetector() = default;

bool MultiInteractionDetector::event(QEvent* event) {
  return QWidget::event(event);
}
