/*
 * Lays the wrapped screen inside the monitor without margins, so that the monitor can stand in its
 * place without shifting the content.
 */
#include "core/stable_connection/connection_controller.h"
#include "core/stable_connection/connection_monitor.h"

#include <QVBoxLayout>

ConnectionController::ConnectionController(ServiceConnectionConfig check, RiverStreams& river,
                                           QObject* parent)
    : QObject(parent), m_service(std::move(check)), m_river(river) {}

ConnectionMonitor::ConnectionMonitor(QWidget* child, RiverStreams& river, QWidget* parent)
    : QWidget(parent), m_child(child), m_river(river) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // This makes the child a Qt child of the monitor, which then deletes it.
  layout->addWidget(child);
}
