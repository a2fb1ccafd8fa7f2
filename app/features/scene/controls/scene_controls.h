#pragma once

#include <QObject>
#include <QRect>

class ControlsCubit;
class FloatingPanel;
class GlobalSettings;
class Localization;
class QWidget;
class RotationPanel;
class ScalePanel;
class SceneController;

// The floating scale and rotation panels of one loaded scene, children of the scene's view: the
// scale panel 8 pixels in from the bottom-right corner of the drawing area, the rotation panel
// (while the scene's rotation-panel flag is set) 78 pixels from the right edge and 8 from the
// bottom. Both follow every change of the scene's descriptor. UI thread.
class SceneControls : public QObject {
  Q_OBJECT

 public:
  static constexpr int kInset = 8;
  static constexpr int kRotationRight = 78;

  SceneControls(SceneController& controller, ControlsCubit& controls, GlobalSettings& settings,
                const Localization& localization, QWidget* host);

  // Fits and places both panels in `area` (the host's drawing area) and puts them on top.
  void place(const QRect& area);

  ScalePanel& scalePanel() const { return *m_scale; }
  RotationPanel& rotationPanel() const { return *m_rotation; }
  FloatingPanel& scaleBox() const { return *m_scaleBox; }
  FloatingPanel& rotationBox() const { return *m_rotationBox; }

 private:
  void follow();
  void placeBoxes();

  SceneController& m_controller;
  ControlsCubit& m_controls;
  ScalePanel* m_scale;
  RotationPanel* m_rotation;
  FloatingPanel* m_scaleBox;
  FloatingPanel* m_rotationBox;
  QRect m_area;
};
