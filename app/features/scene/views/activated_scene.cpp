/*
 * Asks the scene to become active on a press and again on a release inside the widget, and keeps
 * the wrapped content at full size. Both mouse events are accepted, so they do not go on to the
 * parent.
 */
#include "features/scene/views/activated_scene.h"

#include "features/scene/state/scene_bloc.h"

#include <QMouseEvent>

ActivatedScene::ActivatedScene(SceneBloc& scene, QWidget* content, QWidget* parent)
    : QWidget(parent), m_scene(&scene), m_content(content) {
  m_content->setParent(this);
  m_content->show();
}

void ActivatedScene::mousePressEvent(QMouseEvent* event) {
  if (m_scene) m_scene->add<ActivateSceneEvent>();
  event->accept();
}

void ActivatedScene::mouseReleaseEvent(QMouseEvent* event) {
  if (m_scene && rect().contains(event->position().toPoint())) m_scene->add<ActivateSceneEvent>();
  event->accept();
}

void ActivatedScene::resizeEvent(QResizeEvent*) {
  m_content->setGeometry(rect());
}
