#include "features/auth/auth_cubit.h"
#include "features/auth/auth_repository.h"
