#pragma once

#include "core/user/user_role.h"

#include <QList>
#include <QString>

// What the main view offers: viewing only, or viewing with the annotation tools.
enum class AppMode { view = 0, annotation = 1, study = 2 };

// The modes a role may use, in order; `study` is never among them.
QList<AppMode> availableModes(UserRole role);

// Translation keys of the mode's display name and description.
QString appModeNameKey(AppMode mode);
QString appModeDescriptionKey(AppMode mode);
