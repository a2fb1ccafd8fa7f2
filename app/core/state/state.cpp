/*
 * Writes a failure that escaped an event handler as a warning in its own logging category.
 */
#include "core/state/bloc.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStateHolders, "kestrova.state")

void logUnhandledHandlerFailure(const char* what) {
  // Null comes from the catch-all branch of Bloc::drain, which has no message.
  if (what) {
    qCWarning(lcStateHolders) << "unhandled failure in an event handler:" << what;
  } else {
    qCWarning(lcStateHolders) << "unhandled failure in an event handler";
  }
}
