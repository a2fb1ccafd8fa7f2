/*
 * Maps each tool to its fixed name; a value that matches no enumerator gives an empty string.
 */
#include "features/annotation/base/tool_type.h"

QString toolName(ToolType type) {
  switch (type) {
    case ToolType::panScene:
      return QStringLiteral("Pan");
    case ToolType::brush:
      return QStringLiteral("Brush");
    case ToolType::polygon:
      return QStringLiteral("Polyline");
    case ToolType::points:
      return QStringLiteral("RegPoints");
  }
  return {};
}
