#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

class InteractionControllerBloc;
class KeyboardControllerBloc;

// Covers a scene's drawing area (transparent, taking every hit) and turns Qt's mouse, wheel,
// touch and native gesture events into interaction events for the scene's interaction controller.
// UI thread.
class MultiInteractionDetector : public QWidget {
  Q_OBJECT

 public:
  MultiInteractionDetector(InteractionControllerBloc& controller, KeyboardControllerBloc& keyboard,
                           QWidget* parent = nullptr);
  ~MultiInteractionDetector() override;

 protected:
  bool event(QEvent* event) override;

 private:
  QPointer<InteractionControllerBloc> m_controller;
  QPointer<KeyboardControllerBloc> m_keyboard;
};
