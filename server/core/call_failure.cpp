#include "server/core/call_failure.h"

#include "server/core/database.h"
#include "server/core/request_log.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace kestrova::server {

namespace {

thread_local bool t_shortage = false;

// Thread creation and file opening report the errno values of a shortage.
bool isShortage(const std::system_error& e) {
  const int code = e.code().value();
  return code == EMFILE || code == ENFILE || code == EAGAIN || code == ENOMEM;
}

}  // namespace

grpc::Status unavailable() {
  return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is short of resources; try again");
}

void noteShortage() noexcept {
  t_shortage = true;
}

bool takeShortage() noexcept {
  const bool was = t_shortage;
  t_shortage = false;
  return was;
}

grpc::Status statusForCurrentException(std::string_view method) noexcept {
  // The messages name what failed (SQL text, never bound values): no secret reaches the log.
  const std::string prefix = "kestrova-server: " + std::string(method) + " failed: ";
  try {
    throw;
  } catch (const DatabaseUnavailable& e) {
    logLine(prefix + e.what());
    return unavailable();
  } catch (const std::bad_alloc&) {
    logLine(prefix + "out of memory");
    return unavailable();
  } catch (const std::system_error& e) {
    logLine(prefix + e.what());
    if (isShortage(e)) return unavailable();
  } catch (const std::exception& e) {
    logLine(prefix + e.what());
  } catch (...) {
    logLine(prefix + "unknown error");
  }
  return grpc::Status(grpc::StatusCode::INTERNAL, "internal server error");
}

}  // namespace kestrova::server
