#pragma once

#include <QString>

// The product's web site: the address the links open, and the name they show.
inline const QString kProductWebsiteUrl = QStringLiteral("https://kestrova.org");
inline const QString kProductWebsiteName = QStringLiteral("kestrova.org");
