#pragma once

#include "features/scene/base/tile_geometry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class RiverStreams;
class SceneBloc;

// The live view of one scene: position, scale and rotation, kept between the fit scale and 1 and
// over the content. Every operation ends in the update step: an unchanged descriptor calls the
// optional no-change callback; a changed one becomes current (descriptorChanged), is published as
// SceneModifiedEvent on the bus and added to the scene's holder. Without a view size nothing
// changes. UI thread.
class SceneController : public QObject {
  Q_OBJECT

 public:
  using NoChange = std::function<void()>;

  // `scene` may be null (a controller that reports to no holder, as in tests of the arithmetic).
  SceneController(SceneDescriptor initial, SceneBloc* scene, RiverStreams& bus,
                  QObject* parent = nullptr);

  const SceneDescriptor& descriptor() const { return m_descriptor; }
  // The holder the controller reports to (null for a free-standing controller).
  SceneBloc* scene() const;
  // (height, width) of the drawing area, or none before the first layout.
  std::optional<DCoord> viewSize() const { return m_viewSize; }
  // The scale at which the rotated image just fits the view; 0 without a view size.
  double minScale() const;

  void setPos(DCoord pos, NoChange noChange = {});
  void setScale(double scale, NoChange noChange = {});
  // scale × (1 + 0.1 × speed × sign(direction)); sign(0) is 0.
  void rescale(double direction, double speed = 1, NoChange noChange = {});
  // (dX, dY): a displacement along the screen's axes in image heights; `adaptiveSpeed` slows it
  // down as the scale approaches 1.
  void move(double dX = 0, double dY = 0, std::optional<double> adaptiveSpeed = {},
            NoChange noChange = {});
  void rotate(double degrees);
  void setRotation(double degrees);
  void resetRotation();
  void resetScale();
  void updateViewSize(DCoord size);
  // The update step on `d`: clamps the scale into [fit, 1] and the position over the content.
  void update(const SceneDescriptor& d, NoChange noChange = {});

 Q_SIGNALS:
  void descriptorChanged(const SceneDescriptor& descriptor);

 private:
  SceneDescriptor m_descriptor;
  QPointer<SceneBloc> m_scene;
  RiverStreams& m_bus;
  std::optional<DCoord> m_viewSize;
};
