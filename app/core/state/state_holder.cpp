/*
 * Makes closing a holder a one-time step.
 */
#include "core/state/state_holder.h"

void StateHolder::close() {
  if (m_closed) return;
  // Set before the signal, so a slot that calls close() again returns early.
  m_closed = true;
  Q_EMIT closed();
}
