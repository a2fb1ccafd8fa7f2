// The async helpers are templates; this unit gives the module an object file.
#include "core/async/poster.h"
#include "core/async/with_timeout.h"
