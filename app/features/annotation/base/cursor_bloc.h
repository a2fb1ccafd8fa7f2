#pragma once

#include "core/state/bloc.h"

#include <QPointF>

#include <limits>

// Where the pointer is over one scene (a screen offset inside the scene area); both coordinates
// infinite: outside the scene.
struct CursorState {
  static constexpr double kOutside = std::numeric_limits<double>::infinity();
  QPointF position{kOutside, kOutside};
  bool isOutside() const { return position.x() == kOutside || position.y() == kOutside; }
  bool operator==(const CursorState&) const = default;
};

struct CursorEvent {
  explicit CursorEvent(QPointF position) : position(position) {}
  QPointF position;
};

// The pointer of one scene, followed by the cursor layer. UI thread.
class CursorBloc : public Bloc<CursorEvent, CursorState> {
  Q_OBJECT
 public:
  explicit CursorBloc(QObject* parent = nullptr);
};
