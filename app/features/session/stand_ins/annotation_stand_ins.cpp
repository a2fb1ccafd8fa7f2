#include "features/session/stand_ins/annotation_stand_ins.h"
