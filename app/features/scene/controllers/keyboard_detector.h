#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class KeyboardControllerBloc;

// Watches the key events of the window that holds `scope` (the main view): while no text field
// has the focus, every press, auto-repeat and release goes to the keyboard controller, and
// Control "=" / Control "-" zoom the active scene. UI thread.
class KeyboardDetector : public QObject {
  Q_OBJECT

 public:
  KeyboardDetector(QWidget& scope, KeyboardControllerBloc& keyboard, QObject* parent = nullptr);
  ~KeyboardDetector() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> m_scope;
  QPointer<KeyboardControllerBloc> m_keyboard;
};
