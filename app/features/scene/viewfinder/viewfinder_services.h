#pragma once

// What the overview map needs besides its holder and the scene's controller. Any may be null: no
// repository, no picture (the placeholder stays); no data selector, the map is not held to its
// image list; no cursor plug-in, the pointer keeps its shape.
class DataRepository;
class DataSelectorBloc;
namespace platform {
class MouseCursor;
}

struct ViewfinderServices {
  DataRepository* dataRepo = nullptr;
  DataSelectorBloc* selector = nullptr;
  platform::MouseCursor* cursor = nullptr;
};
