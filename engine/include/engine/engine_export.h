/*
 * Switches engine declarations between export, when KESTROVA_ENGINE_BUILD is defined, and import
 * otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(KESTROVA_ENGINE_BUILD)
#define KESTROVA_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define KESTROVA_ENGINE_EXPORT Q_DECL_IMPORT
#endif
