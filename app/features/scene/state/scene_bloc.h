#pragma once

#include "core/stable_connection/auto_reconnecting_bloc.h"
#include "features/scene/base/scene_events.h"
#include "features/scene/state/scene_controller.h"
#include "features/scene/state/scene_state.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class PresentationBloc;

// The state of one scene index: which image it shows and the last view of every image it has
// shown (never forgotten, so reopening an image in the same scene restores its view). Follows
// SceneEnteredEvent on the bus for its own index only; events of other indices are dropped before
// they could be held back while the connection is lost. UI thread.
class SceneBloc : public AutoReconnectingBloc<SceneEvent, SceneState> {
  Q_OBJECT

 public:
  // `activate(index)` makes this scene the active one of the layout; `presentation` is made with
  // this holder and closed with it.
  SceneBloc(int sceneIndex, std::function<void(int)> activate, RiverStreams& river,
            std::unique_ptr<PresentationBloc> presentation, QObject* parent = nullptr);
  ~SceneBloc() override;

  int sceneIndex() const { return m_sceneIndex; }
  PresentationBloc& presentation() const { return *m_presentation; }

  // The controller of the current draw of the scene view, or null before the first image.
  SceneController* controller() const { return m_controller; }
  void setController(SceneController* controller) { m_controller = controller; }
  // The controller's scale and the largest scale, or none without a controller.
  std::optional<double> scale() const;
  std::optional<double> maxScale() const;

  // The last view of `imgId` in this scene, or none.
  std::optional<SceneDescriptor> getLoadedScene(int64_t imgId) const;
  // Remembers a view at once (the controller calls it beside adding SceneModifiedEvent, so that a
  // view is never lost to an event held back while the connection is down).
  void rememberScene(const SceneDescriptor& descriptor);

  void add(EventPtr event) override;
  using AutoReconnectingBloc::add;
  void close() override;

 private:
  int m_sceneIndex;
  std::function<void(int)> m_activate;
  std::unique_ptr<PresentationBloc> m_presentation;
  QPointer<SceneController> m_controller;
  QHash<int64_t, SceneDescriptor> m_loadedScenes;
};
