#pragma once

#include <QPointer>
#include <QWidget>

class SceneBloc;

// Wraps a scene's content so that touching it makes the scene the active one: the start of a tap
// and the completed tap both tell the scene. UI thread.
class ActivatedScene : public QWidget {
  Q_OBJECT

 public:
  ActivatedScene(SceneBloc& scene, QWidget* content, QWidget* parent = nullptr);
  QWidget* content() const { return m_content; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<SceneBloc> m_scene;
  QWidget* m_content;
};
