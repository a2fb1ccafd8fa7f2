#pragma once

#include "features/scene/state/scene_state.h"
#include "features/scene/views/loaded_scene_view.h"
#include "features/scene/views/scene_view_services.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class LoadedSceneView;
class SceneBloc;
class TitlePanel;

// One scene of the layout: the loaded image (kept while the scene shows the same image, so its
// controller and decoded tiles live across state changes that do not change the image), or the
// "no image" text under the product's mark for the top-right scene; with more than one scene, a
// 2-px frame that marks the active scene. A change of active scene repaints only the frame.
// UI thread.
class SingleSceneView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBorder = 2;

  SingleSceneView(int sceneIndex, const SceneViewServices& services, QWidget* parent = nullptr);
  ~SingleSceneView() override;

  int sceneIndex() const { return m_index; }
  // The top-right scene of the layout shows the product's mark while empty.
  void setShowWatermark(bool show);
  bool showWatermark() const { return m_showWatermark; }

  // The image view, or null while the scene is empty.
  LoadedSceneView* loaded() const { return m_loaded; }
  // The content under the frame (the image view or the empty view).
  QWidget* content() const { return m_content; }
  // Whether the frame marks this scene as the active one.
  bool highlighted() const;
  // The title over the content.
  TitlePanel* title() const { return m_title; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onSceneState();
  void onLayoutState();
  void rebuild();
  void buildEmpty(bool unknownError);
  QRect contentRect() const;
  bool framed() const;

  int m_index;
  SceneViewServices m_services;
  SceneBloc& m_scene;
  SceneState m_shown;
  bool m_showWatermark = false;
  bool m_highlighted = false;
  QWidget* m_content = nullptr;
  QPointer<LoadedSceneView> m_loaded;
  TitlePanel* m_title = nullptr;
  QColor m_active;
  QColor m_inactive;
  QColor m_surface;
};
