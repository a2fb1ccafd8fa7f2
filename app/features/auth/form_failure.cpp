/*
 * Sorts a caught exception by rethrowing it and matching its type, since an exception_ptr cannot
 * be inspected directly.
 */
#include "features/auth/form_failure.h"

#include "core/async/errors.h"

#include <grpcpp/support/status_code_enum.h>

bool isConnectionFailure(const std::exception_ptr& error) {
  try {
    // A null pointer throws nothing and gives false, so statusForFailure() turns it into
    // SubmissionFailed.
    if (error) std::rethrow_exception(error);
  } catch (const TimeoutError&) {
    return true;
  } catch (const ChannelSetupError&) {
    return true;
  } catch (const RpcError& e) {
    return e.code() == grpc::StatusCode::UNAVAILABLE;
  } catch (...) {
  }
  return false;
}

FormSubmissionStatus statusForFailure(std::exception_ptr error) {
  if (isConnectionFailure(error)) return ConnectionFailed{};
  return SubmissionFailed{std::move(error)};
}
