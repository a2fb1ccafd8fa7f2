#pragma once

#include <QWidget>

class RiverStreams;

// Wraps a screen; greys it out under the no-connection bar while the server is unreachable.
// For now it shows the screen as it is; the bar arrives with the connection watch.
class ConnectionMonitor : public QWidget {
  Q_OBJECT

 public:
  ConnectionMonitor(QWidget* child, RiverStreams& river, QWidget* parent = nullptr);

  QWidget* child() const { return m_child; }

 private:
  QWidget* m_child;
  RiverStreams& m_river;
};
