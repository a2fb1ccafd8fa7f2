#include "features/scene/base/tile_processor.h"
