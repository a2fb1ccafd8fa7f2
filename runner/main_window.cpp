/*
 * Builds the main window with its engine and registers the plug-ins, then the engine services.
 */
#include "main_window.h"

#include "generated_plugin_registrant.h"

#include <engine/engine.h>

MainWindow::MainWindow() : m_engine(new engine::Engine(this, this)) {
  setWindowTitle(QStringLiteral("Kestrova"));
  resize(1280, 800);
  const QRect frame = geometry();
  RegisterGeneratedPlugins(*m_engine);
  RegisterEngineServices(*m_engine);
  // Puts back the geometry in case registration moved or resized the window.
  setGeometry(frame);
}

MainWindow::~MainWindow() = default;
