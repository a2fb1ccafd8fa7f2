#pragma once

#include "core/data_repo/growable_list.h"
#include "core/river_bloc/river_bloc.h"
#include "features/multi_scene/multi_scene_state.h"
#include "features/scene/state/scene_state.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <optional>

class AnnoSpacesCubit;
class ControlsCubit;
class CursorBloc;
class DataSelectorBloc;
class GlobalSettings;
class InteractionControllerBloc;
class KeyboardControllerBloc;
class SceneBloc;
class ToolsetBloc;
class ViewfinderBloc;

// The scenes of the session: the layout, the layouts that fit the window, where the viewfinder
// fits, whether scene boundaries are shown and which scene is active; and, for every scene index,
// that scene's holders, made on first use and kept for the session so that a scene's remembered
// views survive layout changes. UI thread.
class MultiSceneCubit : public RiverCubit<MultiSceneState> {
  Q_OBJECT

 public:
  // Minimum scene sizes for a layout to be offered (compact: a small screen).
  static constexpr double kMinHeight = 300, kMinWidth = 275;
  static constexpr double kMinCompact = 220;
  // A scene larger than this on both axes has room for the viewfinder.
  static constexpr double kViewfinderMin = 400;
  // The most scenes any layout shows.
  static constexpr int kMaxScenes = 8;

  MultiSceneCubit(AnnoSpacesCubit& annoSpaces, KeyboardControllerBloc& keyboardCtrl,
                  RiverStreams& river, GlobalSettings& settings, ToolsetBloc& toolset,
                  QObject* parent = nullptr);
  ~MultiSceneCubit() override;

  // Single layout, scene 0 active, boundaries shown.
  void initialize();
  bool isInitialized() const { return std::holds_alternative<MultiSceneLoaded>(state()); }
  void setDataSelector(DataSelectorBloc* selector) { m_dataSelector = selector; }
  DataSelectorBloc* dataSelector() const { return m_dataSelector; }

  // The loaded state, or null before initialize.
  const MultiSceneLoaded* loaded() const { return std::get_if<MultiSceneLoaded>(&state()); }
  // Whether the current layout has room for the viewfinder; none while that is not known yet.
  std::optional<bool> viewfinderAvailable() const;

  // 0 before initialize.
  int numberOfScenes() const;
  // 0 … count − 1 (just 0 before initialize).
  QList<int> sceneIds() const;
  // For each scene of the layout, the image it shows or none.
  QList<std::optional<int64_t>> imgIds() const;
  // The data selector's selected dataset, or none.
  std::optional<int> dsId() const;
  int activeSceneId() const;
  SceneBloc& activeSceneBloc();

  // Makes scene `index` the active one (ignored for the active one, before initialize and out of
  // the layout).
  void activateScene(int index);
  void activeSceneBoundaryOn();
  void activeSceneBoundaryOff();
  // Closes every scene that shows an image, without keeping the selection.
  void closeAllScenes();
  // Closes the scenes of `datasetId` whose image is not in `imageIds`.
  void closeAllIrrelevantScenes(int datasetId, const QList<int>& imageIds);
  // Scene `index` shows nothing (its image is gone); the data selector keeps its selection.
  void enterEmptyScene(int index);
  // Offers the layouts that fit (height, width) and falls back when the current one does not.
  void updateMultiSceneSize(bool compact, double height, double width);

  // The holders of scene `index`, 0 ≤ index < kMaxScenes (made on first use).
  SceneBloc& sceneBloc(int index);
  InteractionControllerBloc& interactionController(int index);
  ControlsCubit& controls(int index);
  CursorBloc& cursor(int index);
  ViewfinderBloc& viewfinder(int index);
  // How many scene indices have holders.
  int createdScenes();

  // For each scene of the layout, the image it shows; follows the scenes a turn after they enter.
  const QList<std::optional<int64_t>>& sceneImages() const { return m_sceneImages; }

  void close() override;

 Q_SIGNALS:
  void sceneImagesChanged();

 private:
  void onSplitTypeChanged(SplitType type);
  void onSceneClosed(int index, bool saveSelection);
  // Takes the scenes' images once the scene holders have handled what entered them.
  void refreshSceneImagesLater(int sceneIndex, int turnsLeft);
  // The state of scene `index` when its holder exists, else null (never makes one).
  const SceneState* sceneStateIfMade(int index) const;

  AnnoSpacesCubit& m_annoSpaces;
  KeyboardControllerBloc& m_keyboardCtrl;
  RiverStreams& m_bus;
  GlobalSettings& m_settings;
  ToolsetBloc& m_toolset;
  DataSelectorBloc* m_dataSelector = nullptr;
  int m_previousActive = 0;
  QList<std::optional<int64_t>> m_sceneImages;
  // Mutable: the scene holders are made on demand, also when only read.
  mutable GrowableList<std::unique_ptr<SceneBloc>> m_sceneBlocs;
  GrowableList<std::unique_ptr<InteractionControllerBloc>> m_interactionControllers;
  GrowableList<std::unique_ptr<ControlsCubit>> m_controls;
  GrowableList<std::unique_ptr<CursorBloc>> m_cursors;
  GrowableList<std::unique_ptr<ViewfinderBloc>> m_viewfinders;
};
