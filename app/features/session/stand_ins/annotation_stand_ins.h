#pragma once

// Stand-ins for the annotation services that later work builds (the polygon and points tools);
// the real store, spaces, toolset and brush come from their modules. Each keeps the name, the
// constructor arguments and the links of the real service, and — where the real one listens to the
// bus — a bus subscription that closing ends. A real service replaces its stand-in here by name.

#include "core/river_bloc/river_bloc.h"
#include "core/state/cubit.h"
#include "features/annotation/base/tool_type.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"

#include <QList>
#include <QObject>

#include <memory>

class DataRepository;
class MultiSceneCubit;
class RiverStreams;

// What a stand-in tool shows: whether it is open, and the shortcuts it was sent.
struct AnnotationStandInState {
  bool toolSelected = false;
  int addShortcuts = 0;
  int deleteShortcuts = 0;
};

// The polygon and registration-points tools until they are built: they open and close as the
// toolset tells them and live on the bus as the real tools do, but draw nothing.
class PointToolBloc : public ToolRiverBloc<AnnotationStandInState> {
  Q_OBJECT
 public:
  explicit PointToolBloc(RiverStreams& river, QObject* parent = nullptr);
  void setMultiSceneCubit(MultiSceneCubit* msCubit) { m_msCubit = msCubit; }
  MultiSceneCubit* multiSceneCubit() const { return m_msCubit; }

 private:
  MultiSceneCubit* m_msCubit = nullptr;
};
