#pragma once

#include "features/auth/model/form_submission_status.h"

#include <exception>

// Whether a failure means the server could not be reached: a wait limit passed, the channel could
// not be set up, or gRPC found no server to talk to (UNAVAILABLE). The forms show these as the
// connection-failed bar, never as a refusal.
bool isConnectionFailure(const std::exception_ptr& error);

// The status a form shows after a failed request: ConnectionFailed for a server that could not be
// reached, else SubmissionFailed carrying the failure.
FormSubmissionStatus statusForFailure(std::exception_ptr error);
