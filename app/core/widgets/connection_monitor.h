#pragma once

#include "core/river_bloc/river_streams.h"

#include <QWidget>

class Localization;
class QGraphicsOpacityEffect;
class QLabel;

// Wraps a screen and follows the bus's connection events. After a ConnectionOff it shows the bar
// "connection.no_connection" above the screen, which turns inactive (70 % opacity on the surface
// colour, deaf to the pointer). After any other connection event the screen is shown as it is, and
// when the connection came back the open dialogs are closed, one per turn of the event loop.
// A monitor made after a ConnectionOff shows the screen normally until the next event.
// UI thread.
class ConnectionMonitor : public QWidget {
  Q_OBJECT

 public:
  ConnectionMonitor(QWidget* child, RiverStreams& river, const Localization& localization,
                    QWidget* parent = nullptr);

  QWidget* child() const { return m_child; }
  bool showsNoConnection() const { return m_disconnected; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void present(bool disconnected);
  void closeNextDialog();

  QWidget* m_child;
  QWidget* m_bar;
  QLabel* m_text;
  QWidget* m_body;
  QWidget* m_shield;
  QGraphicsOpacityEffect* m_fade;
  bool m_disconnected = false;
  RiverSubscription m_subscription;
};
