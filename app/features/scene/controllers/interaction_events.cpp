/*
 * Translates a bit mask of pressed buttons into one button; combined bits, such as 3, give
 * unsupported.
 */
#include "features/scene/controllers/interaction_events.h"

MouseButton mouseButtonFromMask(int mask) {
  switch (mask) {
    case 0:
      return MouseButton::none;
    case 1:
      return MouseButton::primary;
    case 2:
      return MouseButton::secondary;
    case 4:
      return MouseButton::ternary;
    default:
      return MouseButton::unsupported;
  }
}
