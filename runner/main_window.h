#pragma once

#include <QMainWindow>

namespace engine {
class Engine;
}

// The main window: hosts the engine, registers the plug-ins and starts the App library in it.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

  engine::Engine& engine() const { return *m_engine; }

 private:
  engine::Engine* m_engine;
};
