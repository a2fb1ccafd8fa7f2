#pragma once

#include "core/river_bloc/river_event.h"

// The family of connection events on the bus. They carry no data.
struct ConnectionEvent : RiverEvent {};
// The connection is back (published by the connection watch only).
struct ConnectionOn : ConnectionEvent {};
// The connection was lost (published by the watch, or reported by a holder whose call failed).
struct ConnectionOff : ConnectionEvent {};
