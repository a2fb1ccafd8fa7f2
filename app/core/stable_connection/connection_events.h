#pragma once

#include "core/river_bloc/river_event.h"

// The family of connection events on the bus.
struct ConnectionEvent : RiverEvent {};
// The server became reachable again.
struct ConnectionOn : ConnectionEvent {};
// The server stopped answering.
struct ConnectionOff : ConnectionEvent {};
