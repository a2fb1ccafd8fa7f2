#pragma once

#include "core/state/bloc.h"
#include "features/scene/viewfinder/viewfinder_state.h"

// The overview map of one scene index: its place and size in the scene area, kept across images
// for the life of the index. The map never leaves the area: after every change both axes of its
// centre are brought back between the margins (8 px at the top and left; at the bottom and right
// 11 px after a change of view or area, 9.5 px after the user moved or resized it). UI thread.
class ViewfinderBloc : public Bloc<ViewfinderEvent, ViewfinderState> {
  Q_OBJECT

 public:
  static constexpr double kMargin = 8;
  static constexpr double kFarMargin = 11;
  static constexpr double kFarDragMargin = 9.5;
  // The range of `sizeForScaling` a resize may reach.
  static constexpr double kMinSizeForScaling = 60;
  static constexpr double kMaxSizeForScaling = 225;

  explicit ViewfinderBloc(QObject* parent = nullptr);

  // The last view seen and the last area size, if any.
  const std::optional<SceneDescriptor>& lastDescriptor() const { return m_descriptor; }
  const std::optional<DCoord>& areaSize() const { return m_area; }

  // Whether a resize from `corner` by `movement` (dy, dx) may act: a corner whose adjacent sides
  // touch the limits passes only movements that shrink the map.
  bool resizeAllowed(Corner corner, DCoord movement) const;

  // `center` with both axes between the margins of `area` for a box of `box`; where the box does
  // not fit, the top and left margins win.
  static DCoord clampCenter(DCoord center, DCoord box, DCoord area, double farMargin);
  // The picture and box sizes of `d` on the map's scale `sizeForScaling`; none for an image
  // without a side or for sizes that are not finite.
  static std::optional<std::pair<DCoord, DCoord>> sizesFor(const SceneDescriptor& d,
                                                           double sizeForScaling);

 private:
  void onDescriptor(const DescriptorEnteredEvent& event);
  void onDrag(const ViewfinderDragEvent& event);
  void onResize(const ViewfinderResizeEvent& event);
  void onPointerDrag(const ViewfinderPointerDragEvent& event);
  void onTap(const ViewfinderTapEvent& event);

  std::optional<SceneDescriptor> m_descriptor;
  std::optional<DCoord> m_area;
};
