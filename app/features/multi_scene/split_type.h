#pragma once

#include "core/river_bloc/river_event.h"
#include "features/scene/base/scene_events.h"

#include <QList>
#include <QString>

// The layouts of the scenes, in the order the layout selector shows them.
enum class SplitType {
  single,
  twoInRow,
  twoInCol,
  threeInRow,
  twoInRowPlusOne,
  onePlusTwoInRow,
  twoInColPlusOne,
  onePlusTwoInCol,
  twoByTwo,
  twoByThree,
  twoByFour,
};

struct SplitInfo {
  int scenes;     // how many scenes the layout shows
  int rows;       // rows × columns: the capacity used for the size checks
  int columns;
  int topRight;   // the scene in the top-right corner (it carries the logo when empty)
  QString picture;  // the picture's name under assets/icons/layouts/
};

const SplitInfo& splitInfo(SplitType type);
// Every split type in table order.
const QList<SplitType>& allSplitTypes();

// The layout changes to `splitType` (from the layout selector or from fitting the window).
struct SplitTypeChangedEvent : MultiSceneEvent {
  explicit SplitTypeChangedEvent(SplitType splitType) : splitType(splitType) {}
  SplitType splitType;
};
