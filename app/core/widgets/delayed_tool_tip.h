#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

// Shows a widget's tooltip after the pointer has rested on it for its own delay (the application's
// single tooltip delay does not suit every element), and hides it when the pointer leaves or
// presses. Owned by the widget.
class DelayedToolTip : public QObject {
  Q_OBJECT

 public:
  DelayedToolTip(QWidget* widget, int delayMs);

  void setText(const QString& text) { m_text = text; }
  const QString& text() const { return m_text; }
  int delay() const { return m_timer.interval(); }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show();

  QPointer<QWidget> m_widget;
  QString m_text;
  QTimer m_timer;
};
