#include "core/state/bloc.h"

Q_LOGGING_CATEGORY(lcStateHolders, "kestrova.state")
