#include "features/scene/controllers/keyboard_detector.h"

#include "features/scene/controllers/keyboard_controller_bloc.h"

// Skeleton: the key routing follows.
KeyboardDetector::KeyboardDetector(QWidget& scope, KeyboardControllerBloc& keyboard,
                                   QObject* parent)
    : QObject(parent), m_scope(&scope), m_keyboard(&keyboard) {}

KeyboardDetector::~KeyboardDetector() = default;

bool KeyboardDetector::eventFilter(QObject* watched, QEvent* event) {
  return QObject::eventFilter(watched, event);
}
