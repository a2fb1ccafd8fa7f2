#pragma once

// The annotation services in one include: the store, the spaces, the toolset and its tools. The
// scene holders and the session's wiring take them from here.

#include "core/river_bloc/river_bloc.h"
#include "core/state/cubit.h"
#include "features/annotation/base/tool_type.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "features/annotation/store/annotation_repository.h"
#include "features/annotation/tools/brush/brush_bloc.h"
#include "features/annotation/tools/polygon/polygon_tool_bloc.h"
#include "features/annotation/tools/registration/point_tool_bloc.h"
#include "features/annotation/toolset/toolset_bloc.h"
