#pragma once

#include "features/multi_scene/split_type.h"
#include "features/scene/views/scene_view_services.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class SingleSceneView;

// The scenes side by side in the current layout, each part sharing the space equally; with more
// than one scene the whole is framed by 4 px of the surface colour. Its size is offered to the
// multi-scene holder once it has held for a moment, so that a passing size (minimising, a tiling
// window manager's transient sizes) never closes scenes. A scene's view is made once per index
// and kept, so a layout change moves scenes without rebuilding them. UI thread.
class MultiSceneView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrame = 4;
  static constexpr int kSizeSettleMs = 150;

  explicit MultiSceneView(const SceneViewServices& services, QWidget* parent = nullptr);
  ~MultiSceneView() override;

  // The view of scene `index`, or null when it has not been shown yet.
  SingleSceneView* sceneView(int index) const;

  // Where each scene of `type` goes in a `area`, by scene index.
  static QList<QRectF> arrangement(SplitType type, const QRectF& area);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange();
  void offerSize();

  SceneViewServices m_services;
  QList<SingleSceneView*> m_views;
  QTimer m_sizeSettle;
  bool m_sizeOffered = false;
  SplitType m_arranged = SplitType::single;
  QColor m_surface;
};
