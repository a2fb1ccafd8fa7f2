#include "features/session/stand_ins/session_stand_ins.h"

#include "features/data_selector/data_selector_bloc.h"

